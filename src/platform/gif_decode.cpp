#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/bitmap_decoders.h"

namespace quorvane {
namespace {

// Feeds giflib from memory.
struct Reader {
  ImageBytes file;
  std::size_t offset = 0;
};

int readFromMemory(GifFileType* gif, GifByteType* out, int wanted) {
  auto* reader = static_cast<Reader*>(gif->UserData);
  const std::size_t count =
      std::min<std::size_t>(wanted > 0 ? wanted : 0, reader->file.size() - reader->offset);
  std::memcpy(out, reader->file.data() + reader->offset, count);
  reader->offset += count;
  return static_cast<int>(count);
}

struct GifClose {
  void operator()(GifFileType* gif) const {
    int error = 0;
    DGifCloseFile(gif, &error);
  }
};
using GifFile = std::unique_ptr<GifFileType, GifClose>;

constexpr int kNoTransparency = -1;

// Skips one extension, noting the transparent index of a graphics control
// block. False when the file is broken.
bool readExtension(GifFileType* gif, int& transparentIndex) {
  int code = 0;
  GifByteType* block = nullptr;
  if (DGifGetExtension(gif, &code, &block) != GIF_OK) return false;
  if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr) {
    GraphicsControlBlock control{};
    if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK)
      transparentIndex = control.TransparentColor;
  }
  while (block != nullptr) {
    if (DGifGetExtensionNext(gif, &block) != GIF_OK) return false;
  }
  return true;
}

// Rows in the order an interlaced image stores them.
std::vector<int> rowOrder(int height, bool interlaced) {
  std::vector<int> rows;
  rows.reserve(static_cast<std::size_t>(height));
  if (!interlaced) {
    for (int y = 0; y < height; ++y) rows.push_back(y);
    return rows;
  }
  constexpr int kStart[] = {0, 4, 2, 1};
  constexpr int kStep[] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass) {
    for (int y = kStart[pass]; y < height; y += kStep[pass]) rows.push_back(y);
  }
  return rows;
}

// Draws the first image onto the logical screen, which starts transparent.
bool drawFirstImage(GifFileType* gif, int transparentIndex, const ImageHeader& header,
                    std::uint8_t* out) {
  if (DGifGetImageDesc(gif) != GIF_OK) return false;
  const GifImageDesc& desc = gif->Image;
  if (desc.Width <= 0 || desc.Height <= 0 || !withinImageLimits(desc.Width, desc.Height))
    return false;
  const ColorMapObject* colors = desc.ColorMap != nullptr ? desc.ColorMap : gif->SColorMap;
  if (colors == nullptr || colors->Colors == nullptr) return false;

  std::fill_n(out, std::size_t{header.width} * header.height * 4, std::uint8_t{0});

  std::vector<GifPixelType> line(static_cast<std::size_t>(desc.Width));
  for (const int row : rowOrder(desc.Height, desc.Interlace)) {
    if (DGifGetLine(gif, line.data(), desc.Width) != GIF_OK) return false;
    const long y = long{desc.Top} + row;
    if (y < 0 || y >= long{header.height}) continue;
    for (int column = 0; column < desc.Width; ++column) {
      const long x = long{desc.Left} + column;
      const int index = line[static_cast<std::size_t>(column)];
      if (x < 0 || x >= long{header.width} || index == transparentIndex ||
          index >= colors->ColorCount)
        continue;
      const GifColorType& c = colors->Colors[index];
      std::uint8_t* pixel = out + (static_cast<std::size_t>(y) * header.width + x) * 4;
      pixel[0] = c.Red;
      pixel[1] = c.Green;
      pixel[2] = c.Blue;
      pixel[3] = 255;
    }
  }
  return true;
}

GifFile openGIF(Reader& reader) {
  int error = 0;
  return GifFile(DGifOpen(&reader, readFromMemory, &error));
}

// Whether the file holds a first image whose data blocks run to their terminator,
// extensions before it skipped: what decoding it needs, checked without decoding.
bool firstImageIsWhole(GifFileType* gif, const Reader& reader) {
  int transparentIndex = kNoTransparency;
  for (;;) {
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif, &record) != GIF_OK) return false;
    if (record == EXTENSION_RECORD_TYPE) {
      if (!readExtension(gif, transparentIndex)) return false;
      continue;
    }
    if (record != IMAGE_DESC_RECORD_TYPE || DGifGetImageDesc(gif) != GIF_OK) return false;
    // The descriptor's reader has taken the LZW code size; the data blocks follow.
    const ImageBytes file = reader.file;
    for (std::size_t at = reader.offset; at < file.size(); at += 1 + std::size_t{file[at]}) {
      if (file[at] == 0) return true;
    }
    return false;
  }
}

}  // namespace

std::optional<ImageHeader> readGIFHeader(ImageBytes file) {
  Reader reader{file};
  const GifFile gif = openGIF(reader);
  if (!gif || gif->SWidth <= 0 || gif->SHeight <= 0 ||
      !withinImageLimits(gif->SWidth, gif->SHeight) || !firstImageIsWhole(gif.get(), reader))
    return std::nullopt;
  return ImageHeader{ImageFormat::GIF, static_cast<std::uint32_t>(gif->SWidth),
                     static_cast<std::uint32_t>(gif->SHeight)};
}

// Only the first frame is decoded, record by record, so an animation's later
// frames cost nothing and no frame is held in memory beyond one line.
bool decodeGIF(ImageBytes file, const ImageHeader& header, std::uint8_t* out) {
  Reader reader{file};
  const GifFile gif = openGIF(reader);
  if (!gif || gif->SWidth != static_cast<int>(header.width) ||
      gif->SHeight != static_cast<int>(header.height))
    return false;

  int transparentIndex = kNoTransparency;
  for (;;) {
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif.get(), &record) != GIF_OK) return false;
    switch (record) {
      case EXTENSION_RECORD_TYPE:
        if (!readExtension(gif.get(), transparentIndex)) return false;
        break;
      case IMAGE_DESC_RECORD_TYPE:
        return drawFirstImage(gif.get(), transparentIndex, header, out);
      default:  // the trailer, or anything else, before any image
        return false;
    }
  }
}

}  // namespace quorvane
