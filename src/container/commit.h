// Putting a new moov into the file without moving media, so that at every moment the
// first moov is the complete old one or the complete new one.
#ifndef QUORVANE_CONTAINER_COMMIT_H
#define QUORVANE_CONTAINER_COMMIT_H

#include <vector>

#include "container/file_io.h"
#include "container/file_layout.h"

namespace quorvane::container {

enum class CommitResult { Written, Refused, Failed };

// `layout` is the file's current top-level layout (walked whole), `moov` the new moov
// box. Takes a padding slot that fits, else appends at the end of the file; refuses
// when neither is possible (fragmented file without a slot, a size-0 last box too
// large for a 32-bit size, trailing bytes that are no box).
//
// `before`, when given, is a box (an mdat of new samples) placed right before the new
// moov, in the same slot or append; the moov's 64-bit values at `before->offsetsAt`
// hold offsets relative to that box's start, and get its position in the file added.
// The box is written with the moov, under a free header, and typed in the write that
// makes the moov visible.
struct BoxBefore {
  const Bytes* box = nullptr;
  std::vector<size_t> offsetsAt;
};
CommitResult commitMoov(FileIO& io, const FileLayout& layout, const Bytes& moov, bool barriers,
                        const BoxBefore* before = nullptr);

}  // namespace quorvane::container

#endif
