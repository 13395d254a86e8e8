#include "container/tag_fields.h"

#include <cstddef>

#include "container/artwork_types.h"
#include "container/item_codec.h"

namespace quorvane::container {

const std::array<TagField, kTagCount> kTagFields = {{
#define QUORVANE_TAG_ROW(setter, code, member, ...)                    \
  {codeOf(code),                                                       \
   kItemCatalogue[catalogueIndex(codeOf(code))].kind,                  \
   kItemCatalogue[catalogueIndex(codeOf(code))].width,                 \
   writtenTypeCode(kItemCatalogue[catalogueIndex(codeOf(code))].kind), \
   memberTypeOf<decltype(MP4Tags::member)>(),                          \
   offsetof(MP4Tags, member)},
    QUORVANE_TAG_FIELDS(QUORVANE_TAG_ROW)
#undef QUORVANE_TAG_ROW
}};

namespace {

const Item* firstItem(const ItemList& items, FourCC code) {
  for (const Item& item : items.items) {
    if (!item.removed && item.code == code) return &item;
  }
  return nullptr;
}

}  // namespace

TagValue readTagValue(const TagField& field, const ItemList& items) {
  TagValue out;
  const Item* item = firstItem(items, field.code);
  if (!item || item->data.empty()) return out;
  const DataAtom& atom = item->data.front();
  switch (field.kind) {
    case ItemKind::Text:
    case ItemKind::TextList:
      // The record takes typed text only.
      if (auto text = atom.typeCode != 0 ? decodeText(atom) : std::nullopt) {
        out.text = std::move(*text);
        out.present = true;
      }
      break;
    case ItemKind::Integer:
    case ItemKind::Boolean:
    case ItemKind::GenreId:
      if (const auto v = decodeInteger(atom)) {
        const uint64_t max =
            field.width >= 8 ? ~uint64_t(0) : (uint64_t(1) << (8 * field.width)) - 1;
        if (*v <= max) {
          out.number = *v;
          out.present = true;
        }
      }
      break;
    case ItemKind::NumberPair:
      if (const auto pair = decodePair(atom)) {
        out.number = pair->index;
        out.total = pair->total;
        out.present = true;
      }
      break;
    case ItemKind::CoverList:
    case ItemKind::Freeform:
      break;
  }
  return out;
}

MP4TagArtworkType sniffArtworkType(std::span<const uint8_t> b) {
  const size_t n = b.size();
  if (n >= 3 && b[0] == 0xff && b[1] == 0xd8 && b[2] == 0xff) return MP4_ART_JPEG;
  if (n >= 8 && b[0] == 0x89 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G' && b[4] == 0x0d &&
      b[5] == 0x0a && b[6] == 0x1a && b[7] == 0x0a) {
    return MP4_ART_PNG;
  }
  if (n >= 6 && b[0] == 'G' && b[1] == 'I' && b[2] == 'F' && b[3] == '8' &&
      (b[4] == '7' || b[4] == '9') && b[5] == 'a') {
    return MP4_ART_GIF;
  }
  if (n >= 2 && b[0] == 'B' && b[1] == 'M') return MP4_ART_BMP;
  return MP4_ART_UNDEFINED;
}

namespace {

MP4TagArtworkType artworkTypeOf(const DataAtom& atom) {
  const ArtworkType* row = artworkTypeOfCode(atom.typeCode);
  return row ? row->type : sniffArtworkType(atom.value);
}

uint32_t typeCodeOf(const ArtworkEntry& entry) {
  MP4TagArtworkType type = entry.type;
  if (type == MP4_ART_UNDEFINED) type = sniffArtworkType(entry.bytes);
  const ArtworkType* row = artworkTypeRow(type);
  return row ? row->typeCode : 0;
}

}  // namespace

std::vector<ArtworkEntry> readArtwork(const ItemList& items) {
  std::vector<ArtworkEntry> out;
  const Item* item = firstItem(items, kCoverCode);
  if (!item) return out;
  for (const DataAtom& atom : item->data) out.push_back({atom.value, artworkTypeOf(atom)});
  return out;
}

MP4Reason writeTagValue(const TagField& field, const TagValue& value, ItemList& items) {
  if (!value.present) return placeItem(items, itemsOfCode(field.code), nullptr);
  Bytes payload;
  switch (field.kind) {
    case ItemKind::Text:
    case ItemKind::TextList:
      payload.assign(value.text.begin(), value.text.end());
      break;
    case ItemKind::Integer:
    case ItemKind::Boolean:
    case ItemKind::GenreId:
      payload = encodeInteger(value.number, field.width);
      break;
    case ItemKind::NumberPair:
      payload = encodePair({uint16_t(value.number), value.total}, field.width);
      break;
    case ItemKind::CoverList:
    case ItemKind::Freeform:
      return MP4_REASON_NONE;
  }
  const Bytes item =
      renderItem(field.code, nullptr, nullptr,
                 {renderDataAtom(0, field.typeCode, 0, payload.data(), payload.size())});
  return placeItem(items, itemsOfCode(field.code), &item);
}

MP4Reason writeArtwork(const std::vector<ArtworkEntry>& art, ItemList& items) {
  if (art.empty()) return placeItem(items, itemsOfCode(kCoverCode), nullptr);
  // Entries that stand where they stood keep their data atom's bytes.
  const Item* old = firstItem(items, kCoverCode);
  std::vector<Bytes> atoms;
  for (size_t i = 0; i < art.size(); ++i) {
    if (old && i < old->data.size() && old->data[i].value == art[i].bytes &&
        artworkTypeOf(old->data[i]) == art[i].type) {
      const DataAtom& atom = old->data[i];
      atoms.emplace_back(old->bytes.begin() + atom.rawOffset,
                         old->bytes.begin() + atom.rawOffset + atom.rawSize);
    } else {
      atoms.push_back(
          renderDataAtom(0, typeCodeOf(art[i]), 0, art[i].bytes.data(), art[i].bytes.size()));
    }
  }
  const Bytes item = renderItem(kCoverCode, nullptr, nullptr, atoms);
  return placeItem(items, itemsOfCode(kCoverCode), &item);
}

}  // namespace quorvane::container
