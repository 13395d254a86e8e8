#include <algorithm>
#include <array>

#include "platform/bitmap_decoders.h"
#include "quorvane/image.h"

namespace quorvane {
namespace {

template <std::size_t N>
bool startsWith(ImageBytes file, const std::array<std::uint8_t, N>& magic) {
  return file.size() >= N && std::equal(magic.begin(), magic.end(), file.begin());
}

constexpr std::array<std::uint8_t, 8> kPNGMagic = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr std::array<std::uint8_t, 3> kJPEGMagic = {0xFF, 0xD8, 0xFF};
constexpr std::array<std::uint8_t, 6> kGIF87Magic = {'G', 'I', 'F', '8', '7', 'a'};
constexpr std::array<std::uint8_t, 6> kGIF89Magic = {'G', 'I', 'F', '8', '9', 'a'};
constexpr std::array<std::uint8_t, 2> kBMPMagic = {'B', 'M'};

}  // namespace

// The format is told by the file's first bytes, never by what it claims to be.
BitmapRepRef decodeBitmap(const void* bytes, std::size_t length) {
  if (bytes == nullptr || length == 0) return nullptr;
  const ImageBytes file(static_cast<const std::uint8_t*>(bytes), length);
  if (startsWith(file, kPNGMagic)) return decodePNG(file);
  if (startsWith(file, kJPEGMagic)) return decodeJPEG(file);
  if (startsWith(file, kGIF87Magic) || startsWith(file, kGIF89Magic)) return decodeGIF(file);
  if (startsWith(file, kBMPMagic)) return decodeBMP(file);
  return nullptr;
}

}  // namespace quorvane
