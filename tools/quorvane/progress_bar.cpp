/*
 * Redraws one line on stderr in place and wipes it on request; `drawn_` ties the two together, so
 * clearing writes nothing when no bar is on screen.
 */
#include "progress_bar.h"

#include <unistd.h>

#include <cstdio>
#include <string>

namespace quorvane::tool {

namespace {
constexpr int kBarWidth = 30;
constexpr auto kRedrawInterval = std::chrono::milliseconds(50);
}  // namespace

ProgressBar::ProgressBar(std::size_t total) : total_(total), shown_(total > 1 && isatty(2)) {}

void ProgressBar::update(std::size_t done) {
  if (!shown_) return;
  const auto now = std::chrono::steady_clock::now();
  // The first draw and the final count skip the wait, so a finished bar is not left short.
  if (drawn_ && done < total_ && now - lastDraw_ < kRedrawInterval) return;
  lastDraw_ = now;
  // Never divides by zero, as a shown bar has a total of at least 2. 3 of 8 fills 90 / 8 = 11
  // cells.
  const int filled = static_cast<int>(done * kBarWidth / total_);
  std::string line = "\r[";
  line.append(static_cast<std::size_t>(filled), '#');
  line.append(static_cast<std::size_t>(kBarWidth - filled), ' ');
  line += "] " + std::to_string(done) + "/" + std::to_string(total_);
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
  drawn_ = true;
}

void ProgressBar::clear() {
  if (!drawn_) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  drawn_ = false;
}

}  // namespace quorvane::tool
