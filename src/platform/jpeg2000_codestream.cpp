#include "platform/jpeg2000_codestream.h"

#include <algorithm>

#include "formats/byte_order.h"
#include "formats/image_signature.h"

namespace quorvane {
namespace {

using formats::be16;
using formats::be32;
using formats::be64;

constexpr std::uint16_t kSOT = 0xFF90;
constexpr std::uint16_t kSOD = 0xFF93;
constexpr std::uint32_t kMaxComponents = 4;  // grey, grey + alpha, RGB, RGBA

// The jp2c box's payload among the file's top-level boxes.
std::optional<Codestream> findInJP2(ImageBytes file) {
  std::size_t at = 0;
  while (file.size() - at >= 8) {
    std::uint64_t size = be32(file, at);
    std::size_t header = 8;
    if (size == 1) {
      if (file.size() - at < 16) return std::nullopt;
      size = be64(file, at + 8);
      header = 16;
    } else if (size == 0) {
      size = file.size() - at;
    }
    if (size < header) return std::nullopt;
    const bool last = size >= file.size() - at;
    if (be32(file, at + 4) == 0x6A703263) {  // "jp2c"
      return Codestream{at + header, last ? file.size() : at + std::size_t(size)};
    }
    if (last) return std::nullopt;
    at += std::size_t(size);
  }
  return std::nullopt;
}

std::uint64_t tilesAlong(std::uint64_t size, std::uint64_t tileOffset, std::uint64_t tile) {
  return (size - tileOffset + tile - 1) / tile;
}

// openjpeg refuses a tile-part with fewer bytes of data than this after its SOD (the
// first packet's header does not fit); with more, a cut-short one decodes as far as
// it goes.
constexpr std::size_t kMinTileData = 3;

// Whether a tile-part's header (SOT, Lsot 10) and its start of data (SOD) with data
// after it stand in the file: without them openjpeg has nothing to decode. They are
// found by their markers, as openjpeg finds them past a marker it steps over; coded
// data never holds an FF followed by 90 or more.
bool holdsTileData(ImageBytes file, std::size_t from) {
  std::size_t at = from;
  while (file.size() - at >= 12 && !(be16(file, at) == kSOT && be16(file, at + 2) == 10)) ++at;
  if (file.size() - at < 12) return false;
  for (at += 12; file.size() - at >= 2 + kMinTileData; ++at) {
    if (be16(file, at) == kSOD) return true;
  }
  return false;
}

}  // namespace

std::optional<Codestream> checkCodestream(ImageBytes file) {
  std::optional<Codestream> stream =
      formats::startsWithJP2Box(file) ? findInJP2(file) : Codestream{0, file.size()};
  if (!stream) return std::nullopt;
  const ImageBytes cs = file.subspan(stream->begin, stream->end - stream->begin);
  // SOC, then SIZ: Lsiz, Rsiz, Xsiz, Ysiz, XOsiz, YOsiz, XTsiz, YTsiz, XTOsiz, YTOsiz,
  // Csiz.
  if (cs.size() < 2 + 2 + 38 || !formats::startsWithJPEG2000Codestream(cs)) return std::nullopt;
  const std::uint64_t width = be32(cs, 8), height = be32(cs, 12);
  const std::uint64_t x0 = be32(cs, 16), y0 = be32(cs, 20);
  const std::uint64_t tileWidth = be32(cs, 24), tileHeight = be32(cs, 28);
  const std::uint64_t tileX0 = be32(cs, 32), tileY0 = be32(cs, 36);
  const std::uint32_t components = be16(cs, 40);
  if (x0 >= width || y0 >= height || !withinImageLimits(width - x0, height - y0)) {
    return std::nullopt;
  }
  if (tileWidth == 0 || tileHeight == 0 || tileX0 > x0 || tileY0 > y0) return std::nullopt;
  if (tilesAlong(width, tileX0, tileWidth) * tilesAlong(height, tileY0, tileHeight) >
      kMaxJPEG2000Tiles) {
    return std::nullopt;
  }
  if (components == 0 || components > kMaxComponents) return std::nullopt;
  // Ssiz, XRsiz, YRsiz of each component.
  if (cs.size() < 42 + 3 * std::size_t{components}) return std::nullopt;
  const bool tiled = tileWidth < width - tileX0 || tileHeight < height - tileY0;
  const std::uint64_t tileArea =
      std::min(tileWidth, width - x0) * std::min(tileHeight, height - y0);
  for (std::uint32_t c = 0; c < components; ++c) {
    const std::uint64_t dx = cs[43 + 3 * c], dy = cs[44 + 3 * c];
    if (dx == 0 || dy == 0) return std::nullopt;
    const std::uint64_t samples = (tilesAlong(width, 0, dx) - tilesAlong(x0, 0, dx)) *
                                  (tilesAlong(height, 0, dy) - tilesAlong(y0, 0, dy));
    stream->decoderBytes += 4 * samples;
    if (tiled) stream->decoderBytes += 4 * tilesAlong(tileArea, 0, dx * dy);
  }
  if (!holdsTileData(file, stream->begin + 4)) return std::nullopt;
  return stream;
}

std::optional<std::vector<std::uint8_t>> withBoundedTileParts(ImageBytes file,
                                                              std::size_t codestreamBegin) {
  // openjpeg finds a tile-part by its SOT marker segment (FF90, Lsot 10), also past a
  // marker it skips byte by byte, and reads on past the end of a JP2 file's jp2c box;
  // so every such segment up to the file's end is looked at wherever it stands. Coded
  // data cannot hold one: an FF there is never followed by 90.
  // SOT: Lsot, Isot, Psot (the tile-part's length from the SOT on; 0 for "to the
  // end"), TPsot, TNsot.
  std::optional<std::vector<std::uint8_t>> copy;
  for (std::size_t at = codestreamBegin + 2; file.size() - at >= 12; ++at) {
    if (be16(file, at) != kSOT || be16(file, at + 2) != 10) continue;
    if (be32(file, at + 6) <= file.size() - at) continue;
    if (!copy) copy.emplace(file.begin(), file.end());
    for (std::size_t i = 6; i < 10; ++i) (*copy)[at + i] = 0;
  }
  return copy;
}

}  // namespace quorvane
