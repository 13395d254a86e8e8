// The child boxes of a box held in memory, found by their checked headers.
#ifndef QUORVANE_CONTAINER_BOX_CHILDREN_H
#define QUORVANE_CONTAINER_BOX_CHILDREN_H

#include <vector>

#include "container/box_header.h"

namespace quorvane::container {

// Most children of one box that a walk looks at.
constexpr size_t kMaxChildBoxes = 100000;

struct ChildBox {
  size_t offset = 0;  // of the box in the buffer
  size_t size = 0;
  size_t headerSize = 8;
  FourCC type = 0;
  bool large = false;
  size_t payload() const { return offset + headerSize; }
  size_t payloadSize() const { return size - headerSize; }
  size_t end() const { return offset + size; }
};

// The boxes in [begin, end) of `b`, up to the first that does not fit (at most
// kMaxChildBoxes); `stoppedAt` gets where the walk ended.
std::vector<ChildBox> childBoxes(const Bytes& b, size_t begin, size_t end,
                                 size_t* stoppedAt = nullptr);
// The same in a buffer of which [begin, end) is readable, offsets relative to `b`.
std::vector<ChildBox> childBoxes(const uint8_t* b, size_t begin, size_t end,
                                 size_t* stoppedAt = nullptr);

// The whole box `box` of `b` parsed as one, when it is one.
std::optional<ChildBox> wholeBox(const Bytes& b, size_t offset, size_t size);

// The first child of this type, if any.
const ChildBox* findBox(const std::vector<ChildBox>& boxes, FourCC type);

}  // namespace quorvane::container

#endif
