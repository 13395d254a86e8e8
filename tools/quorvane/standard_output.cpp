#include "standard_output.h"

#include <atomic>
#include <cstdio>

namespace quorvane::tool {

bool standardOutputWritten() {
  static std::atomic<bool> told{false};
  // The error flag stays once set: output after a failure is never taken as written.
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
  if (!told.exchange(true)) std::fputs("quorvane: cannot write the output\n", stderr);
  return false;
}

}  // namespace quorvane::tool
