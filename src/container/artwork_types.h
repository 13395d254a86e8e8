// The cover formats that have a type code of their own in a covr data atom: the
// engine's artwork type, the code and the signature its bytes start with, which also
// gives the format's name. Every mapping between them reads this table.
#ifndef QUORVANE_CONTAINER_ARTWORK_TYPES_H
#define QUORVANE_CONTAINER_ARTWORK_TYPES_H

#include <cstdint>

#include "formats/image_signature.h"
#include "quorvane/mp4.h"

namespace quorvane::container {

struct ArtworkType {
  MP4TagArtworkType type;
  uint32_t typeCode;
  formats::ImageSignature signature;

  // "JPEG": the name image formats have everywhere in the library.
  constexpr const char* name() const { return formats::imageSignatureName(signature); }
};

inline constexpr ArtworkType kArtworkTypes[] = {
    {MP4_ART_GIF, MP4_ITMF_BT_GIF, formats::ImageSignature::GIF},
    {MP4_ART_JPEG, MP4_ITMF_BT_JPEG, formats::ImageSignature::JPEG},
    {MP4_ART_PNG, MP4_ITMF_BT_PNG, formats::ImageSignature::PNG},
    {MP4_ART_BMP, MP4_ITMF_BT_BMP, formats::ImageSignature::BMP},
};

// Whether a data atom's type code names an image format.
constexpr bool isArtworkTypeCode(uint32_t typeCode) {
  for (const ArtworkType& row : kArtworkTypes) {
    if (row.typeCode == typeCode) return true;
  }
  return false;
}

// The row of a data atom's type code; null for a code that names no image format.
constexpr const ArtworkType* artworkTypeOfCode(uint32_t typeCode) {
  for (const ArtworkType& row : kArtworkTypes) {
    if (row.typeCode == typeCode) return &row;
  }
  return nullptr;
}

// The row of the format bytes start like; null for a format without a type code.
constexpr const ArtworkType* artworkTypeOfSignature(formats::ImageSignature signature) {
  for (const ArtworkType& row : kArtworkTypes) {
    if (row.signature == signature) return &row;
  }
  return nullptr;
}

// The row of an artwork type; null for MP4_ART_UNDEFINED.
constexpr const ArtworkType* artworkTypeRow(MP4TagArtworkType type) {
  for (const ArtworkType& row : kArtworkTypes) {
    if (row.type == type) return &row;
  }
  return nullptr;
}

}  // namespace quorvane::container

#endif  // QUORVANE_CONTAINER_ARTWORK_TYPES_H
