#include "container/sync_together.h"

#include <liburing.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace quorvane::container {
namespace {

// Descriptors in flight at once: a longer round keeps this many in flight, one more
// submitted as each completes. The more the kernel has at once, the more of their
// journal commits and cache flushes it shares (1,000 small files: 20 to 25% faster a
// round than with 256).
constexpr unsigned kRingEntries = 1024;

struct Ring {
  io_uring ring{};
  bool ready = false;
  Ring() { ready = io_uring_queue_init(kRingEntries, &ring, 0) == 0; }
  ~Ring() { giveUp(); }
  Ring(const Ring&) = delete;
  Ring& operator=(const Ring&) = delete;
  void giveUp() {
    if (ready) io_uring_queue_exit(&ring);
    ready = false;
  }
};

Ring& threadRing() {
  thread_local Ring ring;
  return ring;
}

// Every descriptor's fdatasync, kept kRingEntries in flight, completions reaped into
// `out`. False when the ring fails as a whole: no result can be trusted then.
bool syncAll(io_uring* ring, std::span<const int> descriptors, std::vector<int>& out) {
  const size_t n = descriptors.size();
  size_t next = 0;
  size_t inFlight = 0;
  size_t done = 0;
  while (done < n) {
    size_t queued = 0;
    while (next < n && inFlight + queued < kRingEntries) {
      io_uring_sqe* sqe = io_uring_get_sqe(ring);
      if (sqe == nullptr) break;
      io_uring_prep_fsync(sqe, descriptors[next], IORING_FSYNC_DATASYNC);
      io_uring_sqe_set_data64(sqe, next);
      ++next;
      ++queued;
    }
    // One call submits the new ones and waits: for all once none is left to submit,
    // else for an eighth of the ring, to refill it (EINTR: wait again).
    inFlight += queued;
    const size_t want = next == n ? inFlight : std::min<size_t>(inFlight, kRingEntries / 8);
    int submitted;
    while ((submitted = io_uring_submit_and_wait(ring, unsigned(want))) == -EINTR) {
    }
    if (submitted < 0 || size_t(submitted) != queued) return false;
    unsigned head;
    unsigned seen = 0;
    io_uring_cqe* cqe = nullptr;
    io_uring_for_each_cqe(ring, head, cqe) {
      const uint64_t i = io_uring_cqe_get_data64(cqe);
      if (i < n) out[i] = cqe->res < 0 ? -cqe->res : 0;
      ++seen;
    }
    io_uring_cq_advance(ring, seen);
    if (seen > inFlight) return false;  // completions of nothing submitted
    inFlight -= seen;
    done += seen;
  }
  return true;
}

}  // namespace

std::optional<std::vector<int>> fdatasyncTogether(std::span<const int> descriptors) {
  Ring& ring = threadRing();
  if (!ring.ready) return std::nullopt;
  std::vector<int> out(descriptors.size(), 0);
  if (!syncAll(&ring.ring, descriptors, out)) {
    ring.giveUp();
    return std::nullopt;
  }
  // One the kernel's worker ended as interrupted is made again the plain way.
  for (size_t i = 0; i < out.size(); ++i) {
    while (out[i] == EINTR) out[i] = ::fdatasync(descriptors[i]) == 0 ? 0 : errno;
  }
  return out;
}

}  // namespace quorvane::container
