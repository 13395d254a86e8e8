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

// What to store of an image whose format has no type code of its own (TIFF, WebP,
// HEIF, AVIF, JPEG 2000), which is stored with type 0: players may not show it.
enum class CoverConversion { None, Jpeg, Png };

// The cover an image file holds, with the type code of its format where the item
// has one: its bytes as they are, or with `conversion`, an image of type 0 encoded
// as JPEG or PNG (the file is only read). Absent with the reason in `error` when the
// file cannot be read or does not decode whole (cut short, corrupt). `note`, when
// given, says what was done with an image of type 0; it stays empty otherwise.
std::optional<Cover> readCoverFile(const std::string& path, std::string& error,
                                   CoverConversion conversion = CoverConversion::None,
                                   std::string* note = nullptr);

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
