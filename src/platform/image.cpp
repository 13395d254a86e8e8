#include "quorvane/image.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

namespace quorvane {
namespace {

// Whole numbers print without a fraction ("1500"), others in shortest form.
std::string formatDimension(double value) {
  char buffer[32];
  if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e15) {
    std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(value));
  } else {
    std::snprintf(buffer, sizeof buffer, "%g", value);
  }
  return buffer;
}

}  // namespace

ImageSize Image::size() const {
  std::lock_guard lock(mutex_);
  return size_;
}

void Image::setSize(ImageSize size) {
  std::lock_guard lock(mutex_);
  size_ = size;
}

void Image::addRepresentation(BitmapRepRef rep) {
  if (!rep) return;
  std::lock_guard lock(mutex_);
  reps_.push_back(std::move(rep));
}

void Image::removeRepresentation(const BitmapRepRef& rep) {
  std::lock_guard lock(mutex_);
  std::erase(reps_, rep);
}

std::vector<BitmapRepRef> Image::representations() const {
  std::lock_guard lock(mutex_);
  return reps_;
}

std::string Image::description() const {
  ImageSize size;
  std::size_t count = 0;
  {
    std::lock_guard lock(mutex_);
    size = size_;
    count = reps_.size();
  }
  return "<Image " + formatDimension(size.width) + "x" + formatDimension(size.height) + ", " +
         std::to_string(count) + (count == 1 ? " representation>" : " representations>");
}

}  // namespace quorvane
