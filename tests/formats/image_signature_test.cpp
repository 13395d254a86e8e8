// Which format image bytes are, by their first bytes: the one table the engine's cover
// type codes and the platform's decoders both follow, near misses included.
#include "formats/image_signature.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "container/cover_codec.h"

namespace quorvane::formats {
namespace {

using S = ImageSignature;

struct Case {
  std::string bytes;
  ImageSignature signature;
  uint32_t coverTypeCode;  // what a covr data atom of type 0 holding them reads as
};

const Case kCases[] = {
    {"\x89PNG\r\n\x1a\n", S::PNG, 14},
    {"\x89PNG\r\n\x1a", S::None, 0},
    {"\x89PNG\n\n\x1a\n", S::None, 0},  // a PNG sent through a text-mode transfer
    {"\xFF\xD8\xFF", S::JPEG, 13},
    {"\xFF\xD8\xFF\xE1....Exif", S::JPEG, 13},
    {"\xFF\xD8", S::None, 0},  // start of image and nothing after
    {std::string("\xFF\xD8\x00\x10", 4), S::None, 0},
    {"GIF87a", S::GIF, 12},
    {"GIF89a\x01\x00", S::GIF, 12},
    {"GIF88a", S::None, 0},
    {"GIF89", S::None, 0},
    {"BM", S::BMP, 27},
    {"B", S::None, 0},
    {std::string("II*\0", 4), S::TIFF, 0},
    {std::string("MM\0*", 4), S::TIFF, 0},
    {std::string("II+\0", 4), S::TIFF, 0},
    {std::string("MM\0+", 4), S::TIFF, 0},
    {std::string("MM*\0", 4), S::None, 0},  // byte order and magic disagree
    {"II*", S::None, 0},
    {std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), S::WebP, 0},
    {std::string("RIFF\x10\0\0\0WAVE", 12), S::None, 0},
    {std::string("RIFF\x10\0\0\0WEB", 11), S::None, 0},
    {std::string("\0\0\0\x18"
                 "ftypheic",
                 12),
     S::ISOBMFF, 0},
    {"ftypavif", S::None, 0},  // the box's size comes first
    {std::string("\0\0\0\x0cjP  \r\n\x87\n", 12), S::JPEG2000, 0},
    {std::string("\0\0\0\x0cjP  \r\n\x87\x0b", 12), S::None, 0},
    {"\xFF\x4F\xFF\x51", S::JPEG2000, 0},
    {"\xFF\x4F\xFF", S::None, 0},
    {"", S::None, 0},
    {std::string(16, '\0'), S::None, 0},
};

TEST(ImageSignature, FirstBytesDecideTheFormatAndTheCoverTypeCode) {
  for (const Case& c : kCases) {
    const std::vector<uint8_t> bytes(c.bytes.begin(), c.bytes.end());
    EXPECT_EQ(imageSignature(bytes), c.signature) << c.bytes;
    EXPECT_EQ(container::sniffCoverTypeCode(bytes), c.coverTypeCode) << c.bytes;
  }
}

}  // namespace
}  // namespace quorvane::formats
