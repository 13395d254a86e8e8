#include "container/tag_fields.h"

#include <cstddef>

#include "container/artwork_types.h"
#include "container/text_encoding.h"

namespace quorvane::container {

const std::array<TagField, kTagCount> kTagFields = {{
#define QUORVANE_TAG_ROW(setter, code, member)                         \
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

bool isIntegerType(uint32_t type) {
  return type == 0 || type == 21 || type == 22 || (type >= 65 && type <= 67) ||
         (type >= 74 && type <= 78);
}

std::optional<uint64_t> readInteger(const DataAtom& atom) {
  if (!isIntegerType(atom.typeCode)) return std::nullopt;
  const size_t n = atom.value.size();
  if (n < 1 || n > 8) return std::nullopt;
  uint64_t v = 0;
  for (uint8_t b : atom.value) v = (v << 8) | b;
  return v;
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
      if (atom.typeCode == 1 || atom.typeCode == 4) {
        out.text.assign(atom.value.begin(), atom.value.end());
        out.present = true;
      } else if (atom.typeCode == 2 || atom.typeCode == 5) {
        out.text = utf16ToUtf8(atom.value.data(), atom.value.size());
        out.present = true;
      }
      break;
    case ItemKind::Integer:
    case ItemKind::Boolean:
    case ItemKind::GenreId:
      if (const auto v = readInteger(atom)) {
        const uint64_t max =
            field.width >= 8 ? ~uint64_t(0) : (uint64_t(1) << (8 * field.width)) - 1;
        if (*v <= max) {
          out.number = *v;
          out.present = true;
        }
      }
      break;
    case ItemKind::NumberPair:
      if ((atom.typeCode == 0 || atom.typeCode == 21) &&
          (atom.value.size() == 6 || atom.value.size() == 8)) {
        out.number = readBe16(atom.value.data() + 2);
        out.total = readBe16(atom.value.data() + 4);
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

// Puts `bytes` in place of the first item of `code` and drops the others of that
// code; appends it when there is none.
void replaceItems(ItemList& items, FourCC code, const Bytes* bytes) {
  bool placed = bytes == nullptr;
  for (Item& item : items.items) {
    if (item.removed || item.code != code) continue;
    if (placed) {
      item.removed = true;
    } else {
      item = parseItem(bytes->data(), bytes->size());
      placed = true;
    }
  }
  if (!placed) items.items.push_back(parseItem(bytes->data(), bytes->size()));
}

}  // namespace

std::vector<ArtworkEntry> readArtwork(const ItemList& items) {
  std::vector<ArtworkEntry> out;
  const Item* item = firstItem(items, kCoverCode);
  if (!item) return out;
  for (const DataAtom& atom : item->data) out.push_back({atom.value, artworkTypeOf(atom)});
  return out;
}

void writeTagValue(const TagField& field, const TagValue& value, ItemList& items) {
  if (!value.present) {
    replaceItems(items, field.code, nullptr);
    return;
  }
  Bytes payload;
  switch (field.kind) {
    case ItemKind::Text:
    case ItemKind::TextList:
      payload.assign(value.text.begin(), value.text.end());
      break;
    case ItemKind::Integer:
    case ItemKind::Boolean:
    case ItemKind::GenreId:
      for (int i = field.width - 1; i >= 0; --i)
        payload.push_back(uint8_t(value.number >> (8 * i)));
      break;
    case ItemKind::NumberPair:
      appendBe16(payload, 0);
      appendBe16(payload, uint16_t(value.number));
      appendBe16(payload, value.total);
      if (field.width == 8) appendBe16(payload, 0);  // trkn carries two more bytes
      break;
    case ItemKind::CoverList:
    case ItemKind::Freeform:
      return;
  }
  const Bytes item =
      renderItem(field.code, nullptr, nullptr,
                 {renderDataAtom(0, field.typeCode, 0, payload.data(), payload.size())});
  replaceItems(items, field.code, &item);
}

void writeArtwork(const std::vector<ArtworkEntry>& art, ItemList& items) {
  if (art.empty()) {
    replaceItems(items, kCoverCode, nullptr);
    return;
  }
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
  replaceItems(items, kCoverCode, &item);
}

}  // namespace quorvane::container
