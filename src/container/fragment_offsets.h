// The absolute offsets that the boxes of a fragmented file hold, patched for a rewrite
// that moves them: the base-data-offsets in a moof's track fragment headers, the moof
// offsets of an mfra's random-access tables, and the ranges a segment index covers.
#ifndef QUORVANE_CONTAINER_FRAGMENT_OFFSETS_H
#define QUORVANE_CONTAINER_FRAGMENT_OFFSETS_H

#include <functional>
#include <optional>

#include "container/bytes.h"
#include "quorvane/reason.h"

namespace quorvane::container {

// Where an old offset of the file lands in the rewritten one; nothing for an offset
// into what the rewrite drops.
using OffsetMap = std::function<std::optional<uint64_t>(uint64_t offset)>;

// True for the top-level boxes that hold absolute offsets: moof, mfra, sidx.
bool holdsFragmentOffsets(FourCC type);

// Rewrites, in place and keeping its size, every absolute offset in `box` (a whole
// top-level box of that kind that starts at `oldStart` and moves to `newStart`).
// False, with the reason in `reason`, when the box does not parse whole or an offset
// cannot be written: one into nothing kept, or one that no longer fits its field.
bool patchFragmentBox(Bytes& box, uint64_t oldStart, uint64_t newStart, const OffsetMap& map,
                      MP4Reason& reason);

}  // namespace quorvane::container

#endif
