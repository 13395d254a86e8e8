#include "container/sync_together.h"

#include <liburing.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

namespace quorvane::container {
namespace {

// Descriptors in flight at once. The more the kernel has at once, the more of their
// journal commits and cache flushes it shares (1,000 small files: 20 to 25% faster a
// round than with 256).
constexpr unsigned kRingEntries = 1024;

// The kernel's answers as they are.
RingAnswers kKernelsAnswers;
thread_local RingAnswers* tAnswers = nullptr;

RingAnswers& answers() { return tAnswers ? *tAnswers : kKernelsAnswers; }

// A completion's result as SyncDone gives it.
int errorOf(int result) {
  if (result == 0) return 0;
  // Not run to its end (interrupted, cancelled), or an answer no fdatasync gives.
  if (result > 0 || result == -EINTR || result == -ECANCELED) return EINTR;
  return -result;
}

}  // namespace

void answerRingWith(RingAnswers* answers) { tAnswers = answers; }

struct SyncRing::Ring {
  // Each call in flight names its slot, so that a completion that names no call in
  // flight (the kernel's or a stale one) is told apart from the caller's tags.
  struct Slot {
    uint64_t tag = 0;
    int fd = -1;
    bool busy = false;
  };

  io_uring ring{};
  bool ready = false;
  bool tryAgain = true;  // set up on the next use: never tried, or failed for a passing reason
  // A forked child shares the parent's ring memory: it must not submit into it.
  pid_t owner = ::getpid();
  std::array<Slot, kRingEntries> slots{};
  std::array<uint16_t, kRingEntries> freeSlots{};
  size_t freeCount = 0;

  Ring() = default;
  ~Ring() { giveUp(true); }
  Ring(const Ring&) = delete;
  Ring& operator=(const Ring&) = delete;

  // Completions are posted only when this thread asks for them, not by interrupting
  // whatever it is doing meanwhile (serialising the next files): each interruption
  // cost it about as much as a small file's save. Kernels before 6.1 take the
  // cooperative form, before 5.19 neither.
  void setUp() {
    tryAgain = false;
    int answer = -EINVAL;
    for (const unsigned flags : {IORING_SETUP_SINGLE_ISSUER | IORING_SETUP_DEFER_TASKRUN,
                                 unsigned(IORING_SETUP_COOP_TASKRUN), 0u}) {
      if ((answer = io_uring_queue_init(kRingEntries, &ring, flags)) == 0) break;
    }
    const bool made = answer == 0;
    answer = answers().setUp(answer);
    if (made && answer != 0) io_uring_queue_exit(&ring);
    ready = made && answer == 0;
    // Out of descriptors or memory now; later there may be some.
    tryAgain = answer == -EMFILE || answer == -ENFILE || answer == -ENOMEM || answer == -EAGAIN;
    slots = {};
    freeCount = kRingEntries;
    for (unsigned i = 0; i < kRingEntries; ++i) freeSlots[i] = uint16_t(kRingEntries - 1 - i);
  }

  // `ownsDescriptor` false when the ring's descriptor was closed behind its back: the
  // number may name another file by now, which is not ours to close.
  void giveUp(bool ownsDescriptor) {
    if (!ready) return;
    if (!ownsDescriptor) ring.ring_fd = ring.enter_ring_fd = -1;
    io_uring_queue_exit(&ring);
    ready = false;
  }

  // The slot of a new call; one is free while fewer than kRingEntries are in flight.
  uint16_t take(int fd, uint64_t tag) {
    const uint16_t slot = freeSlots[--freeCount];
    slots[slot] = {tag, fd, true};
    return slot;
  }
  // The slot a completion names, freed; null when it names none in flight.
  const Slot* finish(uint64_t slot) {
    if (slot >= kRingEntries || !slots[slot].busy) return nullptr;
    slots[slot].busy = false;
    freeSlots[freeCount++] = uint16_t(slot);
    return &slots[slot];
  }
};

SyncRing* SyncRing::ofThisThread() {
  struct Owned {
    Ring ring;
    SyncRing sync{ring};
  };
  thread_local Owned owned;
  if (owned.ring.owner != ::getpid()) return nullptr;
  if (!owned.ring.ready && owned.ring.tryAgain) owned.ring.setUp();
  return owned.ring.ready ? &owned.sync : nullptr;
}

size_t SyncRing::room() const { return kRingEntries - inFlight_; }

bool SyncRing::add(int fd, uint64_t tag) {
  // The submission queue holds kRingEntries and is handed over by each collect, so a
  // free entry is there while room() is.
  io_uring_sqe* sqe = ring_.ready && room() > 0 ? io_uring_get_sqe(&ring_.ring) : nullptr;
  if (sqe == nullptr) return false;
  io_uring_prep_fsync(sqe, fd, IORING_FSYNC_DATASYNC);
  io_uring_sqe_set_data64(sqe, ring_.take(fd, tag));
  ++queued_;
  ++inFlight_;
  return true;
}

bool SyncRing::handOver(unsigned want) {
  int taken;
  do {
    taken = want > 0 ? io_uring_submit_and_wait(&ring_.ring, want)
                     : io_uring_submit_and_get_events(&ring_.ring);
  } while (taken == -EINTR);
  taken = answers().handedOver(queued_, taken);
  const bool whole = taken >= 0 && size_t(taken) == queued_;
  queued_ = 0;
  if (!whole) {
    // EBADF, EOPNOTSUPP: the descriptor is no ring (closed, and its number maybe
    // reused); ENXIO: the ring is being torn down.
    ring_.giveUp(taken != -EBADF && taken != -EOPNOTSUPP && taken != -ENXIO);
  }
  return whole;
}

bool SyncRing::collect(std::vector<SyncDone>& done, size_t atLeast) {
  if (!ring_.ready || !handOver(unsigned(std::min(atLeast, inFlight_)))) {
    queued_ = inFlight_ = 0;
    return false;
  }
  return reap(&done);
}

bool SyncRing::reap(std::vector<SyncDone>* done) {
  unsigned head;
  unsigned seen = 0;
  size_t finished = 0;
  bool known = true;
  io_uring_cqe* cqe = nullptr;
  const size_t from = done ? done->size() : 0;
  io_uring_for_each_cqe(&ring_.ring, head, cqe) {
    ++seen;
    uint64_t slot = io_uring_cqe_get_data64(cqe);
    int result = cqe->res;
    const bool inFlight = slot < kRingEntries && ring_.slots[slot].busy;
    answers().completed(inFlight ? ring_.slots[slot].fd : -1, slot, result);
    const Ring::Slot* call = ring_.finish(slot);
    if (!call) {
      known = false;
      continue;
    }
    ++finished;
    if (done) done->push_back({call->tag, errorOf(result)});
  }
  io_uring_cq_advance(&ring_.ring, seen);
  if (!known) {  // a completion of nothing added: none of them can be trusted
    if (done) done->resize(from);
    inFlight_ = 0;
    ring_.giveUp(true);
    return false;
  }
  inFlight_ -= finished;
  return true;
}

void SyncRing::drain() {
  while (inFlight_ > 0 && ring_.ready) {
    if (!handOver(unsigned(inFlight_)) || !reap(nullptr)) break;
  }
  // What is left can never be told apart from the next caller's.
  if (inFlight_ > 0) ring_.giveUp(true);
  queued_ = 0;
  inFlight_ = 0;
}

std::optional<std::vector<int>> fdatasyncTogether(std::span<const int> descriptors) {
  SyncRing* ring = SyncRing::ofThisThread();
  if (!ring) return std::nullopt;
  std::vector<int> out(descriptors.size(), 0);
  std::vector<SyncDone> done;
  done.reserve(kRingEntries);  // collect never allocates
  size_t next = 0;
  size_t collected = 0;
  while (collected < descriptors.size()) {
    while (next < descriptors.size() && ring->add(descriptors[next], next)) ++next;
    done.clear();
    // All once none is left to add, else an eighth of the ring, to refill it.
    const size_t want = next == descriptors.size() ? ring->inFlight() : kRingEntries / 8;
    if (!ring->collect(done, want)) return std::nullopt;
    for (const SyncDone& d : done) out[d.tag] = d.error;  // each tag one of ours, once
    collected += done.size();
  }
  return out;
}

}  // namespace quorvane::container
