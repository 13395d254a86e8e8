#include "quorvane/log.h"

#include <errno.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace quorvane {
namespace {

// "2026-12-22 19:25:45.123 quorvane[4242:4243] entry\n", as one write so that
// lines from several threads or processes do not interleave.
void writeToStandardError(std::string_view entry) {
  timeval now{};
  gettimeofday(&now, nullptr);
  std::tm local{};
  localtime_r(&now.tv_sec, &local);
  char stamp[64];
  const std::size_t stampLength = std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);

  char prefix[128];
  const int prefixLength =
      std::snprintf(prefix, sizeof prefix, "%.*s.%03ld %s[%ld:%ld] ", static_cast<int>(stampLength),
                    stamp, static_cast<long>(now.tv_usec / 1000), program_invocation_short_name,
                    static_cast<long>(getpid()), static_cast<long>(gettid()));

  std::string line;
  if (prefixLength > 0) line.append(prefix, std::min<std::size_t>(prefixLength, sizeof prefix - 1));
  line.append(entry);
  line.push_back('\n');

  const char* data = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    const ssize_t written = ::write(STDERR_FILENO, data, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;  // nowhere to report a failing log
    data += written;
    left -= static_cast<std::size_t>(written);
  }
}

// The installed sink; empty means the default. Held by shared_ptr so log()
// can call it outside the lock while another thread swaps it.
struct SinkSlot {
  std::mutex mutex;
  std::shared_ptr<const LogSink> sink;
};

SinkSlot& sinkSlot() {
  static SinkSlot slot;
  return slot;
}

}  // namespace

void log(std::string_view entry) {
  std::shared_ptr<const LogSink> sink;
  {
    std::lock_guard lock(sinkSlot().mutex);
    sink = sinkSlot().sink;
  }
  if (sink) {
    (*sink)(entry);
  } else {
    writeToStandardError(entry);
  }
}

// The previous sink is returned empty when it was the default, so handing it
// back to setLogSink restores the default.
LogSink setLogSink(LogSink sink) {
  std::shared_ptr<const LogSink> next;
  if (sink) next = std::make_shared<const LogSink>(std::move(sink));
  std::shared_ptr<const LogSink> previous;
  {
    std::lock_guard lock(sinkSlot().mutex);
    previous = std::exchange(sinkSlot().sink, std::move(next));
  }
  return previous ? *previous : LogSink{};
}

}  // namespace quorvane
