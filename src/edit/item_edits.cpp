/*
 * Finds live items by predicate, returned as pointers into the list that hold only while its items
 * stay in place, and renders single data atoms.
 */
#include "edit/item_edits.h"

namespace quorvane::edit {

std::vector<const Item*> matchingItems(const ItemList& list, const ItemMatch& match) {
  std::vector<const Item*> out;
  for (const Item& item : list.items) {
    if (!item.removed && match(item)) out.push_back(&item);
  }
  return out;
}

Bytes dataAtom(uint32_t typeCode, uint32_t locale, std::span<const uint8_t> value) {
  return container::renderDataAtom(0, typeCode, locale, value.data(), value.size());
}

}  // namespace quorvane::edit
