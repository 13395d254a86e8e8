#include "open_files.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <optional>

namespace quorvane::tool {

namespace {

// Standard streams, the library's own files, an optimize's temporary file and
// folder: what the process opens besides the files being saved.
constexpr std::size_t kKeptDescriptors = 24;

// Descriptors each thread of a plain batch may hold at once.
constexpr std::size_t kDescriptorsPerJob = 2;

// The soft limit on open descriptors after raising it to the hard one; nothing when
// there is none.
std::optional<std::size_t> openFileLimit() {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return std::nullopt;
  if (limit.rlim_cur < limit.rlim_max) {
    struct rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  if (limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
  return std::size_t(limit.rlim_cur);
}

}  // namespace

std::size_t filesHeldAtOnce(std::size_t wanted, unsigned jobs) {
  const auto limit = openFileLimit();
  if (!limit) return wanted;
  const std::size_t reserved = kKeptDescriptors + jobs;
  const std::size_t room = *limit > reserved ? *limit - reserved : 1;
  return std::clamp<std::size_t>(room, 1, std::max<std::size_t>(wanted, 1));
}

unsigned jobsWithinOpenFiles(unsigned jobs) {
  const auto limit = openFileLimit();
  if (!limit || jobs <= 1) return jobs;
  const std::size_t room = *limit > kKeptDescriptors ? *limit - kKeptDescriptors : 0;
  return unsigned(std::clamp<std::size_t>(room / kDescriptorsPerJob, 1, jobs));
}

void reserveDescriptors(std::size_t heldFiles, unsigned jobs) {
  const std::size_t count = kKeptDescriptors + heldFiles + std::size_t(jobs) * kDescriptorsPerJob;
  std::size_t highest = std::min<std::size_t>(count, INT_MAX);
  if (const auto limit = openFileLimit()) highest = std::min(highest, *limit);
  if (highest < 2) return;
  // A copy of standard input (always open: main sees to it) at the highest number
  // wanted, closed at once; the table keeps its size.
  const int copy = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, int(highest - 1));
  if (copy >= 0) ::close(copy);
}

}  // namespace quorvane::tool
