// Changes to the engine's item list that leave every other item's bytes as they are.
#ifndef QUORVANE_EDIT_ITEM_EDITS_H
#define QUORVANE_EDIT_ITEM_EDITS_H

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "container/item_codec.h"
#include "container/item_list.h"
#include "quorvane/reason.h"

namespace quorvane::edit {

using container::Bytes;
using container::FourCC;
using container::Item;
using container::ItemList;

using container::freeformItems;
using container::ItemMatch;
using container::itemsOfCode;
using container::placeItem;

// The live items that match, in file order.
std::vector<const Item*> matchingItems(const ItemList& list, const ItemMatch& match);

// A data atom of type set 0.
Bytes dataAtom(uint32_t typeCode, uint32_t locale, std::span<const uint8_t> value);

}  // namespace quorvane::edit

#endif
