// Runs one task per file on several threads. Output is printed in the order
// of the files, whatever order they finish in; a failure does not stop the
// others.
#ifndef QUORVANE_TOOL_BATCH_H
#define QUORVANE_TOOL_BATCH_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorvane::tool {

struct Outcome {
  bool ok = true;
  std::string output;              // for stdout
  std::string error;               // one message, without the "quorvane: " prefix
  std::vector<std::string> notes;  // "note: ..." lines for stderr, unless quiet
  // Writes the output when its turn comes, in place of `output`: a large one is
  // streamed rather than held as one string.
  std::function<void(std::FILE*)> print = nullptr;
};

// What a failed allocation is reported as: the library's reason.
std::string outOfMemoryText();

using FileTask = std::function<Outcome(const std::string& path)>;

struct BatchSettings {
  unsigned jobs = 0;   // threads at most; 0: none given, the batch picks (jobsOf)
  bool quiet = false;  // no progress bar, notes or summary; errors still show
};

// Thread count when none is given: the number of cores.
unsigned defaultJobs();
// The threads a batch may run at most: those given, else defaultJobs().
unsigned jobsOf(const BatchSettings& settings);

// Exit status: 0 when every task succeeded, 1 otherwise. More than one file
// ends with a summary line on stderr ("12 files: 11 ok, 1 failed").
// `separator` goes between the outputs of two files. Error and note lines
// have their control characters made visible.
int runBatch(const std::vector<std::string>& paths, const BatchSettings& settings,
             const FileTask& task, const std::string& separator = "");

// Tasks whose last part runs for a group of files at once (saves that share their
// barriers): `start` runs for each file on several threads and gives its outcome, or
// nothing when the file waits for the group; then `finish` gets the waiting files'
// indexes, in order, and gives their outcomes in that order. Groups of at most
// `groupSize` files, one after the other; a group also ends early once its waiting
// files hold `heldBytes` of at least `maxHeldBytes` (memory a file keeps until its
// group finishes). Output and exit status as runBatch. `start` is taken to be cheap
// (an open and an edit): without a thread count given, small groups get fewer threads.
struct GroupTask {
  std::function<std::optional<Outcome>(std::size_t index, const std::string& path)> start;
  std::function<std::vector<Outcome>(const std::vector<std::size_t>& waiting)> finish;
  std::function<std::size_t(std::size_t index)> heldBytes;  // none: 0
  std::size_t maxHeldBytes = SIZE_MAX;
};
int runGroupedBatch(const std::vector<std::string>& paths, const BatchSettings& settings,
                    std::size_t groupSize, const GroupTask& task);

}  // namespace quorvane::tool

#endif
