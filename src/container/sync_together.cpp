#include "container/sync_together.h"

#include <liburing.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace quorvane::container {
namespace {

// Descriptors in flight at once; a longer round goes in parts.
constexpr unsigned kRingEntries = 256;

// One ring per thread that runs barrier rounds, kept for the next round so that the
// kernel's workers for it are kept too. Not ready when the kernel refuses io_uring,
// and given up after a failure of the ring itself, whose state is then unknown.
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

// Submits descriptors[from, to) and reaps their completions into `out`. False when
// the ring fails as a whole: no result of this part can be trusted then.
bool syncPart(io_uring* ring, std::span<const int> descriptors, size_t from, size_t to,
              std::vector<int>& out) {
  for (size_t i = from; i < to; ++i) {
    io_uring_sqe* sqe = io_uring_get_sqe(ring);
    if (sqe == nullptr) return false;
    io_uring_prep_fsync(sqe, descriptors[i], IORING_FSYNC_DATASYNC);
    io_uring_sqe_set_data64(sqe, i);
  }
  // One call submits them all and waits for every one (EINTR: wait on for the rest).
  size_t pending = to - from;
  int submitted;
  while ((submitted = io_uring_submit_and_wait(ring, unsigned(pending))) == -EINTR) {
  }
  if (submitted < 0 || size_t(submitted) != pending) return false;
  while (pending > 0) {
    io_uring_cqe* cqe = nullptr;
    const int waited = io_uring_wait_cqe_nr(ring, &cqe, unsigned(pending));
    if (waited == -EINTR) continue;
    if (waited < 0) return false;
    unsigned head;
    unsigned seen = 0;
    io_uring_for_each_cqe(ring, head, cqe) {
      const uint64_t i = io_uring_cqe_get_data64(cqe);
      if (i >= from && i < to) out[i] = cqe->res < 0 ? -cqe->res : 0;
      ++seen;
    }
    io_uring_cq_advance(ring, seen);
    pending -= std::min<size_t>(pending, seen);
  }
  return true;
}

}  // namespace

std::optional<std::vector<int>> fdatasyncTogether(std::span<const int> descriptors) {
  Ring& ring = threadRing();
  if (!ring.ready) return std::nullopt;
  std::vector<int> out(descriptors.size(), 0);
  for (size_t from = 0; from < descriptors.size(); from += kRingEntries) {
    const size_t to = std::min(descriptors.size(), from + kRingEntries);
    if (!syncPart(&ring.ring, descriptors, from, to, out)) {
      ring.giveUp();
      return std::nullopt;
    }
  }
  // One the kernel's worker ended as interrupted is made again the plain way.
  for (size_t i = 0; i < out.size(); ++i) {
    while (out[i] == EINTR) out[i] = ::fdatasync(descriptors[i]) == 0 ? 0 : errno;
  }
  return out;
}

}  // namespace quorvane::container
