// Putting a new moov into the file without moving media, so that at every moment the
// first moov is the complete old one or the complete new one.
#ifndef QUORVANE_CONTAINER_COMMIT_H
#define QUORVANE_CONTAINER_COMMIT_H

#include <vector>

#include "container/file_io.h"
#include "container/file_layout.h"

namespace quorvane::container {

enum class CommitResult {
  Written,     // the new moov is the file's moov, durably
  NotDurable,  // the new moov is the file's moov, but a later step failed
  Refused,     // nothing written: the layout allows no safe commit
  Failed,      // a step before the commit point failed: undone, the file as it was
};

// `layout` is the file's top-level layout as MP4Modify walked it (whole), `oldMoov`
// the first moov's bytes as then read (a size-0 header given its size), `moov` the
// new moov box. Takes a padding slot that fits, else appends at the end of the file;
// refuses when neither is safe. Every result but Written leaves its reason on the
// thread.
//
// `before`, when given, is a box (an mdat of new samples) placed right before the new
// moov, in the same slot or append; the moov's 64-bit values at `before->offsetsAt`
// hold offsets relative to that box's start and get its place in the file added.
struct BoxBefore {
  const Bytes* box = nullptr;
  std::vector<size_t> offsetsAt;
};
CommitResult commitMoov(FileIO& io, const FileLayout& layout, const Bytes& oldMoov,
                        const Bytes& moov, bool barriers, const BoxBefore* before = nullptr);

}  // namespace quorvane::container

#endif
