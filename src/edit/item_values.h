// The values of data atoms as the edit API reads and writes them.
#ifndef QUORVANE_EDIT_ITEM_VALUES_H
#define QUORVANE_EDIT_ITEM_VALUES_H

#include <optional>
#include <string>

#include "container/item_list.h"
#include "quorvane/edit.h"

namespace quorvane::edit {

using container::Bytes;
using container::DataAtom;

std::optional<std::string> decodeText(const DataAtom& atom);
// Integers of 1 to 8 bytes, signed unless the type code says unsigned or `asUnsigned`;
// nothing for other sizes, non-integer types, and unsigned 8-byte values past int64_t.
std::optional<int64_t> decodeInteger(const DataAtom& atom, bool asUnsigned = false);
std::optional<NumberPair> decodePair(const DataAtom& atom);
Cover decodeCover(const DataAtom& atom);

// Big-endian, in the smallest of 1, 2, 4, 8 bytes (not below `minWidth`) that holds
// the value signed.
Bytes encodeInteger(int64_t value, uint8_t minWidth);
// Zero, index, total, and a zero pad to `width` bytes (8 for trkn, 6 for disk).
Bytes encodePair(NumberPair value, uint8_t width);
// The type code a cover is written with: its format's, else the magic bytes', else 0.
uint32_t coverTypeCode(const Cover& cover);

}  // namespace quorvane::edit

#endif
