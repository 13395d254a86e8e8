#include "open_files.h"

#include <sys/resource.h>

#include <algorithm>

namespace quorvane::tool {

namespace {

// Standard streams, the library's own files, an optimize's temporary file and
// folder: what the process opens besides the files being saved.
constexpr std::size_t kKeptDescriptors = 24;

}  // namespace

std::size_t filesHeldAtOnce(std::size_t wanted, unsigned jobs) {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return wanted;
  if (limit.rlim_cur < limit.rlim_max) {
    struct rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  if (limit.rlim_cur == RLIM_INFINITY) return wanted;
  const std::size_t reserved = kKeptDescriptors + jobs;
  const std::size_t room = limit.rlim_cur > reserved ? limit.rlim_cur - reserved : 1;
  return std::clamp<std::size_t>(room, 1, std::max<std::size_t>(wanted, 1));
}

}  // namespace quorvane::tool
