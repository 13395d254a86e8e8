/*
 * Turns a BMP file into RGBA rows stored from the top down. readHeader reduces either header
 * layout to one Header, supported narrows that to the depth and compression pairs the pixel loop
 * handles, and readBMPHeader adds the size budget and the check that the pixel array fits.
 * decodeBMP keeps nothing from that earlier call: it parses the file again, insists on the size it
 * is given, since the output is laid out by it, and repeats the bounds check before it reads a
 * pixel.
 */
#include <array>
#include <bit>
#include <optional>

#include "formats/byte_order.h"
#include "platform/bitmap_decoders.h"

namespace quorvane {
namespace {

// Uncompressed Windows and OS/2 bitmaps: 8-bit palette, 24-bit BGR and 32-bit
// BGRX or bit fields, rows bottom-up or top-down. The whole pixel array must be
// in the file, which also bounds what is allocated by the file's size.

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::uint32_t kCoreHeaderSize = 12;  // OS/2 1.x: 16-bit sizes, 3-byte palette
constexpr std::uint32_t kInfoHeaderSize = 40;
constexpr std::uint32_t kCompressionNone = 0;
constexpr std::uint32_t kCompressionBitFields = 3;
constexpr std::uint32_t kCompressionAlphaBitFields = 6;
constexpr std::uint32_t kMaxPaletteEntries = 256;

using formats::le16;
using formats::le32;

// One channel of a bit-field pixel, scaled to 8 bits.
struct ChannelMask {
  std::uint32_t mask = 0;
  int shift = 0;
  std::uint32_t maximum = 0;  // largest value of the field

  static std::optional<ChannelMask> from(std::uint32_t mask) {
    ChannelMask channel;
    channel.mask = mask;
    if (mask == 0) return channel;
    channel.shift = std::countr_zero(mask);
    channel.maximum = mask >> channel.shift;
    // A contiguous field shifted down has the form 2^n - 1, which shares no bit with its
    // successor. Mask 0x7E0 gives shift 5 and maximum 63, and 63 & 64 is 0; mask 0x5 gives 5 & 6 =
    // 4 and is refused.
    if ((channel.maximum & (channel.maximum + 1)) != 0) return std::nullopt;  // not contiguous
    return channel;
  }

  std::uint8_t apply(std::uint32_t pixel, std::uint8_t whenAbsent) const {
    if (mask == 0) return whenAbsent;
    const std::uint64_t value = (pixel & mask) >> shift;
    // Adding half the maximum rounds to nearest: 31 in a 6-bit field gives (7905 + 31) / 63 = 125,
    // and 63 gives exactly 255. The product needs 64 bits because a field may be up to 32 bits
    // wide. The divisor is not zero, as a zero mask has already returned.
    return static_cast<std::uint8_t>((value * 255 + maximum / 2) / maximum);
  }
};

// Both header layouts in one shape; the offsets count from the start of the file.
struct Header {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool topDown = false;
  std::uint16_t bitsPerPixel = 0;
  std::uint32_t compression = kCompressionNone;
  std::uint32_t paletteEntries = 0;
  std::size_t paletteOffset = 0;
  std::size_t paletteEntrySize = 4;
  // A mask left at zero means that the channel is absent.
  std::array<std::uint32_t, 4> masks{};  // red, green, blue, alpha
  std::size_t pixelOffset = 0;
};

std::optional<Header> readHeader(ImageBytes file) {
  // The four bytes after the file header hold the size of the next header, so they must be there
  // before it is read; this also keeps the subtraction below from wrapping.
  if (file.size() < kFileHeaderSize + 4) return std::nullopt;
  Header header;
  header.pixelOffset = le32(file, 10);
  const std::uint32_t dibSize = le32(file, kFileHeaderSize);
  if (dibSize != kCoreHeaderSize && dibSize < kInfoHeaderSize) return std::nullopt;
  if (dibSize > file.size() - kFileHeaderSize) return std::nullopt;
  const std::size_t dib = kFileHeaderSize;
  std::size_t afterHeader = dib + dibSize;

  // This layout has unsigned sizes and no palette count, so rows are bottom-up and an 8-bit file
  // has 256 entries. A zero size gets through here and is refused by withinImageLimits in
  // readBMPHeader.
  if (dibSize == kCoreHeaderSize) {
    header.width = le16(file, dib + 4);
    header.height = le16(file, dib + 6);
    header.bitsPerPixel = le16(file, dib + 10);
    header.paletteEntrySize = 3;
    if (header.bitsPerPixel == 8) header.paletteEntries = kMaxPaletteEntries;
  } else {
    const auto width = static_cast<std::int32_t>(le32(file, dib + 4));
    const auto height = static_cast<std::int32_t>(le32(file, dib + 8));
    // A negative height marks top-down rows. INT32_MIN is refused because its negation does not
    // fit in 32 bits.
    if (width <= 0 || height == 0 || height == INT32_MIN) return std::nullopt;
    header.width = static_cast<std::uint32_t>(width);
    header.topDown = height < 0;
    header.height = static_cast<std::uint32_t>(height < 0 ? -height : height);
    header.bitsPerPixel = le16(file, dib + 14);
    header.compression = le32(file, dib + 16);
    if (header.bitsPerPixel == 8) {
      const std::uint32_t used = le32(file, dib + 32);
      if (used > kMaxPaletteEntries) return std::nullopt;
      // A stored count of zero stands for the full 256 entries.
      header.paletteEntries = used != 0 ? used : kMaxPaletteEntries;
    }
    const bool bitFields = header.compression == kCompressionBitFields ||
                           header.compression == kCompressionAlphaBitFields;
    if (bitFields) {
      // Masks sit in the larger headers, or just after the basic one.
      const std::size_t maskCount = header.compression == kCompressionAlphaBitFields ? 4 : 3;
      const std::size_t masksAt = dib + kInfoHeaderSize;
      // Masks that follow a 40-byte header push the palette offset along; in a larger header they
      // are already counted in dibSize.
      if (dibSize == kInfoHeaderSize) afterHeader += maskCount * 4;
      if (afterHeader > file.size()) return std::nullopt;
      // A larger header holds as many masks as fit after its first 40 bytes: 52 bytes give three
      // and leave alpha at zero, 56 give four, and the loop stops at four however long the header
      // is.
      const std::size_t available = dibSize == kInfoHeaderSize ? maskCount : (dibSize - 40) / 4;
      for (std::size_t i = 0; i < std::min<std::size_t>(available, 4); ++i)
        header.masks[i] = le32(file, masksAt + 4 * i);
    }
  }
  header.paletteOffset = afterHeader;
  return header;
}

// The pixel loop treats every depth other than 8 and 24 as 32-bit, so a new depth needs a branch
// there before it is let through here.
bool supported(const Header& header) {
  switch (header.bitsPerPixel) {
    case 8:
    case 24:
      return header.compression == kCompressionNone;
    case 32:
      return header.compression == kCompressionNone ||
             header.compression == kCompressionBitFields ||
             header.compression == kCompressionAlphaBitFields;
    default:
      return false;
  }
}

}  // namespace

std::optional<ImageHeader> readBMPHeader(ImageBytes file) {
  const std::optional<Header> header = readHeader(file);
  if (!header || !supported(*header) || !withinImageLimits(header->width, header->height))
    return std::nullopt;
  // Rows are padded to a multiple of four bytes: 5 pixels of 24 bits make 120 bits, and (120 + 31)
  // / 32 * 4 gives 16 bytes for 15 bytes of data.
  const std::uint64_t stride = (std::uint64_t{header->width} * header->bitsPerPixel + 31) / 32 * 4;
  // The offset is tested first so that the subtraction cannot wrap.
  if (header->pixelOffset > file.size() ||
      stride * header->height > file.size() - header->pixelOffset)
    return std::nullopt;
  // decoderBytes stays 0, as decodeBMP needs only small fixed tables beside the output.
  return ImageHeader{ImageFormat::BMP, header->width, header->height};
}

bool decodeBMP(ImageBytes file, const ImageHeader& size, std::uint8_t* pixels) {
  const std::optional<Header> header = readHeader(file);
  if (!header || !supported(*header) || header->width != size.width ||
      header->height != size.height)
    return false;

  const std::uint64_t stride = (std::uint64_t{header->width} * header->bitsPerPixel + 31) / 32 * 4;
  if (header->pixelOffset > file.size() ||
      stride * header->height > file.size() - header->pixelOffset)
    return false;

  // The table covers every value of a byte, so a pixel index beyond the file's palette stays
  // within bounds.
  std::array<std::array<std::uint8_t, 3>, kMaxPaletteEntries> palette{};  // unset entries black
  if (header->bitsPerPixel == 8) {
    const std::uint64_t paletteEnd =
        header->paletteOffset + std::uint64_t{header->paletteEntries} * header->paletteEntrySize;
    if (paletteEnd > file.size()) return false;
    for (std::uint32_t i = 0; i < header->paletteEntries; ++i) {
      const std::size_t at = header->paletteOffset + i * header->paletteEntrySize;
      // Entries are stored blue first; the fourth byte of a 4-byte entry is ignored.
      palette[i] = {file[at + 2], file[at + 1], file[at]};
    }
  }

  std::array<ChannelMask, 4> channels{};
  const bool bitFields = header->bitsPerPixel == 32 && header->compression != kCompressionNone;
  if (bitFields) {
    // All four masks are checked before the first pixel is written.
    for (std::size_t i = 0; i < 4; ++i) {
      const auto channel = ChannelMask::from(header->masks[i]);
      if (!channel) return false;
      channels[i] = *channel;
    }
  }

  for (std::uint32_t y = 0; y < header->height; ++y) {
    // Output runs from the top, so a bottom-up file is read from its last row: with height 3,
    // output row 0 comes from stored row 2.
    const std::uint32_t sourceRow = header->topDown ? y : header->height - 1 - y;
    const std::size_t row = header->pixelOffset + sourceRow * stride;
    std::uint8_t* out = pixels + std::size_t{y} * header->width * 4;
    for (std::uint32_t x = 0; x < header->width; ++x, out += 4) {
      switch (header->bitsPerPixel) {
        case 8: {
          const auto& colour = palette[file[row + x]];
          out[0] = colour[0];
          out[1] = colour[1];
          out[2] = colour[2];
          out[3] = 255;
          break;
        }
        case 24: {
          const std::size_t at = row + std::size_t{x} * 3;
          out[0] = file[at + 2];
          out[1] = file[at + 1];
          out[2] = file[at];
          out[3] = 255;
          break;
        }
        default: {
          const std::size_t at = row + std::size_t{x} * 4;
          if (bitFields) {
            const std::uint32_t pixel = le32(file, at);
            // A colour without a mask becomes 0, while a missing alpha mask makes the pixel
            // opaque.
            for (std::size_t c = 0; c < 3; ++c) out[c] = channels[c].apply(pixel, 0);
            out[3] = channels[3].apply(pixel, 255);
          } else {  // BGRX: the fourth byte is not alpha
            out[0] = file[at + 2];
            out[1] = file[at + 1];
            out[2] = file[at];
            out[3] = 255;
          }
        }
      }
    }
  }
  return true;
}

}  // namespace quorvane
