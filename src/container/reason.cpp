#include "container/reason.h"

#include <cerrno>

namespace quorvane::container {
namespace {

thread_local MP4Reason lastReason = MP4_REASON_NONE;

}  // namespace

void setReason(MP4Reason reason) { lastReason = reason; }

MP4Reason reasonFromErrno(int error, MP4Reason otherwise) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return MP4_REASON_NOT_FOUND;
    case EACCES:
    case EPERM:
      return MP4_REASON_PERMISSION_DENIED;
    case EISDIR:
    case ENXIO:
      return MP4_REASON_NOT_REGULAR;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return MP4_REASON_NO_SPACE;
    case EROFS:
    case ETXTBSY:
      return MP4_REASON_READ_ONLY;
    case EIO:
      return MP4_REASON_IO_ERROR;
    case ENOMEM:
      return MP4_REASON_NO_MEMORY;
    case EINTR:
      return MP4_REASON_INTERRUPTED;
    case EWOULDBLOCK:
      return MP4_REASON_BUSY;
    case EMFILE:
    case ENFILE:
      return MP4_REASON_TOO_MANY_OPEN_FILES;
    case ENAMETOOLONG:
    case ELOOP:
      return MP4_REASON_INVALID_ARGUMENT;
    default:
      return otherwise;
  }
}

}  // namespace quorvane::container

extern "C" {

MP4Reason MP4GetLastReason(void) { return quorvane::container::lastReason; }

const char* MP4ReasonText(MP4Reason reason) {
  switch (reason) {
    case MP4_REASON_NONE:
      return "no failure";
    case MP4_REASON_NOT_FOUND:
      return "no such file";
    case MP4_REASON_PERMISSION_DENIED:
      return "permission denied";
    case MP4_REASON_NOT_REGULAR:
      return "not a regular file";
    case MP4_REASON_NOT_MP4:
      return "not an MPEG-4 file";
    case MP4_REASON_MALFORMED:
      return "a malformed MPEG-4 file";
    case MP4_REASON_BUSY:
      return "being saved by another program";
    case MP4_REASON_CHANGED:
      return "changed by another program during the save";
    case MP4_REASON_NO_SPACE:
      return "no space left on the device";
    case MP4_REASON_READ_ONLY:
      return "read-only";
    case MP4_REASON_IO_ERROR:
      return "an I/O error";
    case MP4_REASON_FRAGMENTED:
      return "a fragmented file without room for the metadata";
    case MP4_REASON_TOO_LARGE:
      return "too large";
    case MP4_REASON_NOT_DURABLE:
      return "the new metadata is in the file, but the disk reported an error making it durable";
    case MP4_REASON_NO_MEMORY:
      return "out of memory";
    case MP4_REASON_INVALID_ARGUMENT:
      return "an invalid argument";
    case MP4_REASON_UNSUPPORTED:
      return "a layout this operation cannot handle safely";
    case MP4_REASON_INTERRUPTED:
      return "interrupted";
    case MP4_REASON_TOO_MANY_OPEN_FILES:
      return "too many open files";
    case MP4_REASON_HARD_LINKED:
      return "the file has other hard links, which a rewrite would split";
    case MP4_REASON_CUT_SHORT:
      return "cut short: the file ends inside its metadata";
  }
  return "an unknown failure";
}

}  // extern "C"
