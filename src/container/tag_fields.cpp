#include "container/tag_fields.h"

#include <cstddef>

#include "container/artwork_types.h"
#include "container/cover_codec.h"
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

std::vector<ArtworkEntry> readArtwork(const ItemList& items) {
  std::vector<ArtworkEntry> out;
  for (const StoredCover& cover : readCovers(items)) {
    const ArtworkType* row = artworkTypeOfCode(cover.typeCode);
    out.push_back({cover.bytes, row ? row->type : MP4_ART_UNDEFINED});
  }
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
  std::vector<CoverValue> covers;
  for (const ArtworkEntry& entry : art) {
    const ArtworkType* row = artworkTypeRow(entry.type);
    covers.push_back({entry.bytes, row ? row->typeCode : 0});
  }
  return writeCovers(items, covers);
}

}  // namespace quorvane::container
