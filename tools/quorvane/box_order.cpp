/*
 * Walks a file's top-level boxes with positioned reads, jumping from header to header by each
 * box's size, until a moov or mdat type settles the answer.
 */
#include "box_order.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace quorvane::tool {

namespace {

// Headers read before giving up; real files have a handful of top-level boxes.
constexpr int kMaxBoxes = 100000;

std::uint64_t bigEndian(const unsigned char* bytes, int count) {
  std::uint64_t value = 0;
  for (int i = 0; i < count; ++i) value = value << 8 | bytes[i];
  return value;
}

struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

std::optional<bool> startsWithMetadata(const std::string& path) {
  Descriptor file;
  // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer; the S_ISREG test then
  // turns it away.
  file.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (file.fd < 0) return std::nullopt;
  struct stat info {};
  if (::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  const std::uint64_t end = static_cast<std::uint64_t>(info.st_size);

  std::uint64_t offset = 0;
  for (int box = 0; box < kMaxBoxes && end - offset >= 8; ++box) {
    unsigned char header[16];
    // Sixteen bytes take in a 64-bit size; a box starting in the last 8 to 15 bytes has room only
    // for the short header.
    const std::size_t wanted = end - offset >= 16 ? 16 : 8;
    if (::pread(file.fd, header, wanted, static_cast<off_t>(offset)) !=
        static_cast<ssize_t>(wanted)) {
      return std::nullopt;
    }
    // The type is tested before the size, so a moov or mdat of size 0 still gives an answer.
    if (std::memcmp(header + 4, "moov", 4) == 0) return true;
    if (std::memcmp(header + 4, "mdat", 4) == 0) return false;
    std::uint64_t size = bigEndian(header, 4);
    if (size == 1) {
      if (wanted < 16) return std::nullopt;
      size = bigEndian(header + 8, 8);
      if (size < 16) return std::nullopt;
    } else if (size == 0) {
      return std::nullopt;  // the last box runs to the end, and it is neither
    } else if (size < 8) {
      return std::nullopt;
    }
    // Comparing with what is left, not offset + size, avoids wrapping on a huge 64-bit size and
    // keeps offset <= end, which the loop's subtraction needs.
    if (size > end - offset) return std::nullopt;
    offset += size;
  }
  return std::nullopt;
}

}  // namespace quorvane::tool
