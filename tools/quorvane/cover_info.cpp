#include "cover_info.h"

#include <cstring>

#include "file_bytes.h"

namespace quorvane::tool {

namespace {

// Larger than any cover a tag holds in practice; keeps a wrong argument from filling
// memory.
constexpr std::size_t kMaxImageFileBytes = 256u * 1024 * 1024;

std::uint32_t bigEndian(const std::uint8_t* p, int n) {
  std::uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

std::uint32_t littleEndian(const std::uint8_t* p, int n) {
  std::uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// The frame header (SOFn) of a JPEG: markers are walked by their lengths, within the
// bytes.
bool jpegSize(const std::vector<std::uint8_t>& b, std::uint32_t& width, std::uint32_t& height) {
  std::size_t at = 2;
  while (at + 4 <= b.size()) {
    if (b[at] != 0xFF) return false;
    const std::uint8_t marker = b[at + 1];
    if (marker == 0xFF) {
      ++at;
      continue;
    }
    if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      at += 2;
      continue;
    }
    const std::size_t length = bigEndian(&b[at + 2], 2);
    const bool frame =
        marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      if (length < 7 || at + 9 > b.size()) return false;
      height = bigEndian(&b[at + 5], 2);
      width = bigEndian(&b[at + 7], 2);
      return true;
    }
    if (length < 2) return false;
    at += 2 + length;
  }
  return false;
}

void readSize(CoverFormat format, const std::vector<std::uint8_t>& b, CoverInfo& info) {
  switch (format) {
    case CoverFormat::Png:
      if (b.size() >= 24 && std::memcmp(&b[12], "IHDR", 4) == 0) {
        info.width = bigEndian(&b[16], 4);
        info.height = bigEndian(&b[20], 4);
      }
      break;
    case CoverFormat::Gif:
      if (b.size() >= 10) {
        info.width = littleEndian(&b[6], 2);
        info.height = littleEndian(&b[8], 2);
      }
      break;
    case CoverFormat::Bmp:
      if (b.size() >= 26) {
        info.width = littleEndian(&b[18], 4);
        const auto h = static_cast<std::int32_t>(littleEndian(&b[22], 4));
        info.height = h < 0 ? std::uint32_t(0) - std::uint32_t(h) : std::uint32_t(h);
      }
      break;
    case CoverFormat::Jpeg:
      if (!jpegSize(b, info.width, info.height)) info.width = info.height = 0;
      break;
    case CoverFormat::Unknown:
      break;
  }
}

}  // namespace

std::string coverFormatName(CoverFormat format) {
  switch (format) {
    case CoverFormat::Png:
      return "PNG";
    case CoverFormat::Jpeg:
      return "JPEG";
    case CoverFormat::Gif:
      return "GIF";
    case CoverFormat::Bmp:
      return "BMP";
    case CoverFormat::Unknown:
      break;
  }
  return "unknown";
}

CoverFormat sniffCoverFormat(const std::vector<std::uint8_t>& b) {
  const std::size_t n = b.size();
  if (n >= 8 && std::memcmp(b.data(), "\x89PNG\r\n\x1a\n", 8) == 0) return CoverFormat::Png;
  if (n >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return CoverFormat::Jpeg;
  if (n >= 6 &&
      (std::memcmp(b.data(), "GIF87a", 6) == 0 || std::memcmp(b.data(), "GIF89a", 6) == 0)) {
    return CoverFormat::Gif;
  }
  if (n >= 2 && b[0] == 'B' && b[1] == 'M') return CoverFormat::Bmp;
  return CoverFormat::Unknown;
}

std::string coverExtension(CoverFormat format) {
  switch (format) {
    case CoverFormat::Png:
      return "png";
    case CoverFormat::Jpeg:
      return "jpg";
    case CoverFormat::Gif:
      return "gif";
    case CoverFormat::Bmp:
      return "bmp";
    case CoverFormat::Unknown:
      break;
  }
  return "bin";
}

CoverInfo describeCover(const Cover& cover) {
  CoverInfo info;
  // The bytes say what they are when the type code does not.
  CoverFormat format = cover.format;
  if (format == CoverFormat::Unknown) format = sniffCoverFormat(cover.bytes);
  info.format = coverFormatName(format);
  info.bytes = cover.bytes.size();
  readSize(format, cover.bytes, info);
  return info;
}

std::string coverText(const CoverInfo& cover) {
  std::string text = cover.format;
  if (cover.width > 0 && cover.height > 0) {
    text += " " + std::to_string(cover.width) + "x" + std::to_string(cover.height);
  }
  const std::uint64_t bytes = cover.bytes;
  if (bytes < 1024) {
    text += ", " + std::to_string(bytes) + " bytes";
  } else if (bytes < 1024 * 1024) {
    text += ", " + std::to_string((bytes + 512) / 1024) + " KB";
  } else {
    const std::uint64_t tenths = (bytes * 10 + 512 * 1024) / (1024 * 1024);
    text += ", " + std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " MB";
  }
  return text;
}

std::optional<Cover> readCoverFile(const std::string& path, std::string& error) {
  Cover cover;
  if (!readFileBytes(path, kMaxImageFileBytes, cover.bytes, error)) return std::nullopt;
  cover.format = sniffCoverFormat(cover.bytes);
  if (cover.format == CoverFormat::Unknown) {
    error = "not a PNG, JPEG, GIF or BMP image";
    return std::nullopt;
  }
  return cover;
}

}  // namespace quorvane::tool
