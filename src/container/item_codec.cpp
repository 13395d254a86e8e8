/*
 * Turns data atoms into text, integers and number pairs and back, and finds, replaces and appends
 * items in an item list. Lookups by code or by freeform mean and name go through an index built on
 * the first such lookup, while lookups by predicate scan the list. Removal only sets a flag and
 * replacement keeps the place, so positions stay valid; index entries can go stale, and each
 * lookup checks them against the item now there.
 */
#include "container/item_codec.h"

#include <algorithm>

#include "container/text_encoding.h"
#include "formats/byte_order.h"

namespace quorvane::container {

const IntegerType* integerTypeOf(uint32_t type) {
  for (const IntegerType& row : kIntegerTypes) {
    if (row.code == type) return &row;
  }
  return nullptr;
}

bool isIntegerType(uint32_t type) { return type == 0 || integerTypeOf(type) != nullptr; }

bool decodeTextInto(const DataView& atom, std::string& out) {
  switch (atom.typeCode) {
    case 0:
    case 1:
    case 4:
      out.assign(reinterpret_cast<const char*>(atom.value.data()), atom.value.size());
      return true;
    case 2:
    case 5:
      out = utf16ToUtf8(atom.value.data(), atom.value.size());
      return true;
    default:
      return false;
  }
}

std::optional<std::string> decodeText(const DataView& atom) {
  std::string text;
  if (!decodeTextInto(atom, text)) return std::nullopt;
  return text;
}

std::optional<uint64_t> decodeInteger(const DataView& atom) {
  const size_t n = atom.value.size();
  if (!isIntegerType(atom.typeCode) || n < 1 || n > 8) return std::nullopt;
  // The value is not sign-extended: the single byte 0xff of signed type 65 reads as 255.
  return formats::readBigEndian(atom.value, 0, n);
}

Bytes encodeInteger(uint64_t value, uint8_t width) {
  Bytes out;
  // The top byte goes first: 0x1234 at width 2 is shifted by 8, then by 0, giving 12 34. Width 0
  // gives no bytes, bits above the width are dropped, and the width must not exceed 8, since a
  // 64-bit value cannot be shifted by 64.
  for (int i = width - 1; i >= 0; --i) out.push_back(uint8_t(value >> (8 * i)));
  return out;
}

std::optional<NumberPairValue> decodePair(const DataView& atom) {
  const size_t n = atom.value.size();
  // Six bytes is the least that holds the total, which ends at byte 6. For example 00 00 00 03 00
  // 0c 00 00 reads as index 3, total 12.
  if (!isIntegerType(atom.typeCode) || n < 6 || n > 8) return std::nullopt;
  return NumberPairValue{readBe16(atom.value.data() + 2), readBe16(atom.value.data() + 4)};
}

Bytes encodePair(NumberPairValue value, uint8_t width) {
  Bytes out;
  appendBe16(out, 0);
  appendBe16(out, value.index);
  appendBe16(out, value.total);
  while (out.size() < width) out.push_back(0);
  return out;
}

ItemMatch itemsOfCode(FourCC code) {
  return [code](const Item& item) { return item.code == code; };
}

ItemMatch freeformItems(std::string mean, std::optional<std::string> name) {
  // The matcher owns its mean and name, so it may outlive the strings it was made from.
  return [mean = std::move(mean), name = std::move(name)](const Item& item) {
    return item.code == kFreeformCode && item.hasMean && item.mean == mean &&
           (!name || (item.hasName && item.name == *name));
  };
}

namespace {

bool isNamedFreeform(const Item& item) {
  return item.code == kFreeformCode && item.hasMean && item.hasName;
}

// Adds the item at `at` to the list's index under `positions`, once.
void note(std::vector<size_t>& positions, size_t at) {
  // A replacement often has the same code as the item before it, so its place is noted again. A
  // place listed twice would make placeItemAt write the new item on the first visit and remove it
  // on the second.
  if (std::find(positions.begin(), positions.end(), at) == positions.end()) {
    positions.push_back(at);
  }
}

// Adds the item at `at` to the index, when it is built.
void noteItemAt(const ItemList& list, size_t at) {
  if (!list.index) return;
  const Item& item = list.items[at];
  note(list.index->ofCode[item.code], at);
  if (isNamedFreeform(item)) note(list.index->ofFreeform[{item.mean, item.name}], at);
}

// The list's index, built on the first call. Removed items too: the C API may bring
// one back where it stood.
ItemIndex& indexOf(const ItemList& list) {
  if (!list.index) {
    // The index must exist before the loop, because noteItemAt does nothing without one. This
    // writes through a const list, so first lookups must not run at the same time on two threads.
    list.index.emplace();
    for (size_t i = 0; i < list.items.size(); ++i) noteItemAt(list, i);
  }
  return *list.index;
}

// The entries of `positions` whose items are live and match, in order.
template <typename Match>
std::vector<size_t> liveOf(const ItemList& list, const std::vector<size_t>& positions,
                           Match match) {
  std::vector<size_t> out;
  for (size_t at : positions) {
    // The match is tested again because a place noted under one code may since have been given an
    // item of another.
    if (!list.items[at].removed && match(list.items[at])) out.push_back(at);
  }
  // Places are noted in the order items took them, not in list order: with 2 and 5 in the list,
  // replacing the item at 2 by one of a new code already noted for 5 gives 5, 2.
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

std::vector<size_t> matchingPositions(const ItemList& list, const ItemMatch& match) {
  std::vector<size_t> out;
  for (size_t i = 0; i < list.items.size(); ++i) {
    if (!list.items[i].removed && match(list.items[i])) out.push_back(i);
  }
  return out;
}

std::vector<size_t> codePositions(const ItemList& list, FourCC code) {
  // An empty list (a closed file's shared one among them) is never indexed.
  if (list.items.empty()) return {};
  const ItemIndex& index = indexOf(list);
  const auto found = index.ofCode.find(code);
  if (found == index.ofCode.end()) return {};
  return liveOf(list, found->second, [code](const Item& item) { return item.code == code; });
}

std::vector<size_t> freeformPositions(const ItemList& list, const std::string& mean,
                                      const std::string& name) {
  if (list.items.empty()) return {};
  const ItemIndex& index = indexOf(list);
  const auto found = index.ofFreeform.find({mean, name});
  if (found == index.ofFreeform.end()) return {};
  return liveOf(list, found->second, [&](const Item& item) {
    return isNamedFreeform(item) && item.mean == mean && item.name == name;
  });
}

MP4Reason placeItem(ItemList& list, const ItemMatch& match, const Bytes* bytes) {
  return placeItemAt(list, matchingPositions(list, match), bytes);
}

MP4Reason placeItemAt(ItemList& list, const std::vector<size_t>& positions, const Bytes* bytes) {
  // Without bytes this starts true, so every position is removed. With bytes, positions 2 and 5
  // mean that 2 takes the new item and 5 is removed.
  bool placed = bytes == nullptr;
  for (size_t at : positions) {
    Item& item = list.items[at];
    if (placed) {
      item.removed = true;
    } else {
      // The whole item is replaced, its id too, so a handle copied out earlier no longer finds it.
      // Indexing follows because it reads the new item's code and names.
      item = parseItem(bytes->data(), bytes->size());
      noteItemAt(list, at);
      placed = true;
    }
  }
  return placed ? MP4_REASON_NONE : appendItem(list, *bytes);
}

bool atItemBound(const ItemList& list) {
  if (list.cutAtBound) return true;
  // Counted only when the list could hold the bound: removed items stay in it.
  if (list.items.size() < kMaxItems) return false;
  size_t live = 0;
  for (const Item& item : list.items) live += !item.removed;
  return live >= kMaxItems;
}

MP4Reason appendItem(ItemList& list, const Bytes& bytes) {
  if (atItemBound(list)) return MP4_REASON_TOO_LARGE;
  // This may reallocate the items, so references to them do not outlast the call; positions do.
  list.items.push_back(parseItem(bytes.data(), bytes.size()));
  noteItemAt(list, list.items.size() - 1);
  return MP4_REASON_NONE;
}

}  // namespace quorvane::container
