// What is shown of a cover: its format and size in pixels (read from the image's
// header, nothing decoded) and its size in bytes.
#ifndef QUORVANE_TOOL_COVER_INFO_H
#define QUORVANE_TOOL_COVER_INFO_H

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quorvane/edit.h"

namespace quorvane::tool {

struct CoverInfo {
  std::string format;  // as imageFormatName gives it, or "unknown"
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint64_t bytes = 0;
};

// The file name extension for a format name of CoverInfo: "png", "jpg", "webp", ...,
// or "bin".
std::string coverExtension(const std::string& format);

// The file name extensions coverExtension gives.
const std::vector<std::string>& coverExtensions();

// Every format name CoverInfo may hold.
const std::vector<std::string>& coverFormatNames();

CoverInfo describeCover(const Cover& cover);

// "1 byte", "552 bytes".
std::string byteCount(std::uint64_t bytes);

// "JPEG 300x300, 21 KB"; a header that gives no size leaves it out.
std::string coverText(const CoverInfo& cover);

// The cover an image file holds, its bytes as they are, with the type code of its
// format where the item has one; absent with the reason in `error` when the file
// cannot be read or its decoder reports an error.
std::optional<Cover> readCoverFile(const std::string& path, std::string& error);

// The image files of one run: a file named many times (by any path) is read and
// checked once, and its cover shared.
class ImageFiles {
 public:
  std::shared_ptr<const Cover> read(const std::string& path, std::string& error);

 private:
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::shared_ptr<const Cover>> byFile_;
};

}  // namespace quorvane::tool

#endif
