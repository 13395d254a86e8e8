// The fdatasync calls of one barrier round, submitted together through io_uring: one
// system call hands the kernel every descriptor and one more waits for them all,
// where a thread each would cost a thread's start and end per file and round.
#ifndef QUORVANE_CONTAINER_SYNC_TOGETHER_H
#define QUORVANE_CONTAINER_SYNC_TOGETHER_H

#include <optional>
#include <span>
#include <vector>

namespace quorvane::container {

// Each descriptor's fdatasync, all in flight at once: for each, 0 or the errno it
// failed with, in order. Absent when io_uring cannot be used here (a kernel without
// it, or one that refuses it: io_uring_disabled, a seccomp filter) or failed as a
// whole: the caller syncs them another way then (syncing one twice does no harm).
std::optional<std::vector<int>> fdatasyncTogether(std::span<const int> descriptors);

}  // namespace quorvane::container

#endif
