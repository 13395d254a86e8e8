// Cover art: the first cover-art entry of a tag record as an image, and an
// image back into that entry as PNG.
#include <cstdint>
#include <limits>
#include <memory>

#include "quorvane/tags.h"

namespace quorvane {

ImageRef MP4TagsReadArtwork(const MP4Tags* tags) {
  const MP4TagArtwork* first = tags->artwork;
  if (!first) return nullptr;
  // The format is recognised from the bytes; the entry's type is not trusted.
  BitmapRepRef rep = decodeBitmap(first->data, first->size);
  if (!rep) return nullptr;
  auto image = std::make_shared<Image>(
      ImageSize{static_cast<double>(rep->width), static_cast<double>(rep->height)});
  image->addRepresentation(std::move(rep));
  return image;
}

bool MP4TagsWriteArtwork(const MP4Tags* tags, const ImageRef& image) {
  if (!image) {
    if (tags->artworkCount == 0) return true;
    return MP4TagsRemoveArtwork(tags, 0);
  }
  // A single PNG representation that is unchanged is stored with its own
  // bytes, so a cover read and written back stays byte-exact.
  std::optional<std::vector<std::uint8_t>> png = encodePNG(image->representations());
  // An image with nothing to encode would replace the cover with an empty
  // one; refuse it and leave the entry as it is.
  if (!png || png->empty() || png->size() > std::numeric_limits<std::uint32_t>::max()) {
    return false;
  }
  MP4TagArtwork entry{png->data(), static_cast<std::uint32_t>(png->size()), MP4_ART_PNG};
  if (tags->artworkCount != 0) return MP4TagsSetArtwork(tags, 0, &entry);
  return MP4TagsAddArtwork(tags, &entry);
}

}  // namespace quorvane
