// One codec per item kind, for every reader and writer of item values: the engine's
// tag record (MP4TagsFetch/MP4TagsStore) and the edit API (TagFile) alike.
#ifndef QUORVANE_CONTAINER_ITEM_CODEC_H
#define QUORVANE_CONTAINER_ITEM_CODEC_H

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "container/item_list.h"
#include "quorvane/mp4.h"
#include "quorvane/reason.h"

namespace quorvane::container {

// The type codes of big-endian integers: signed or not, in one width or (0) any of 1
// to 8 bytes.
struct IntegerType {
  uint32_t code;
  uint8_t width;
  bool isSigned;
};
inline constexpr IntegerType kIntegerTypes[] = {
    {MP4_ITMF_BT_INTEGER, 0, true},
    {MP4_ITMF_BT_UNSIGNED_INTEGER, 0, false},
    {65, 1, true},
    {66, 2, true},
    {67, 4, true},
    {74, 8, true},
    {75, 1, false},
    {76, 2, false},
    {77, 4, false},
    {78, 8, false},
};
// The row of an integer type code; null for any other code.
const IntegerType* integerTypeOf(uint32_t type);

// Type codes whose values the item codecs read as integers: implicit (0) and every
// integer type, whatever width the value has (taggers disagree on the sized ones).
bool isIntegerType(uint32_t type);

// Text of type 1 or 4 (UTF-8), 2 or 5 (UTF-16, as UTF-8), and 0 (the UTF-8 bytes some
// taggers write implicit); nothing for other types.
std::optional<std::string> decodeText(const DataView& atom);
// The same into `out`, whose buffer it reuses; false (and `out` as it was) for other types.
bool decodeTextInto(const DataView& atom, std::string& out);

// An integer of 1 to 8 bytes, unsigned in the width it is stored in; nothing for other
// sizes and non-integer types.
std::optional<uint64_t> decodeInteger(const DataView& atom);
// Big-endian in `width` bytes (the row's range makes the value fit).
Bytes encodeInteger(uint64_t value, uint8_t width);

struct NumberPairValue {
  uint16_t index = 0;
  uint16_t total = 0;
};
// trkn and disk: zero, index, total and a pad, 6 to 8 bytes of an integer type.
std::optional<NumberPairValue> decodePair(const DataView& atom);
// Zero, index, total, and a zero pad to `width` bytes (8 for trkn, 6 for disk).
Bytes encodePair(NumberPairValue value, uint8_t width);

using ItemMatch = std::function<bool(const Item&)>;
ItemMatch itemsOfCode(FourCC code);
// The freeform items ("----") of this mean and, when one is given, this name; an item
// without a mean, or without a name where one is asked for, is none of them.
ItemMatch freeformItems(std::string mean, std::optional<std::string> name);

// The positions in `list.items` of the live items that match, in order: a pass over
// the list.
std::vector<size_t> matchingPositions(const ItemList& list, const ItemMatch& match);
// The same for what itemsOfCode(code) and freeformItems(mean, name) match, found
// through the list's index.
std::vector<size_t> codePositions(const ItemList& list, FourCC code);
std::vector<size_t> freeformPositions(const ItemList& list, const std::string& mean,
                                      const std::string& name);

// Puts the item box `bytes` in place of the first live match and removes the other
// matches; appends it (appendItem) when there is none. With no bytes, removes every
// match. MP4_REASON_NONE, or MP4_REASON_TOO_LARGE when it cannot be appended.
MP4Reason placeItem(ItemList& list, const ItemMatch& match, const Bytes* bytes);
// The same for the live items at these positions, in order.
MP4Reason placeItemAt(ItemList& list, const std::vector<size_t>& positions, const Bytes* bytes);

// Appends the item box `bytes`: the one way an item joins a list. MP4_REASON_TOO_LARGE
// when the list holds kMaxItems live items, or was cut at the parser's bound (the new
// item could duplicate one past it that nobody sees).
MP4Reason appendItem(ItemList& list, const Bytes& bytes);
// Whether appendItem refuses the list for its bound, and that bound in words (the reason's
// detail wherever a caller is told why).
bool atItemBound(const ItemList& list);
inline constexpr const char* kItemBoundText = "an item list holds at most 16,384 items";
static_assert(kMaxItems == 16384, "kItemBoundText names the bound");

}  // namespace quorvane::container

#endif
