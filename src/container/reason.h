// The per-thread reason of the last failure, as the engine and the layers above set it.
#ifndef QUORVANE_CONTAINER_REASON_H
#define QUORVANE_CONTAINER_REASON_H

#include "quorvane/reason.h"

namespace quorvane::container {

void setReason(MP4Reason reason);

// Sets the reason and gives false, for `return fail(MP4_REASON_BUSY);`.
inline bool fail(MP4Reason reason) {
  setReason(reason);
  return false;
}

// The reason that an errno value from open, read, write, fsync or ftruncate stands for;
// `otherwise` for values with no reason of their own.
MP4Reason reasonFromErrno(int error, MP4Reason otherwise = MP4_REASON_IO_ERROR);

}  // namespace quorvane::container

#endif
