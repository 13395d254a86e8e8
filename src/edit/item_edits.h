// Changes to the engine's item list that leave every other item's bytes as they are.
#ifndef QUORVANE_EDIT_ITEM_EDITS_H
#define QUORVANE_EDIT_ITEM_EDITS_H

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "container/item_list.h"
#include "quorvane/reason.h"

namespace quorvane::edit {

using container::Bytes;
using container::FourCC;
using container::Item;
using container::ItemList;

using ItemMatch = std::function<bool(const Item&)>;

ItemMatch itemsOfCode(FourCC code);
ItemMatch freeformItems(const std::string& mean, const std::string& name);

// The live items that match, in file order.
std::vector<const Item*> matchingItems(const ItemList& list, const ItemMatch& match);

// Puts the item box `bytes` in place of the first live match and removes the other
// matches; appends it when there is none. With no bytes, removes every match.
// MP4_REASON_NONE, or MP4_REASON_TOO_LARGE when the list is full.
MP4Reason placeItem(ItemList& list, const ItemMatch& match, const Bytes* bytes);

// A data atom of type set 0.
Bytes dataAtom(uint32_t typeCode, uint32_t locale, std::span<const uint8_t> value);

}  // namespace quorvane::edit

#endif
