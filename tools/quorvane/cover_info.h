// What is shown of a cover: its format, its size in pixels (read from the image's
// header, nothing decoded) and in bytes, and a digest of its bytes.
#ifndef QUORVANE_TOOL_COVER_INFO_H
#define QUORVANE_TOOL_COVER_INFO_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quorvane/edit.h"

namespace quorvane::tool {

struct CoverInfo {
  std::string format;  // "PNG", "JPEG", "GIF", "BMP" or "unknown"
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint64_t bytes = 0;
};

// "PNG", "JPEG", "GIF", "BMP" or "unknown".
std::string coverFormatName(CoverFormat format);

// The format the bytes start with (magic numbers), Unknown when none.
CoverFormat sniffCoverFormat(const std::vector<std::uint8_t>& bytes);

// The file name extension for a format: "png", "jpg", "gif", "bmp", or "bin".
std::string coverExtension(CoverFormat format);

CoverInfo describeCover(const Cover& cover);

// "JPEG 300x300, 21 KB"; a header that gives no size leaves it out.
std::string coverText(const CoverInfo& cover);

// The cover an image file holds, its bytes as they are; absent with the reason in
// `error` when the file cannot be read or is no PNG, JPEG, GIF or BMP image.
std::optional<Cover> readCoverFile(const std::string& path, std::string& error);

}  // namespace quorvane::tool

#endif
