#include "container/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace quorvane::container {
namespace {

class PosixFile final : public FileIO {
 public:
  explicit PosixFile(int fd) : fd_(fd) {}
  ~PosixFile() override { ::close(fd_); }
  PosixFile(const PosixFile&) = delete;
  PosixFile& operator=(const PosixFile&) = delete;

  bool read(uint64_t offset, void* buffer, size_t n) override {
    auto* p = static_cast<char*>(buffer);
    while (n > 0) {
      const ssize_t got = ::pread(fd_, p, n, off_t(offset));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      p += got;
      n -= size_t(got);
      offset += uint64_t(got);
    }
    return true;
  }

  bool write(uint64_t offset, const void* buffer, size_t n) override {
    auto* p = static_cast<const char*>(buffer);
    while (n > 0) {
      const ssize_t put = ::pwrite(fd_, p, n, off_t(offset));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) return false;
      p += put;
      n -= size_t(put);
      offset += uint64_t(put);
    }
    return true;
  }

  bool barrier() override {
    while (::fdatasync(fd_) != 0) {
      if (errno != EINTR) return false;
    }
    return true;
  }

  bool truncate(uint64_t size) override { return ::ftruncate(fd_, off_t(size)) == 0; }

  std::optional<uint64_t> size() override {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return std::nullopt;
    return uint64_t(st.st_size);
  }

 private:
  int fd_;
};

}  // namespace

std::unique_ptr<FileIO> openPosixFile(const std::string& path, bool writable) {
  const int fd = ::open(path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<PosixFile>(fd);
}

}  // namespace quorvane::container
