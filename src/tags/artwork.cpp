// Cover art: the first cover-art entry of a tag record as an image, and an
// image back into that entry as PNG.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <vector>

#include "container/guarded.h"
#include "container/reason.h"
#include "container/tag_fields.h"
#include "platform/bitmap_decoders.h"
#include "platform/shared_image.h"
#include "quorvane/tags.h"

namespace quorvane {
namespace {

// Whether the reader makes an image of this entry.
bool readable(const MP4TagArtwork& entry) {
  if (entry.data == nullptr || entry.size == 0) return false;
  return readImageHeader(ImageBytes(static_cast<const std::uint8_t*>(entry.data), entry.size))
      .has_value();
}

// Whether the first entry holds these bytes.
bool holds(const MP4Tags* tags, std::span<const std::uint8_t> bytes) {
  if (tags->artworkCount == 0 || tags->artwork == nullptr || bytes.empty()) return false;
  const MP4TagArtwork& entry = tags->artwork[0];
  const auto* held = static_cast<const std::uint8_t*>(entry.data);
  return entry.size == bytes.size() &&
         (held == bytes.data() || std::equal(bytes.begin(), bytes.end(), held));
}

}  // namespace

// The image learns its format and size from the entry's header and decodes
// its pixels only when they are used; it shares the entry's bytes with the tag
// record. The format is recognised from the bytes; the entry's type is not
// trusted. Running out of memory is no absent cover (which a write-back would
// remove): like every bridge reader's, the failure runs on to the record's entry
// point, with its reason (the one mapping of guarded.h) left for a direct caller.
ImageRef MP4TagsReadArtwork(const MP4Tags* tags) {
  const MP4TagArtwork* first = tags->artwork;
  if (!first) return nullptr;
  try {
    const container::SharedBytes bytes = container::artworkBytes(tags, 0);
    return makeImageOfSharedFile(bytes.owner(), bytes);
  } catch (...) {
    container::setReason(container::reasonOfCurrentException());
    throw;
  }
}

bool MP4TagsWriteArtwork(const MP4Tags* tags, const ImageRef& image) {
  if (!image) {
    if (tags->artworkCount == 0) return true;
    // A cover the reader could not make an image of reads as absent; writing
    // that absent value back must not delete what could not be shown.
    if (tags->artwork != nullptr && !readable(tags->artwork[0])) return true;
    return MP4TagsRemoveArtwork(tags, 0);
  }
  // A single PNG representation that is unchanged is stored with its own
  // bytes, handed over without a copy, so a cover read and written back stays
  // byte-exact and costs no decoding.
  const std::vector<BitmapRepRef> reps = image->representations();
  std::optional<std::vector<std::uint8_t>> encoded;
  std::span<const std::uint8_t> png;
  if (reps.size() == 1 && reps.front() && !reps.front()->sourcePNG().empty()) {
    png = reps.front()->sourcePNG();
  } else if ((encoded = encodePNG(reps))) {
    png = *encoded;
  }
  if (png.empty() && reps.size() == 1 && reps.front() && holds(tags, reps.front()->fileBytes())) {
    // A cover read from this very entry whose data fails to decode after all (a
    // damaged byte inside it): written back, the entry keeps its bytes.
    return true;
  }
  // An image with nothing to encode would replace the cover with an empty
  // one, or drop it from a file it is copied to; refuse it and leave the entry
  // as it is.
  if (png.empty() || png.size() > std::numeric_limits<std::uint32_t>::max())
    return container::fail(MP4_REASON_INVALID_ARGUMENT);
  // The entry holds these very bytes as PNG already (a cover read and written
  // back, whose image shares the entry's memory): setting them again would only
  // copy them.
  if (tags->artworkCount != 0 && tags->artwork[0].type == MP4_ART_PNG &&
      tags->artwork[0].size == png.size()) {
    const auto* held = static_cast<const std::uint8_t*>(tags->artwork[0].data);
    if (held == png.data() || std::equal(png.begin(), png.end(), held)) return true;
  }
  MP4TagArtwork entry{const_cast<std::uint8_t*>(png.data()), static_cast<std::uint32_t>(png.size()),
                      MP4_ART_PNG};
  if (tags->artworkCount != 0) return MP4TagsSetArtwork(tags, 0, &entry);
  return MP4TagsAddArtwork(tags, &entry);
}

}  // namespace quorvane
