// Fragmented files: what each track's fragments add (samples, their durations and
// sizes), summed from the truns of every moof after the moov, within fixed bounds.
#ifndef QUORVANE_CONTAINER_FRAGMENTS_H
#define QUORVANE_CONTAINER_FRAGMENTS_H

#include <map>
#include <optional>

#include "container/block_reader.h"
#include "container/box_children.h"
#include "container/file_io.h"

namespace quorvane::container {

// Bytes of moof boxes read for one file at most, and the largest one read.
constexpr uint64_t kMaxFragmentBytes = 64ull << 20;
constexpr uint64_t kMaxMoofBytes = 16ull << 20;

// A track's defaults for its fragments (trex).
struct FragmentDefaults {
  uint32_t duration = 0;
  uint32_t size = 0;
};

struct FragmentSums {
  uint64_t samples = 0;
  uint64_t duration = 0;  // media timescale
  uint64_t bytes = 0;
};

// The trex of an mvex payload's children: defaults by track id.
std::optional<std::pair<uint32_t, FragmentDefaults>> parseTrex(const uint8_t* p, size_t n);

// Adds what the truns of `traf` (a box of `moof`) hold to `sums`, by track id.
void addTraf(const Bytes& moof, const ChildBox& traf,
             const std::map<uint32_t, FragmentDefaults>& defaults,
             std::map<uint32_t, FragmentSums>& sums);

// Walks the top-level boxes from `from` and sums every moof's trafs. Sets `moofs` to
// the number of moofs seen; stops at the bounds above (what was summed stays).
std::map<uint32_t, FragmentSums> readFragments(FileIO& io, uint64_t from, uint64_t fileSize,
                                               const std::map<uint32_t, FragmentDefaults>& defaults,
                                               size_t& moofs);

}  // namespace quorvane::container

#endif
