// Closing handles: the commit of what changed, for one file or for many together. The
// commits of many files run side by side, each file's barriers its own fdatasync and
// in flight with the other files', so that a batch waits for about as many barriers
// as one save.
#ifndef QUORVANE_CONTAINER_CLOSE_FILES_H
#define QUORVANE_CONTAINER_CLOSE_FILES_H

#include <cstddef>
#include <vector>

#include "container/file_io.h"
#include "quorvane/mp4.h"

namespace quorvane::container {

// How the barriers of several files are made.
enum class SharedBarrier {
  // Each file's own fdatasync, submitted as it reaches it, its next step run once it
  // completed: through io_uring where it can be used, else with each file's commit on
  // one of a few threads.
  EachFile,
  OnThreads,  // the same, always on threads (what is used where io_uring cannot be)
  // The files step by step in lockstep, each round of barriers one syncfs per file
  // system; every file's fdatasync where it fails.
  FileSystem,
};

// One lockstep round: every file's barrier, the files' together: MP4_REASON_NONE for
// each file that is durable, else the reason its barrier failed with.
std::vector<MP4Reason> barrierRound(const std::vector<FileIO*>& files, SharedBarrier how);

// MP4CloseMany with the way of sharing the barriers given; MP4Close is the case of
// one handle.
bool closeFiles(MP4FileHandle* handles, size_t count, uint32_t flags, bool* results,
                MP4Reason* reasons, SharedBarrier how);

}  // namespace quorvane::container

#endif
