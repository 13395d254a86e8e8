/*
 * Reads whole files or standard input into memory under a size limit, and writes files through a
 * temporary one that is renamed into place. The public readers forward to two templates, so byte
 * and text buffers go through the same checks. The writer's order matters: it checks the target,
 * resolves a link, writes, syncs, closes and only then renames, so the target keeps its old
 * content until the new one is complete. Failures return false with the reason in error.
 */
#include "file_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "file_check.h"
#include "quorvane/reason.h"

namespace quorvane::tool {

namespace {

// Closes the file on every early return; -1 means there is nothing to close.
struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

std::string reason(int error) {
  if (error == ENOENT) return MP4ReasonText(MP4_REASON_NOT_FOUND);
  if (error == EACCES || error == EPERM) return MP4ReasonText(MP4_REASON_PERMISSION_DENIED);
  if (error == EISDIR) return "is a directory";
  return std::strerror(error);
}

// readFileBytes into either kind of buffer (bytes, or text that is parsed in place).
template <class Buffer>
bool readFileInto(const std::string& path, std::size_t limit, Buffer& bytes, std::string& error) {
  if (auto problem = pathProblem(path)) {
    error = *problem;
    return false;
  }
  Descriptor file;
  // O_NONBLOCK keeps open from waiting on a FIFO that has no writer; the type check below then
  // refuses it.
  file.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (file.fd < 0) {
    error = reason(errno);
    return false;
  }
  struct stat info {};
  // Asked of the open descriptor, not the path, so the checks hold for the very file that is read
  // even if the name is replaced meanwhile.
  if (::fstat(file.fd, &info) != 0) {
    error = reason(errno);
    return false;
  }
  if (S_ISDIR(info.st_mode)) {
    error = "is a directory";
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    error = MP4ReasonText(MP4_REASON_NOT_REGULAR);
    return false;
  }
  // Compared before the buffer is sized, so an oversized file costs no memory. A file of exactly
  // limit bytes passes.
  if (static_cast<std::uint64_t>(info.st_size) > limit) {
    error = "file too large";
    return false;
  }
  bytes.resize(static_cast<std::size_t>(info.st_size));
  std::size_t done = 0;
  while (done < bytes.size()) {
    // A read may return less than asked, so the loop goes on from done. Bytes added to the file
    // after it was measured are not read.
    const ssize_t got = ::read(file.fd, bytes.data() + done, bytes.size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error = reason(errno);
      return false;
    }
    if (got == 0) break;  // shrank meanwhile
    done += static_cast<std::size_t>(got);
  }
  bytes.resize(done);
  return true;
}

template <class Buffer>
bool readStandardInputInto(std::size_t limit, Buffer& bytes, std::string& error) {
  constexpr std::size_t kChunk = 64 * 1024;
  bytes.clear();
  // A file given as standard input is measured before it is read, as a named one is.
  struct stat info {};
  // A pipe has no position and gives -1, which skips the measuring. For a file only the rest
  // counts: 100 bytes with 40 already consumed leave 60.
  const off_t at = ::lseek(0, 0, SEEK_CUR);
  if (::fstat(0, &info) == 0 && S_ISREG(info.st_mode) && at >= 0 && info.st_size >= at) {
    if (static_cast<std::uint64_t>(info.st_size - at) > limit) {
      error = "input too large";
      return false;
    }
    // The extra chunk is room for the last round, which grows the buffer once more just to find
    // the end of the input.
    bytes.reserve(static_cast<std::size_t>(info.st_size - at) + kChunk);
  }
  for (;;) {
    const std::size_t done = bytes.size();
    // Grown by a whole chunk before each read and cut back to what arrived: with 65536 bytes held
    // and 10 more read, it goes to 131072 and back to 65546.
    bytes.resize(done + kChunk);
    const ssize_t got = ::read(0, bytes.data() + done, kChunk);
    if (got < 0 && errno == EINTR) {
      bytes.resize(done);
      continue;
    }
    if (got < 0) {
      bytes.resize(done);
      error = reason(errno);
      return false;
    }
    bytes.resize(done + static_cast<std::size_t>(got));
    if (got == 0) return true;
    // Needed even after measuring, since a pipe has no known size and a file can grow. The buffer
    // may pass the limit by up to one chunk before this stops it.
    if (bytes.size() > limit) {
      error = "input too large";
      return false;
    }
  }
}

}  // namespace

bool readFileBytes(const std::string& path, std::size_t limit, std::vector<std::uint8_t>& bytes,
                   std::string& error) {
  return readFileInto(path, limit, bytes, error);
}

bool readFileBytes(const std::string& path, std::size_t limit, std::string& text,
                   std::string& error) {
  return readFileInto(path, limit, text, error);
}

bool readStandardInput(std::size_t limit, std::vector<std::uint8_t>& bytes, std::string& error) {
  return readStandardInputInto(limit, bytes, error);
}

bool readStandardInput(std::size_t limit, std::string& text, std::string& error) {
  return readStandardInputInto(limit, text, error);
}

bool writeFileBytes(const std::string& named, std::span<const std::uint8_t> bytes,
                    std::string& error) {
  if (auto problem = pathProblem(named)) {
    error = *problem;
    return false;
  }
  // The rename would put a file in place of what the name is now: a FIFO, a device
  // (/dev/stdout) or a folder is refused, and a link keeps pointing where it did, the
  // file there replaced.
  std::string path = named;
  struct stat info {};
  if (::stat(named.c_str(), &info) == 0) {
    if (!S_ISREG(info.st_mode)) {
      error = S_ISDIR(info.st_mode) ? "is a directory" : MP4ReasonText(MP4_REASON_NOT_REGULAR);
      return false;
    }
    // stat above followed any link, so lstat is needed to see whether the name itself is one.
    if (::lstat(named.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
      char resolved[PATH_MAX];
      if (!::realpath(named.c_str(), resolved)) {
        error = reason(errno);
        return false;
      }
      path = resolved;
    }
  }
  // Placed beside the target because rename cannot cross file systems. The process id keeps two
  // processes apart, and O_EXCL refuses a name already taken instead of overwriting it.
  const std::string temporary = path + ".quorvane-" + std::to_string(::getpid());
  Descriptor file;
  file.fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (file.fd < 0) {
    error = reason(errno);
    return false;
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = ::write(file.fd, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    // A write that stores nothing counts as a failure, as repeating it could loop forever.
    if (put <= 0) {
      error = reason(errno);
      ::unlink(temporary.c_str());
      return false;
    }
    done += static_cast<std::size_t>(put);
  }
  // Synced before the rename, so that the name does not come to point at data still waiting to
  // reach the disk. The result of close counts too, since some file systems report a failed write
  // only there.
  const bool synced = ::fsync(file.fd) == 0;
  const bool closed = ::close(file.fd) == 0;
  // Keeps the destructor from closing the number again, which may belong to another file by then.
  file.fd = -1;
  if (!synced || !closed) {
    error = reason(errno);
    ::unlink(temporary.c_str());
    return false;
  }
  // On one file system this replaces the target in a single step: others see the old file or the
  // new one, not a half-written one.
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    error = reason(errno);
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace quorvane::tool
