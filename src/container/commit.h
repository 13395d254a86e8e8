// Putting a new moov into the file without moving media, so that at every moment the
// first moov is the complete old one or the complete new one.
#ifndef QUORVANE_CONTAINER_COMMIT_H
#define QUORVANE_CONTAINER_COMMIT_H

#include "container/file_io.h"
#include "container/file_layout.h"

namespace quorvane::container {

enum class CommitResult { Written, Refused, Failed };

// `layout` is the file's current top-level layout (walked whole), `moov` the new moov
// box. Takes a padding slot that fits, else appends at the end of the file; refuses
// when neither is possible (fragmented file without a slot, a size-0 last box too
// large for a 32-bit size, trailing bytes that are no box).
CommitResult commitMoov(FileIO& io, const FileLayout& layout, const Bytes& moov, bool barriers);

}  // namespace quorvane::container

#endif
