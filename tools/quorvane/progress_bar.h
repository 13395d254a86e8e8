// A one-line progress bar on stderr, drawn only when stderr is a terminal.
#ifndef QUORVANE_TOOL_PROGRESS_BAR_H
#define QUORVANE_TOOL_PROGRESS_BAR_H

#include <chrono>
#include <cstddef>

namespace quorvane::tool {

class ProgressBar {
 public:
  // Shown for `total` items when stderr is a terminal and there is more than one.
  explicit ProgressBar(std::size_t total);

  // Callers serialise all use, and call clear() before writing other output.
  void update(std::size_t done);
  void clear();

 private:
  std::size_t total_;
  bool shown_;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point lastDraw_{};
};

}  // namespace quorvane::tool

#endif
