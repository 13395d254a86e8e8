#include "cover_info.h"

#include <cstring>

#include "quorvane/mp4.h"

namespace quorvane::tool {

std::string coverFormat(const MP4TagArtwork& entry) {
  const auto* b = static_cast<const unsigned char*>(entry.data);
  const std::uint32_t n = entry.data ? entry.size : 0;
  if (n >= 8 && std::memcmp(b, "\x89PNG\r\n\x1a\n", 8) == 0) return "PNG";
  if (n >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return "JPEG";
  if (n >= 6 && (std::memcmp(b, "GIF87a", 6) == 0 || std::memcmp(b, "GIF89a", 6) == 0)) {
    return "GIF";
  }
  if (n >= 2 && b[0] == 'B' && b[1] == 'M') return "BMP";
  switch (entry.type) {
    case MP4_ART_PNG:
      return "PNG";
    case MP4_ART_JPEG:
      return "JPEG";
    case MP4_ART_GIF:
      return "GIF";
    case MP4_ART_BMP:
      return "BMP";
    default:
      return "unknown";
  }
}


std::string coverExtension(const std::string& format) {
  if (format == "PNG") return "png";
  if (format == "JPEG") return "jpg";
  if (format == "GIF") return "gif";
  if (format == "BMP") return "bmp";
  return "bin";
}

CoverInfo describeCover(const Image& image, const std::string& path) {
  CoverInfo cover;
  const auto reps = image.representations();
  if (!reps.empty()) {
    cover.width = reps.front()->width();
    cover.height = reps.front()->height();
    cover.format = imageFormatName(reps.front()->sourceFormat());
  } else {
    const ImageSize size = image.size();
    cover.width = static_cast<std::uint32_t>(size.width);
    cover.height = static_cast<std::uint32_t>(size.height);
    cover.format = "unknown";
  }

  if (path.empty()) return cover;
  MP4FileHandle file = MP4Read(path.c_str());
  if (file == MP4_INVALID_FILE_HANDLE) return cover;
  const MP4Tags* tags = MP4TagsAlloc();
  if (tags && MP4TagsFetch(tags, file) && tags->artwork && tags->artworkCount > 0) {
    if (reps.empty()) cover.format = coverFormat(tags->artwork[0]);
    cover.bytes = tags->artwork[0].size;
  }
  if (tags) MP4TagsFree(tags);
  MP4Close(file, 0);
  return cover;
}

std::string coverText(const CoverInfo& cover) {
  std::string text =
      cover.format + " " + std::to_string(cover.width) + "x" + std::to_string(cover.height);
  if (cover.bytes) {
    const std::uint64_t bytes = *cover.bytes;
    if (bytes < 1024) {
      text += ", " + std::to_string(bytes) + " bytes";
    } else if (bytes < 1024 * 1024) {
      text += ", " + std::to_string((bytes + 512) / 1024) + " KB";
    } else {
      const std::uint64_t tenths = (bytes * 10 + 512 * 1024) / (1024 * 1024);
      text += ", " + std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " MB";
    }
  }
  return text;
}

}  // namespace quorvane::tool
