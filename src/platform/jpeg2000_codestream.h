// What is checked of a JPEG 2000 file before openjpeg sees it: openjpeg sizes its
// tile structures from the main header and its tile buffers from each tile-part's
// length, whatever the file holds, so both are bounded here first.
#ifndef QUORVANE_PLATFORM_JPEG2000_CODESTREAM_H
#define QUORVANE_PLATFORM_JPEG2000_CODESTREAM_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/bitmap_decoders.h"

namespace quorvane {

// More tiles than any cover is cut into; openjpeg allocates per tile and component
// before it decodes anything.
inline constexpr std::uint64_t kMaxJPEG2000Tiles = 4096;

// Where the codestream lies: the whole file for a bare codestream, the jp2c box's
// payload for a JP2 file (cut at the file's end).
struct Codestream {
  std::size_t begin = 0;
  std::size_t end = 0;
  // What openjpeg takes to decode it: 32 bits per sample of every component at its
  // own resolution, and as much again for the tile being decoded when there are
  // several.
  std::uint64_t decoderBytes = 0;
};

// The codestream, when its main header starts with SOC and SIZ, its image size,
// tile grid and component count are within the decode budget, and a tile-part with
// data follows.
std::optional<Codestream> checkCodestream(ImageBytes file);

// A copy of the file in which every tile-part from the codestream on that claims to run
// past the file's end is marked as running to its end instead (a length of 0), as a
// cut-short file is read; absent when every tile-part fits.
std::optional<std::vector<std::uint8_t>> withBoundedTileParts(ImageBytes file,
                                                              std::size_t codestreamBegin);

}  // namespace quorvane

#endif  // QUORVANE_PLATFORM_JPEG2000_CODESTREAM_H
