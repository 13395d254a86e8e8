// The fdatasync calls of many files in flight together through io_uring: one system
// call hands the kernel many descriptors and waits for some of them, where a thread
// each would cost a thread's start and end per barrier.
#ifndef QUORVANE_CONTAINER_SYNC_TOGETHER_H
#define QUORVANE_CONTAINER_SYNC_TOGETHER_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace quorvane::container {

// One fdatasync that completed: the tag it was added with, 0 or the errno it failed
// with.
struct SyncDone {
  uint64_t tag = 0;
  int error = 0;
};

// The calling thread's ring of fdatasync calls. Each completes on its own: the caller
// adds some, collects those that are done, adds more.
class SyncRing {
 public:
  // The calling thread's ring; null when io_uring cannot be used here (a kernel without
  // it, or one that refuses it: io_uring_disabled, a seccomp filter) or once its ring
  // failed.
  static SyncRing* ofThisThread();

  // How many more may be added before some are collected.
  size_t room() const;
  size_t inFlight() const { return inFlight_; }
  // Queues the fdatasync of `fd`, reported with `tag`. Needs room(); false when the
  // ring takes no more.
  bool add(int fd, uint64_t tag);
  // Hands what was added to the kernel and appends what completed to `done`, first
  // waiting until at least `atLeast` have (or all in flight, when fewer are). False
  // when the ring failed as a whole: nothing in flight can be trusted to have been
  // synced, and the ring is given up (ofThisThread gives null from then on).
  bool collect(std::vector<SyncDone>& done, size_t atLeast);
  // Waits for everything in flight and drops its results, so that no completion of
  // this caller's reaches the next one.
  void drain();

  SyncRing(const SyncRing&) = delete;
  SyncRing& operator=(const SyncRing&) = delete;

 private:
  struct Ring;
  explicit SyncRing(Ring& ring) : ring_(ring) {}
  Ring& ring_;
  size_t queued_ = 0;    // added, not yet handed to the kernel
  size_t inFlight_ = 0;  // added, not yet collected
};

// Each descriptor's fdatasync, all in flight at once: for each, 0 or the errno it
// failed with, in order. Absent when the ring cannot be used or failed as a whole: the
// caller syncs them another way then (syncing one twice does no harm).
std::optional<std::vector<int>> fdatasyncTogether(std::span<const int> descriptors);

}  // namespace quorvane::container

#endif
