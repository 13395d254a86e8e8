#include "container/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "container/reason.h"

namespace quorvane::container {
namespace {

bool failWithErrno() { return fail(reasonFromErrno(errno)); }

class PosixFile final : public FileIO {
 public:
  PosixFile(int fd, std::string path, const struct stat& st)
      : fd_(fd),
        path_(std::move(path)),
        device_(st.st_dev),
        inode_(st.st_ino),
        openedSize_(uint64_t(st.st_size)) {}
  ~PosixFile() override { ::close(fd_); }  // drops the lock with the descriptor
  PosixFile(const PosixFile&) = delete;
  PosixFile& operator=(const PosixFile&) = delete;

  bool read(uint64_t offset, void* buffer, size_t n) override {
    return readAllAt(fd_, offset, buffer, n, MP4_REASON_MALFORMED);  // the file ends early
  }

  bool write(uint64_t offset, const void* buffer, size_t n) override {
    return writeAllAt(fd_, offset, buffer, n);
  }

  bool barrier() override {
    while (::fdatasync(fd_) != 0) {
      if (errno != EINTR) return failWithErrno();
    }
    return true;
  }

  std::optional<uint64_t> fileSystem() override { return uint64_t(device_); }
  int barrierDescriptor() override { return fd_; }

  bool syncFileSystem() override {
    while (::syncfs(fd_) != 0) {
      if (errno != EINTR) return failWithErrno();
    }
    return true;
  }

  bool truncate(uint64_t size) override {
    while (::ftruncate(fd_, off_t(size)) != 0) {
      if (errno != EINTR) return failWithErrno();
    }
    return true;
  }

  std::optional<uint64_t> size() override {
    // The first question, asked right after the open (the walk's), takes the size the
    // open's fstat gave; later ones ask again.
    if (const auto opened = std::exchange(openedSize_, std::nullopt)) return opened;
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
      failWithErrno();
      return std::nullopt;
    }
    return uint64_t(st.st_size);
  }

  bool stillAtItsPath() override {
    struct stat st {};
    if (::stat(path_.c_str(), &st) != 0) return false;
    return st.st_dev == device_ && st.st_ino == inode_;
  }

 private:
  int fd_;
  std::string path_;
  dev_t device_;
  ino_t inode_;
  std::optional<uint64_t> openedSize_;
};

}  // namespace

bool FirstBlockCache::read(uint64_t offset, void* buffer, size_t n) {
  if (offset <= first_.size() && n <= first_.size() - offset) {
    std::memcpy(buffer, first_.data() + offset, n);
    return true;
  }
  if (offset > 0 && offset < first_.size()) {
    // Starts in the bytes kept: only the rest comes from the file.
    const size_t kept = first_.size() - size_t(offset);
    std::memcpy(buffer, first_.data() + offset, kept);
    return inner_.read(first_.size(), static_cast<uint8_t*>(buffer) + kept, n - kept);
  }
  if (!inner_.read(offset, buffer, n)) return false;
  if (offset == 0 && first_.empty() && n <= kKept) {
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    first_.assign(bytes, bytes + n);
  }
  return true;
}

const uint8_t* FirstBlockCache::held(uint64_t offset, size_t n) {
  if (offset <= first_.size() && n <= first_.size() - offset) return first_.data() + offset;
  return nullptr;
}

namespace {

bool inside(const std::vector<uint8_t>& bytes, uint64_t start, uint64_t offset, size_t n) {
  return offset >= start && offset - start <= bytes.size() && n <= bytes.size() - (offset - start);
}

}  // namespace

bool ReadAhead::read(uint64_t offset, void* buffer, size_t n) {
  if (inside(first_, 0, offset, n)) {
    std::memcpy(buffer, first_.data() + offset, n);
    return true;
  }
  if (!window_.empty() && inside(window_, windowStart_, offset, n)) {
    std::memcpy(buffer, window_.data() + (offset - windowStart_), n);
    return true;
  }
  if (n > kWindow || offset >= limit_ || limit_ - offset < n) return inner_.read(offset, buffer, n);
  window_.resize(size_t(std::min<uint64_t>(kWindow, limit_ - offset)));
  if (!inner_.read(offset, window_.data(), window_.size())) {
    window_.clear();
    return false;
  }
  windowStart_ = offset;
  std::memcpy(buffer, window_.data(), n);
  return true;
}

bool ReadAhead::write(uint64_t, const void*, size_t) { return fail(MP4_REASON_READ_ONLY); }
bool ReadAhead::barrier() { return fail(MP4_REASON_READ_ONLY); }
bool ReadAhead::truncate(uint64_t) { return fail(MP4_REASON_READ_ONLY); }

bool lockFile(int fd, bool exclusive) {
  struct flock lock {};
  lock.l_type = exclusive ? F_WRLCK : F_RDLCK;
  lock.l_whence = SEEK_SET;  // l_start 0, l_len 0: the whole file, however it grows
  if (::fcntl(fd, F_OFD_SETLK, &lock) == 0) return true;
  if (errno == EAGAIN || errno == EACCES) return fail(MP4_REASON_BUSY);
  if (errno == ENOLCK || errno == EOPNOTSUPP || errno == EINVAL) return true;
  return failWithErrno();
}

bool readAllAt(int fd, uint64_t offset, void* buffer, size_t n, MP4Reason atEnd) {
  auto* p = static_cast<char*>(buffer);
  while (n > 0) {
    const ssize_t got = ::pread(fd, p, n, off_t(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return failWithErrno();
    if (got == 0) return fail(atEnd);
    p += got;
    n -= size_t(got);
    offset += uint64_t(got);
  }
  return true;
}

bool writeAllAt(int fd, uint64_t offset, const void* buffer, size_t n) {
  auto* p = static_cast<const char*>(buffer);
  while (n > 0) {
    const ssize_t put = ::pwrite(fd, p, n, off_t(offset));
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return failWithErrno();
    if (put == 0) return fail(MP4_REASON_IO_ERROR);
    p += put;
    n -= size_t(put);
    offset += uint64_t(put);
  }
  return true;
}

std::unique_ptr<FileIO> openPosixFile(const std::string& path, bool writable) {
  const int fd =
      ::open(path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    failWithErrno();
    return nullptr;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    failWithErrno();
    ::close(fd);
    return nullptr;
  }
  if (!S_ISREG(st.st_mode)) {
    setReason(MP4_REASON_NOT_REGULAR);
    ::close(fd);
    return nullptr;
  }
  // Plain blocking I/O from here on for a descriptor that writes (on a regular file the
  // flag changes nothing but leases); a read one keeps it, as its preads do not heed it,
  // and saves a call per file. The descriptor was opened with no other flag F_SETFL
  // sets, so none is read first.
  if (writable && ::fcntl(fd, F_SETFL, 0) != 0) {
    failWithErrno();
    ::close(fd);
    return nullptr;
  }
  if (writable && !lockFile(fd, true)) {
    ::close(fd);
    return nullptr;
  }
  // Until the object holds it, the descriptor (and its lock) is closed by hand.
  try {
    return std::make_unique<PosixFile>(fd, path, st);
  } catch (...) {
    ::close(fd);
    throw;
  }
}

}  // namespace quorvane::container
