// The file a fuzz target works on: one per process, rewritten with each input and
// removed at exit.
#ifndef QUORVANE_FUZZ_SCRATCH_FILE_H
#define QUORVANE_FUZZ_SCRATCH_FILE_H

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace quorvane::fuzz {

inline std::string& scratch() {
  static std::string path;
  return path;
}

inline void removeScratch() { unlink(scratch().c_str()); }

// Made on first use under /tmp, named after `target`.
inline const std::string& scratchPath(const char* target) {
  if (scratch().empty()) {
    std::string path = std::string("/tmp/") + target + "-XXXXXX";
    const int fd = mkstemp(path.data());
    if (fd < 0) std::abort();
    close(fd);
    scratch() = path;
    std::atexit(removeScratch);
  }
  return scratch();
}

inline bool writeFile(const std::string& path, const uint8_t* data, size_t size) {
  const int fd = open(path.c_str(), O_WRONLY | O_TRUNC);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < size) {
    const ssize_t n = write(fd, data + done, size - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  close(fd);
  return done == size;
}

inline std::vector<uint8_t> readFile(const std::string& path) {
  std::vector<uint8_t> out;
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return out;
  uint8_t buffer[65536];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) out.insert(out.end(), buffer, buffer + n);
  close(fd);
  return out;
}

}  // namespace quorvane::fuzz

#endif  // QUORVANE_FUZZ_SCRATCH_FILE_H
