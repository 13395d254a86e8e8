// What is checked of a HEIF or AVIF file before libheif sees it: libheif reads every
// item, property association and reference the file lists, and decodes every tile
// of a grid one by one, however many the file claims; so their counts are bounded
// here first, from a walk of the file's own boxes, and the primary image's data is
// looked for within the file.
#ifndef QUORVANE_PLATFORM_HEIF_ITEMS_H
#define QUORVANE_PLATFORM_HEIF_ITEMS_H

#include <cstdint>

#include "platform/bitmap_decoders.h"

namespace quorvane {

// More items than a camera's file holds (a grid's tiles, thumbnails, Exif, depth and
// alpha images: a few hundred at most).
inline constexpr std::uint64_t kMaxHEIFItems = 1024;
// More tiles than a cover within the decode budget is cut into (a 48-megapixel photo
// in 512-pixel tiles has 192).
inline constexpr std::uint64_t kMaxHEIFGridTiles = 256;

// Whether the file's boxes nest within their parents, its counts of items,
// associations, properties, data extents and references are within the limits, and the primary
// image's data and that of the images it is made of (a grid's tiles) lies within the file.
bool checkHEIFItems(ImageBytes file);

}  // namespace quorvane

#endif  // QUORVANE_PLATFORM_HEIF_ITEMS_H
