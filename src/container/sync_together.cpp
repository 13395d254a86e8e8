#include "container/sync_together.h"

#include <liburing.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace quorvane::container {
namespace {

// Descriptors in flight at once. The more the kernel has at once, the more of their
// journal commits and cache flushes it shares (1,000 small files: 20 to 25% faster a
// round than with 256).
constexpr unsigned kRingEntries = 1024;

}  // namespace

struct SyncRing::Ring {
  io_uring ring{};
  bool ready = false;
  // A forked child shares the parent's ring memory: it must not submit into it.
  pid_t owner = ::getpid();
  // Completions are posted only when this thread asks for them, not by interrupting
  // whatever it is doing meanwhile (serialising the next files): each interruption
  // cost it about as much as a small file's save. Kernels before 6.1 take the
  // cooperative form, before 5.19 neither.
  Ring() {
    for (const unsigned flags : {IORING_SETUP_SINGLE_ISSUER | IORING_SETUP_DEFER_TASKRUN,
                                 unsigned(IORING_SETUP_COOP_TASKRUN), 0u}) {
      if ((ready = io_uring_queue_init(kRingEntries, &ring, flags) == 0)) return;
    }
  }
  ~Ring() { giveUp(); }
  Ring(const Ring&) = delete;
  Ring& operator=(const Ring&) = delete;
  void giveUp() {
    if (ready) io_uring_queue_exit(&ring);
    ready = false;
  }
};

SyncRing* SyncRing::ofThisThread() {
  struct Owned {
    Ring ring;
    SyncRing sync{ring};
  };
  thread_local Owned owned;
  return owned.ring.ready && owned.ring.owner == ::getpid() ? &owned.sync : nullptr;
}

size_t SyncRing::room() const { return kRingEntries - inFlight_; }

bool SyncRing::add(int fd, uint64_t tag) {
  // The submission queue holds kRingEntries and is handed over by each collect, so a
  // free entry is there while room() is.
  io_uring_sqe* sqe = room() > 0 ? io_uring_get_sqe(&ring_.ring) : nullptr;
  if (sqe == nullptr) return false;
  io_uring_prep_fsync(sqe, fd, IORING_FSYNC_DATASYNC);
  io_uring_sqe_set_data64(sqe, tag);
  ++queued_;
  ++inFlight_;
  return true;
}

bool SyncRing::collect(std::vector<SyncDone>& done, size_t atLeast) {
  const unsigned want = unsigned(std::min(atLeast, inFlight_));
  int submitted;
  do {
    submitted = want > 0 ? io_uring_submit_and_wait(&ring_.ring, want)
                         : io_uring_submit_and_get_events(&ring_.ring);
  } while (submitted == -EINTR);
  const bool handedOver = submitted >= 0 && size_t(submitted) == queued_;
  queued_ = 0;
  unsigned head;
  size_t seen = 0;
  io_uring_cqe* cqe = nullptr;
  const size_t from = done.size();
  io_uring_for_each_cqe(&ring_.ring, head, cqe) {
    done.push_back({io_uring_cqe_get_data64(cqe), cqe->res < 0 ? -cqe->res : 0});
    ++seen;
  }
  io_uring_cq_advance(&ring_.ring, unsigned(seen));
  if (!handedOver || seen > inFlight_) {  // lost submissions, or completions of nothing added
    done.resize(from);
    inFlight_ = 0;
    ring_.giveUp();
    return false;
  }
  inFlight_ -= seen;
  return true;
}

void SyncRing::drain() {
  while (inFlight_ > 0 && ring_.ready) {
    int submitted;
    while ((submitted = io_uring_submit_and_wait(&ring_.ring, unsigned(inFlight_))) == -EINTR) {
    }
    unsigned head;
    size_t seen = 0;
    io_uring_cqe* cqe = nullptr;
    io_uring_for_each_cqe(&ring_.ring, head, cqe) { ++seen; }
    io_uring_cq_advance(&ring_.ring, unsigned(seen));
    if (submitted < 0 || size_t(submitted) != queued_ || seen > inFlight_) break;
    queued_ = 0;
    inFlight_ -= seen;
  }
  if (inFlight_ > 0) ring_.giveUp();  // what is left can never be told apart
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
    for (const SyncDone& d : done) {
      if (d.tag < out.size()) out[d.tag] = d.error;
    }
    collected += done.size();
  }
  // One the kernel's worker ended as interrupted is made again the plain way.
  for (size_t i = 0; i < out.size(); ++i) {
    while (out[i] == EINTR) out[i] = ::fdatasync(descriptors[i]) == 0 ? 0 : errno;
  }
  return out;
}

}  // namespace quorvane::container
