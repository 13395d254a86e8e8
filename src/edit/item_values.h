// The values of data atoms as the edit API reads and writes them.
#ifndef QUORVANE_EDIT_ITEM_VALUES_H
#define QUORVANE_EDIT_ITEM_VALUES_H

#include <optional>
#include <string>

#include "container/item_codec.h"
#include "container/item_list.h"
#include "quorvane/edit.h"

namespace quorvane::edit {

using container::Bytes;
using container::DataAtom;

// Texts and integers: the engine's codecs (container/item_codec.h).
using container::decodeInteger;
using container::decodeText;
using container::encodeInteger;

std::optional<NumberPair> decodePair(const DataAtom& atom);
// A view of bytes the read holds, sharing their buffer: nothing is copied.
ItemBytes viewOf(const container::SharedBytes& bytes);

// Zero, index, total, and a zero pad to `width` bytes (8 for trkn, 6 for disk).
Bytes encodePair(NumberPair value, uint8_t width);

}  // namespace quorvane::edit

#endif
