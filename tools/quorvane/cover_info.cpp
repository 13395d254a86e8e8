/*
 * Turns image files into covers for tags and describes covers already stored. One table pairs each
 * image format with its file extension, and the lists of names and extensions are built from it.
 * readCoverFile checks a file, then keeps its bytes or converts them; ImageFiles::read puts a
 * cache in front of it, so one image meant for many files is loaded once. describeCover and
 * coverText go the other way, from a cover's bytes to a short line for display.
 */
#include "cover_info.h"

#include <sys/stat.h>

#include <cstring>
#include <iterator>

#include "file_bytes.h"
#include "quorvane/image.h"

namespace quorvane::tool {

namespace {

// Larger than any cover a tag holds in practice; keeps a wrong argument from filling
// memory.
constexpr std::size_t kMaxImageFileBytes = 256u * 1024 * 1024;

struct FormatExtension {
  ImageFormat format;
  const char* extension;
};

// Every image format, in its order.
constexpr FormatExtension kExtensions[] = {
    {ImageFormat::PNG, "png"},   {ImageFormat::JPEG, "jpg"},  {ImageFormat::GIF, "gif"},
    {ImageFormat::BMP, "bmp"},   {ImageFormat::TIFF, "tif"},  {ImageFormat::WebP, "webp"},
    {ImageFormat::HEIF, "heic"}, {ImageFormat::AVIF, "avif"}, {ImageFormat::JPEG2000, "jp2"},
};
// Row i must hold the format whose enum value is i, so a swapped, doubled or skipped row stops the
// build. The last test ties the table's end to JPEG2000.
constexpr bool everyFormatOnce() {
  for (std::size_t i = 0; i < std::size(kExtensions); ++i) {
    if (kExtensions[i].format != ImageFormat(i)) return false;
  }
  return kExtensions[std::size(kExtensions) - 1].format == ImageFormat::JPEG2000;
}
static_assert(everyFormatOnce(), "one extension for each image format, in the format's order");

// The type code a cover item has for an image format; Unknown (implicit) for the rest.
CoverFormat typeCodeOf(ImageFormat format) {
  // The lookup goes through the format's name, so the two enums need not share values.
  return coverFormatNamed(imageFormatName(format)).value_or(CoverFormat::Unknown);
}

}  // namespace

// Takes a name as describeCover puts it in CoverInfo. A name that is not in the table gets "bin".
std::string coverExtension(const std::string& format) {
  for (const auto& row : kExtensions) {
    if (format == imageFormatName(row.format)) return row.extension;
  }
  return "bin";
}

const std::vector<std::string>& coverExtensions() {
  static const std::vector<std::string> extensions = [] {
    std::vector<std::string> all;
    for (const auto& row : kExtensions) all.emplace_back(row.extension);
    // A second spelling of "jpg": it is in this list, but coverExtension does not return it. "bin"
    // is that function's fallback.
    all.emplace_back("jpeg");
    all.emplace_back("bin");
    return all;
  }();
  return extensions;
}

const std::vector<std::string>& coverFormatNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> all;
    for (const auto& row : kExtensions) all.emplace_back(imageFormatName(row.format));
    all.emplace_back("unknown");
    return all;
  }();
  return names;
}

CoverInfo describeCover(const Cover& cover) {
  CoverInfo info;
  info.bytes = cover.bytes.size();
  // The image's header gives the format and size; nothing is decoded here.
  const BitmapRepRef header = BitmapRep::withFileBytes(cover.bytes.data(), cover.bytes.size());
  if (header) {
    info.format = imageFormatName(header->sourceFormat());
    info.width = header->width();
    info.height = header->height();
  } else {
    // Without a readable header, the format comes from the type code stored with the cover, and no
    // width or height is set; coverText leaves the size out when either is 0.
    info.format = coverFormatName(cover.format);
  }
  return info;
}

std::string byteCount(std::uint64_t bytes) {
  return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

std::string coverText(const CoverInfo& cover) {
  std::string text = cover.format;
  if (cover.width > 0 && cover.height > 0) {
    text += " " + std::to_string(cover.width) + "x" + std::to_string(cover.height);
  }
  const std::uint64_t bytes = cover.bytes;
  if (bytes < 1024) {
    text += ", " + byteCount(bytes);
  } else if (bytes < 1024 * 1024) {
    // Adding half a unit rounds to the nearest: 1536 bytes give (1536 + 512) / 1024 = 2 KB. Just
    // under the next limit, 1048575 bytes show as 1024 KB.
    text += ", " + std::to_string((bytes + 512) / 1024) + " KB";
  } else {
    // Counts tenths of a megabyte in integers, rounded: 3000000 bytes give 29 tenths, shown as 2.9
    // MB.
    const std::uint64_t tenths = (bytes * 10 + 512 * 1024) / (1024 * 1024);
    text += ", " + std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " MB";
  }
  return text;
}

// The cache key is device and inode, so two paths to one file share one cover. Failures are not
// stored, so a later call tries the file again. When stat fails the key is meaningless, and the
// cache is neither searched nor filled.
std::shared_ptr<const Cover> ImageFiles::read(const std::string& path, std::string& error) {
  struct stat info {};
  const bool known = ::stat(path.c_str(), &info) == 0;
  const std::pair<std::uint64_t, std::uint64_t> key{info.st_dev, info.st_ino};
  if (known) {
    if (auto found = byFile_.find(key); found != byFile_.end()) return found->second;
  }
  auto cover = readCoverFile(path, error);
  if (!cover) return nullptr;
  auto shared = std::make_shared<const Cover>(std::move(*cover));
  if (known) byFile_.emplace(key, shared);
  return shared;
}

std::optional<Cover> readCoverFile(const std::string& path, std::string& error,
                                   CoverConversion conversion, std::string* note) {
  std::vector<std::uint8_t> bytes;
  if (!readFileBytes(path, kMaxImageFileBytes, bytes, error)) return std::nullopt;
  const BitmapRepRef image = BitmapRep::withFileBytes(bytes.data(), bytes.size());
  if (!image) {
    error = imageRefusal(bytes.data(), bytes.size());
    return std::nullopt;
  }
  const char* name = imageFormatName(image->sourceFormat());
  // A readable header is not enough: a file cut short can still have one, so the whole image is
  // decoded before it is accepted.
  if (!imageDecodesWhole(bytes.data(), bytes.size())) {
    error = std::string("a ") + name +
            " image that does not decode in full (its data is cut short or corrupt)";
    return std::nullopt;
  }
  Cover cover;
  cover.format = typeCodeOf(image->sourceFormat());
  // Formats with a type code of their own are stored byte for byte, whatever conversion was asked
  // for. The conversion matters only for the others.
  if (cover.format != CoverFormat::Unknown) {
    cover.bytes = std::move(bytes);
    return cover;
  }
  if (conversion == CoverConversion::None) {
    if (note) {
      *note = path + " (" + name +
              ") is stored with type 0, which players may not show (ffprobe hides it, "
              "mutagen labels it JPEG); --artwork-as jpeg or png stores it converted";
    }
    cover.bytes = std::move(bytes);
    return cover;
  }
  const bool jpeg = conversion == CoverConversion::Jpeg;
  auto converted = jpeg ? encodeJPEG(image) : encodePNG({image});
  if (!converted) {
    error = std::string("cannot convert the ") + name + " image";
    return std::nullopt;
  }
  // The type code has to match the converted bytes, not the source file's format.
  cover.format = jpeg ? CoverFormat::Jpeg : CoverFormat::Png;
  cover.bytes = std::move(*converted);
  if (note) {
    *note = path + " (" + name + ") stored converted to " + (jpeg ? "JPEG" : "PNG") +
            "; the file itself is unchanged";
  }
  return cover;
}

}  // namespace quorvane::tool
