/*
 * Why the last call failed, kept per thread.
 *
 * Every failing call of the library (the container calls, MP4Optimize, and the
 * record's file operations) leaves its reason on the calling thread; a call that
 * succeeds leaves it as it was, so read it right after a failure, as errno.
 */
#ifndef QUORVANE_REASON_H
#define QUORVANE_REASON_H

#include "quorvane/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Why a call failed. */
typedef enum MP4Reason_e {
  MP4_REASON_NONE = 0,
  MP4_REASON_NOT_FOUND,          /* no such file or folder */
  MP4_REASON_PERMISSION_DENIED,  /* the file or its folder may not be opened */
  MP4_REASON_NOT_REGULAR,        /* a folder, FIFO, device or socket */
  MP4_REASON_NOT_MP4,            /* not an MPEG-4 file */
  MP4_REASON_MALFORMED,          /* an MPEG-4 file whose boxes do not hold together */
  MP4_REASON_BUSY,               /* another program holds the file open for saving */
  MP4_REASON_CHANGED,            /* another program changed the file during the save */
  MP4_REASON_NO_SPACE,           /* the disk or the quota is full, or a file-size limit */
  MP4_REASON_READ_ONLY,          /* a read-only file system or an immutable file */
  MP4_REASON_IO_ERROR,           /* the disk reported an error */
  MP4_REASON_FRAGMENTED,         /* a fragmented file without room for the metadata */
  MP4_REASON_TOO_LARGE,          /* past the engine's limits */
  MP4_REASON_NOT_DURABLE,        /* the new metadata is in the file, but making it durable failed */
  MP4_REASON_NO_MEMORY,          /* an allocation failed */
  MP4_REASON_INVALID_ARGUMENT,   /* a null handle or path, a bad value, a read-only handle */
  MP4_REASON_UNSUPPORTED,        /* a layout the operation cannot handle safely */
  MP4_REASON_INTERRUPTED,        /* a signal ended the operation */
  MP4_REASON_HARD_LINKED,        /* the file has other hard links that a rewrite would split */
  MP4_REASON_CUT_SHORT,          /* the file ends inside its moov: readable in part, never saved */
  MP4_REASON_TOO_MANY_OPEN_FILES /* the process or the system holds as many files open as it may */
} MP4Reason;

/* The reason of the last failure on this thread (MP4_REASON_NONE before any). */
QUORVANE_API MP4Reason MP4GetLastReason(void);
/* A short English phrase for the reason ("no space left on the device"); never null. */
QUORVANE_API const char* MP4ReasonText(MP4Reason reason);
/* The reason's name, its enumerator's without MP4_REASON_ ("NOT_FOUND"); null for a value
 * that is no reason. The reasons run from MP4_REASON_NONE up without a gap, so the first
 * value without a name is one past the last reason. */
QUORVANE_API const char* MP4ReasonName(MP4Reason reason);

#ifdef __cplusplus
}
#endif

#endif /* QUORVANE_REASON_H */
