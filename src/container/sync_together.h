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

// One fdatasync that completed: the tag it was added with, and 0, the errno it failed
// with, or EINTR when it has to be made again another way (the kernel's worker was
// interrupted or cancelled, or the answer is none an fdatasync gives).
struct SyncDone {
  uint64_t tag = 0;
  int error = 0;
};

// What the kernel answers a thread's ring, as the ring reads it, so that tests can put
// other answers in place of the kernel's: a ring that cannot be set up, a hand-over
// that fails or takes only part, a completion that fails or names nothing in flight.
class RingAnswers {
 public:
  virtual ~RingAnswers() = default;
  // The ring's setup: 0 or -errno.
  virtual int setUp(int answer) { return answer; }
  // A hand-over of `queued` calls (io_uring_enter): how many it took, or -errno.
  virtual int handedOver(size_t queued, int answer) {
    (void)queued;
    return answer;
  }
  // A completion of the fdatasync of `fd`: the slot it names and its result.
  virtual void completed(int fd, uint64_t& slot, int& result) {
    (void)fd, (void)slot, (void)result;
  }
};

// The calling thread's ring reads the kernel's answers through `answers` from then on
// (null: as they are). Set before the thread's ring is first used to reach its setup.
void answerRingWith(RingAnswers* answers);

// The calling thread's ring of fdatasync calls. Each completes on its own: the caller
// adds some, collects those that are done, adds more.
class SyncRing {
 public:
  // The calling thread's ring; null when io_uring cannot be used here (a kernel without
  // it, or one that refuses it: io_uring_disabled, a seccomp filter) or once its ring
  // failed. A setup that failed for want of descriptors or memory is tried again.
  static SyncRing* ofThisThread();

  // How many more may be added before some are collected.
  size_t room() const;
  size_t inFlight() const { return inFlight_; }
  // Queues the fdatasync of `fd`, reported with `tag`. Needs room(); false when the
  // ring takes no more.
  bool add(int fd, uint64_t tag);
  // Hands what was added to the kernel and appends what completed to `done`, first
  // waiting until at least `atLeast` have (or all in flight, when fewer are). False
  // when the ring failed as a whole (a hand-over failed or took only part, or a
  // completion names nothing in flight): nothing in flight can be trusted to have been
  // synced, none of this call's completions is given, and the ring is given up
  // (ofThisThread gives null from then on).
  bool collect(std::vector<SyncDone>& done, size_t atLeast);
  // Waits for everything in flight and drops its results, so that no completion of
  // this caller's reaches the next one.
  void drain();

  SyncRing(const SyncRing&) = delete;
  SyncRing& operator=(const SyncRing&) = delete;

 private:
  struct Ring;
  explicit SyncRing(Ring& ring) : ring_(ring) {}
  // Hands the queued calls over, waiting for `want` completions; false when the ring
  // failed (given up then).
  bool handOver(unsigned want);
  // Takes the completions there are, appending them to `done` when given; false when
  // one names no call in flight (the ring is given up then).
  bool reap(std::vector<SyncDone>* done);
  Ring& ring_;
  size_t queued_ = 0;    // added, not yet handed to the kernel
  size_t inFlight_ = 0;  // added, not yet collected
};

// Each descriptor's fdatasync, all in flight at once: for each, in order, 0, the errno
// it failed with, or EINTR where it has to be made again another way (SyncDone). Absent when the
// ring cannot be used or failed as a whole: the caller syncs them another way then (syncing one
// twice does no harm).
std::optional<std::vector<int>> fdatasyncTogether(std::span<const int> descriptors);

}  // namespace quorvane::container

#endif
