// Images over image-file bytes that another owner keeps in memory (a tag record's
// cover): the image shares that memory instead of copying it.
#ifndef QUORVANE_PLATFORM_SHARED_IMAGE_H
#define QUORVANE_PLATFORM_SHARED_IMAGE_H

#include <memory>

#include "platform/bitmap_decoders.h"
#include "quorvane/image.h"

namespace quorvane {

// As BitmapRep::withFileBytes and makeImage, keeping `owner` alive instead of
// copying `file`, which must stay unchanged while owner lives.
BitmapRepRef bitmapOfSharedFile(std::shared_ptr<const void> owner, ImageBytes file);
ImageRef makeImageOfSharedFile(std::shared_ptr<const void> owner, ImageBytes file);

}  // namespace quorvane

#endif  // QUORVANE_PLATFORM_SHARED_IMAGE_H
