/*
 * Keeps the last failure of each thread and turns reasons into words. Code that fails records a
 * reason through setReason, often one that reasonFromErrno has picked from a system error, and a
 * caller on the same thread then reads it with MP4GetLastReason. The text and the name both come
 * from the one table in rowOf, so the two cannot drift apart.
 */
#include "container/reason.h"

#include <cerrno>
#include <optional>

namespace quorvane::container {
namespace {

// Starts at NONE in each new thread. Reading does not clear it, so a value stays until the next
// setReason on that thread, and a reason set on a worker thread is not seen by the thread that
// started it.
thread_local MP4Reason lastReason = MP4_REASON_NONE;

struct ReasonRow {
  // Both pointers refer to string literals, so callers may keep them for the life of the program
  // and must not free them.
  const char* name;  // the enumerator's, without MP4_REASON_
  const char* text;
};

// Every reason's name and phrase: a switch without a default, so that a reason added to
// the enum and not here fails the build.
constexpr std::optional<ReasonRow> rowOf(MP4Reason reason) {
  switch (reason) {
    case MP4_REASON_NONE:
      return ReasonRow{"NONE", "no failure"};
    case MP4_REASON_NOT_FOUND:
      return ReasonRow{"NOT_FOUND", "no such file"};
    case MP4_REASON_PERMISSION_DENIED:
      return ReasonRow{"PERMISSION_DENIED", "permission denied"};
    case MP4_REASON_NOT_REGULAR:
      return ReasonRow{"NOT_REGULAR", "not a regular file"};
    case MP4_REASON_NOT_MP4:
      return ReasonRow{"NOT_MP4", "not an MPEG-4 file"};
    case MP4_REASON_MALFORMED:
      return ReasonRow{"MALFORMED", "a malformed MPEG-4 file"};
    case MP4_REASON_BUSY:
      return ReasonRow{"BUSY", "being saved by another program"};
    case MP4_REASON_CHANGED:
      return ReasonRow{"CHANGED", "changed by another program during the save"};
    case MP4_REASON_NO_SPACE:
      return ReasonRow{"NO_SPACE", "no space left on the device"};
    case MP4_REASON_READ_ONLY:
      return ReasonRow{"READ_ONLY", "read-only"};
    case MP4_REASON_IO_ERROR:
      return ReasonRow{"IO_ERROR", "an I/O error"};
    case MP4_REASON_FRAGMENTED:
      return ReasonRow{"FRAGMENTED", "a fragmented file without room for the metadata"};
    case MP4_REASON_TOO_LARGE:
      return ReasonRow{"TOO_LARGE", "too large"};
    case MP4_REASON_NOT_DURABLE:
      return ReasonRow{
          "NOT_DURABLE",
          "the new metadata is in the file, but the disk reported an error making it durable"};
    case MP4_REASON_NO_MEMORY:
      return ReasonRow{"NO_MEMORY", "out of memory"};
    case MP4_REASON_INVALID_ARGUMENT:
      return ReasonRow{"INVALID_ARGUMENT", "an invalid argument"};
    case MP4_REASON_UNSUPPORTED:
      return ReasonRow{"UNSUPPORTED", "a layout this operation cannot handle safely"};
    case MP4_REASON_INTERRUPTED:
      return ReasonRow{"INTERRUPTED", "interrupted"};
    case MP4_REASON_TOO_MANY_OPEN_FILES:
      return ReasonRow{"TOO_MANY_OPEN_FILES", "too many open files"};
    case MP4_REASON_HARD_LINKED:
      return ReasonRow{"HARD_LINKED", "the file has other hard links, which a rewrite would split"};
    case MP4_REASON_CUT_SHORT:
      return ReasonRow{"CUT_SHORT", "cut short: the file ends inside its metadata"};
  }
  // Reached when a caller passes a number that is no enumerator, which C allows. MP4ReasonText
  // then answers with a fixed phrase and MP4ReasonName with null.
  return std::nullopt;
}

}  // namespace

void setReason(MP4Reason reason) { lastReason = reason; }

// Only translates and leaves the thread's reason alone, so the result still has to go to setReason
// or fail.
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
    // A full disk, a used-up quota and a file size limit share one reason: in each case the file
    // cannot grow.
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return MP4_REASON_NO_SPACE;
    // ETXTBSY means the file is a program now running; like a read-only file system, it refuses
    // the write whatever the permissions.
    case EROFS:
    case ETXTBSY:
      return MP4_REASON_READ_ONLY;
    case EIO:
      return MP4_REASON_IO_ERROR;
    case ENOMEM:
      return MP4_REASON_NO_MEMORY;
    case EINTR:
      return MP4_REASON_INTERRUPTED;
    // EAGAIN has the same value on Linux and macOS, so a case for it beside this one would not
    // compile there.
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

// Never null, so the result can go straight into a message.
const char* MP4ReasonText(MP4Reason reason) {
  const auto row = quorvane::container::rowOf(reason);
  return row ? row->text : "an unknown failure";
}

// Null for an unknown value, unlike MP4ReasonText, so callers must test it before use.
const char* MP4ReasonName(MP4Reason reason) {
  const auto row = quorvane::container::rowOf(reason);
  return row ? row->name : nullptr;
}

}  // extern "C"
