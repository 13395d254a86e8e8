// The copying half of the full rewrite: writes a planned file into an empty target,
// leaving the source's holes unwritten.
#ifndef QUORVANE_CONTAINER_OPTIMIZE_H
#define QUORVANE_CONTAINER_OPTIMIZE_H

#include <functional>
#include <optional>

#include "container/file_io.h"
#include "container/optimize_plan.h"

namespace quorvane::container {

// A run of data in the source: [start, end).
struct DataRun {
  uint64_t start = 0;
  uint64_t end = 0;
};
// The first run of data at or after an offset; nothing when only a hole follows.
using DataRuns = std::function<std::optional<DataRun>(uint64_t offset)>;

// Writes `plan` from `source` into the empty `target`, copying only the runs `runs`
// reports (every byte when it is empty). The padding is written, so that it is
// reserved for later saves.
bool copyPlanned(const OptimizePlan& plan, FileIO& source, FileIO& target,
                 const DataRuns& runs = {});

// Plans and copies, every byte. Refuses as planOptimize does.
bool optimizeInto(FileIO& source, FileIO& target, std::optional<uint64_t> padding = std::nullopt);

}  // namespace quorvane::container

#endif
