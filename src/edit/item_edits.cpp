#include "edit/item_edits.h"

namespace quorvane::edit {

ItemMatch itemsOfCode(FourCC code) {
  return [code](const Item& item) { return item.code == code; };
}

ItemMatch freeformItems(const std::string& mean, const std::string& name) {
  return [mean, name](const Item& item) {
    return item.code == container::kFreeformCode && item.hasMean && item.hasName &&
           item.mean == mean && item.name == name;
  };
}

std::vector<const Item*> matchingItems(const ItemList& list, const ItemMatch& match) {
  std::vector<const Item*> out;
  for (const Item& item : list.items) {
    if (!item.removed && match(item)) out.push_back(&item);
  }
  return out;
}

MP4Reason placeItem(ItemList& list, const ItemMatch& match, const Bytes* bytes) {
  bool placed = bytes == nullptr;
  size_t live = 0;
  for (Item& item : list.items) {
    if (item.removed) continue;
    ++live;
    if (!match(item)) continue;
    if (placed) {
      item.removed = true;
    } else {
      item = container::parseItem(bytes->data(), bytes->size());
      placed = true;
    }
  }
  if (placed) return MP4_REASON_NONE;
  if (live >= container::kMaxItems) return MP4_REASON_TOO_LARGE;
  list.items.push_back(container::parseItem(bytes->data(), bytes->size()));
  return MP4_REASON_NONE;
}

Bytes dataAtom(uint32_t typeCode, uint32_t locale, std::span<const uint8_t> value) {
  return container::renderDataAtom(0, typeCode, locale, value.data(), value.size());
}

}  // namespace quorvane::edit
