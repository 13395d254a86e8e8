#include "edit/item_values.h"

#include "container/artwork_types.h"
#include "container/tag_fields.h"
#include "container/text_encoding.h"

namespace quorvane::edit {
namespace {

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

std::optional<uint64_t> decodeInteger(const DataAtom& atom) {
  const size_t n = atom.value.size();
  if (!isIntegerType(atom.typeCode) || n < 1 || n > 8) return std::nullopt;
  uint64_t v = 0;
  for (uint8_t b : atom.value) v = (v << 8) | b;
  return v;
}

std::optional<NumberPair> decodePair(const DataAtom& atom) {
  const size_t n = atom.value.size();
  if (!isIntegerType(atom.typeCode) || n < 6 || n > 8) return std::nullopt;
  return NumberPair{container::readBe16(atom.value.data() + 2),
                    container::readBe16(atom.value.data() + 4)};
}

ItemBytes viewOf(const container::SharedBytes& bytes) { return {bytes.owner(), bytes}; }

Cover decodeCover(const DataAtom& atom) {
  Cover cover;
  cover.bytes = viewOf(atom.value);
  cover.format = isCoverType(atom.typeCode) ? CoverFormat(atom.typeCode)
                                            : formatOf(container::sniffArtworkType(atom.value));
  return cover;
}

Bytes encodeInteger(uint64_t value, uint8_t width) {
  Bytes out;
  for (int i = width - 1; i >= 0; --i) out.push_back(uint8_t(value >> (8 * i)));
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
