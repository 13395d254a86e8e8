// The planning half of the full rewrite: where every kept top-level box lands, the new
// moov with every chunk offset mapped, and how much padding follows it. Nothing is
// written; whatever the plan cannot account for is refused.
#ifndef QUORVANE_CONTAINER_OPTIMIZE_PLAN_H
#define QUORVANE_CONTAINER_OPTIMIZE_PLAN_H

#include <optional>
#include <vector>

#include "container/bytes.h"
#include "container/file_io.h"

namespace quorvane::container {

// Growth a later save may add and still find the padding: this much at least, or a tenth
// of the moov when that is more.
constexpr uint64_t kMinGrowthRoom = 64 * 1024;

// A kept top-level box: where it is and where it goes.
struct Placement {
  uint64_t oldStart = 0;
  uint64_t size = 0;  // old size
  FourCC type = 0;
  uint64_t newStart = 0;
  // Size 0 in the old file: written with its explicit size, in the 64-bit form (8
  // bytes longer) when it needs it.
  bool rewriteHeader = false;
  uint32_t grow = 0;
  // A box holding absolute offsets (holdsFragmentOffsets): written patched.
  bool patched = false;
  uint64_t newSize() const { return size + grow; }
};

// A chunk offset table of the moov: where its box starts in the old moov, how many
// entries it has, and whether it is written as co64.
struct ChunkTable {
  uint64_t at = 0;
  uint32_t entries = 0;
  bool wasWide = false;
  bool wide = false;
};

struct OptimizePlan {
  std::vector<Placement> boxes;  // in the new order
  uint64_t moovAt = 0;           // the moov, then `padding` bytes of free
  Bytes moov;
  uint64_t padding = 0;
  uint64_t fileSize = 0;
  std::vector<ChunkTable> tables;
};

// The padding left after a moov of `moovSize` bytes: room for a save that grows it by
// kMinGrowthRoom or a tenth, whichever is larger, with a free header to spare.
uint64_t paddingFor(uint64_t moovSize);

// The most padding a caller may ask for.
constexpr uint64_t kMaxPadding = uint64_t(1) << 30;

// Plans the rewrite of `source`. A fragmented file keeps its boxes in order, the moov
// and its padding where the moov was, and every moof, mfra and sidx patched for the
// move. Refuses, with the reason set, a file that is not whole, holds sample tables it
// cannot parse, offsets it cannot patch (sample auxiliary offsets, item locations, a
// fragment's offset that no longer fits its field), or offsets that point at nothing
// kept. `padding` (0, or 8 to kMaxPadding) replaces paddingFor's.
std::optional<OptimizePlan> planOptimize(FileIO& source,
                                         std::optional<uint64_t> padding = std::nullopt);

// Where an offset of the old file lands in the planned one; nothing for one into what
// the plan drops. An offset where one kept box ends and the next starts is the start
// of the next.
std::optional<uint64_t> mapOffset(const OptimizePlan& plan, uint64_t offset);

// Reads the kept box `p` from `source` with its absolute offsets patched for the plan.
// False, with the reason set, when they cannot be.
bool readPatched(FileIO& source, const OptimizePlan& plan, const Placement& p, Bytes& out);

}  // namespace quorvane::container

#endif
