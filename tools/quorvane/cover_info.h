// What is shown of cover art: the stored file's format and size and the
// picture's dimensions.
#ifndef QUORVANE_TOOL_COVER_INFO_H
#define QUORVANE_TOOL_COVER_INFO_H

#include <cstdint>
#include <optional>
#include <string>

#include "quorvane/image.h"
#include "quorvane/mp4.h"

namespace quorvane::tool {

struct CoverInfo {
  std::string format;  // "PNG", "JPEG", "GIF", "BMP" or "unknown"
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::optional<std::uint64_t> bytes;  // size of the stored image file
};

// The format of a stored cover, from its bytes as the decoder recognises them
// (the entry's type code is a hint that writers do not always set): "PNG",
// "JPEG", "GIF", "BMP" or "unknown".
std::string coverFormat(const MP4TagArtwork& entry);

// The file name extension for a format: "png", "jpg", "gif", "bmp", or "bin"
// for an unknown one.
std::string coverExtension(const std::string& format);

// The record's image holds pixels only, so the stored format and byte count
// come from the file's first cover entry, the one the record reads.
CoverInfo describeCover(const Image& image, const std::string& path);

// "PNG 1500x1500, 312 KB"
std::string coverText(const CoverInfo& cover);

}  // namespace quorvane::tool

#endif
