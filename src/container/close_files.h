// Closing handles: the commit of what changed, for one file or for many together. The
// commits of many files run step by step in lockstep, and each round of barriers is
// shared: one round for all files' bodies, one for all commit points, and so on, so
// that a batch waits for about as many barriers as one save.
#ifndef QUORVANE_CONTAINER_CLOSE_FILES_H
#define QUORVANE_CONTAINER_CLOSE_FILES_H

#include <cstddef>
#include <vector>

#include "container/file_io.h"
#include "quorvane/mp4.h"

namespace quorvane::container {

// How one round of barriers is made durable for several files.
enum class SharedBarrier {
  EachFile,    // every file's fdatasync, on a few threads at once
  FileSystem,  // one syncfs per file system; every file's fdatasync where it fails
};

// Every file's barrier, the files' together: MP4_REASON_NONE for each file that is
// durable, else the reason its barrier failed with.
std::vector<MP4Reason> barrierRound(const std::vector<FileIO*>& files, SharedBarrier how);

// MP4CloseMany with the way of sharing the barriers given; MP4Close is the case of
// one handle.
bool closeFiles(MP4FileHandle* handles, size_t count, uint32_t flags, bool* results,
                MP4Reason* reasons, SharedBarrier how);

}  // namespace quorvane::container

#endif
