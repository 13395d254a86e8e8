#include "edit/item_values.h"

#include "container/artwork_types.h"
#include "container/tag_fields.h"
#include "container/text_encoding.h"

namespace quorvane::edit {
namespace {

bool isUnsignedType(uint32_t type) { return type == 22 || (type >= 75 && type <= 78); }

bool isIntegerType(uint32_t type) {
  return type == 0 || type == 21 || type == 22 || (type >= 65 && type <= 67) ||
         (type >= 74 && type <= 78);
}

CoverFormat formatOf(MP4TagArtworkType type) {
  const container::ArtworkType* row = container::artworkTypeRow(type);
  return row ? CoverFormat(row->typeCode) : CoverFormat::Unknown;
}

bool isCoverType(uint32_t type) { return container::isArtworkTypeCode(type); }

}  // namespace

std::optional<std::string> decodeText(const DataAtom& atom) {
  switch (atom.typeCode) {
    case 0:
    case 1:
    case 4:
      return std::string(atom.value.begin(), atom.value.end());
    case 2:
    case 5:
      return container::utf16ToUtf8(atom.value.data(), atom.value.size());
    default:
      return std::nullopt;
  }
}

std::optional<int64_t> decodeInteger(const DataAtom& atom, bool asUnsigned) {
  const size_t n = atom.value.size();
  if (!isIntegerType(atom.typeCode) || n < 1 || n > 8) return std::nullopt;
  uint64_t v = 0;
  for (uint8_t b : atom.value) v = (v << 8) | b;
  const bool negative = (atom.value[0] & 0x80) != 0;
  if (asUnsigned || isUnsignedType(atom.typeCode)) {
    if (n == 8 && negative) return std::nullopt;
  } else if (negative && n < 8) {
    v |= ~uint64_t(0) << (8 * n);
  }
  return int64_t(v);
}

std::optional<NumberPair> decodePair(const DataAtom& atom) {
  const size_t n = atom.value.size();
  if (!isIntegerType(atom.typeCode) || n < 6 || n > 8) return std::nullopt;
  return NumberPair{container::readBe16(atom.value.data() + 2),
                    container::readBe16(atom.value.data() + 4)};
}

Cover decodeCover(const DataAtom& atom) {
  Cover cover;
  cover.bytes = atom.value.copy();
  cover.format = isCoverType(atom.typeCode) ? CoverFormat(atom.typeCode)
                                            : formatOf(container::sniffArtworkType(atom.value));
  return cover;
}

Bytes encodeInteger(int64_t value, uint8_t minWidth) {
  uint8_t width = minWidth;
  for (uint8_t w : {uint8_t(1), uint8_t(2), uint8_t(4), uint8_t(8)}) {
    if (w < minWidth) continue;
    width = w;
    if (w == 8) break;
    const int64_t limit = int64_t(1) << (8 * w - 1);
    if (value >= -limit && value < limit) break;
  }
  Bytes out;
  for (int i = width - 1; i >= 0; --i) out.push_back(uint8_t(uint64_t(value) >> (8 * i)));
  return out;
}

Bytes encodePair(NumberPair value, uint8_t width) {
  Bytes out;
  container::appendBe16(out, 0);
  container::appendBe16(out, value.index);
  container::appendBe16(out, value.total);
  while (out.size() < width) out.push_back(0);
  return out;
}

uint32_t coverTypeCode(const Cover& cover) {
  if (cover.format != CoverFormat::Unknown) return uint32_t(cover.format);
  return uint32_t(formatOf(container::sniffArtworkType(cover.bytes)));
}

}  // namespace quorvane::edit
