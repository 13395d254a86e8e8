/*
 * Steps through sibling boxes in memory, parsing each header against the bytes left in the range
 * and advancing by the size it gives.
 */
#include "container/box_children.h"

#include <algorithm>

namespace quorvane::container {

std::vector<ChildBox> childBoxes(const Bytes& b, size_t begin, size_t end, size_t* stoppedAt) {
  return childBoxes(b.data(), begin, std::min(end, b.size()), stoppedAt);
}

std::vector<ChildBox> childBoxes(const uint8_t* b, size_t begin, size_t end, size_t* stoppedAt) {
  std::vector<ChildBox> out;
  size_t at = begin;
  while (at < end && out.size() < kMaxChildBoxes) {
    const auto h = parseBoxHeader(b + at, end - at, end - at, false);
    if (!h) break;
    out.push_back({at, size_t(h->size), h->headerSize, h->type, h->large});
    at += size_t(h->size);
  }
  if (stoppedAt) *stoppedAt = at;
  return out;
}

std::optional<ChildBox> wholeBox(const Bytes& b, size_t offset, size_t size) {
  // Comparing with the space left after the offset avoids a sum that could wrap.
  if (offset > b.size() || size > b.size() - offset) return std::nullopt;
  const auto h = parseBoxHeader(b.data() + offset, size, size, false);
  // A smaller size in the header means that bytes follow the box, so the range is not one box.
  if (!h || h->size != size) return std::nullopt;
  return ChildBox{offset, size, h->headerSize, h->type, h->large};
}

const ChildBox* findBox(const std::vector<ChildBox>& boxes, FourCC type) {
  for (const ChildBox& box : boxes) {
    if (box.type == type) return &box;
  }
  return nullptr;
}

}  // namespace quorvane::container
