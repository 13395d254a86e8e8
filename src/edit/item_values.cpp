#include "edit/item_values.h"

#include "container/artwork_types.h"
#include "container/tag_fields.h"

namespace quorvane::edit {
namespace {

CoverFormat formatOf(MP4TagArtworkType type) {
  const container::ArtworkType* row = container::artworkTypeRow(type);
  return row ? CoverFormat(row->typeCode) : CoverFormat::Unknown;
}

bool isCoverType(uint32_t type) { return container::isArtworkTypeCode(type); }

}  // namespace

std::optional<NumberPair> decodePair(const DataAtom& atom) {
  const auto pair = container::decodePair(atom);
  if (!pair) return std::nullopt;
  return NumberPair{pair->index, pair->total};
}

ItemBytes viewOf(const container::SharedBytes& bytes) { return {bytes.owner(), bytes}; }

Cover decodeCover(const DataAtom& atom) {
  Cover cover;
  cover.bytes = viewOf(atom.value);
  cover.format = isCoverType(atom.typeCode) ? CoverFormat(atom.typeCode)
                                            : formatOf(container::sniffArtworkType(atom.value));
  return cover;
}

Bytes encodePair(NumberPair value, uint8_t width) {
  return container::encodePair({value.index, value.total}, width);
}

uint32_t coverTypeCode(const Cover& cover) {
  if (cover.format != CoverFormat::Unknown) return uint32_t(cover.format);
  return uint32_t(formatOf(container::sniffArtworkType(cover.bytes)));
}

}  // namespace quorvane::edit
