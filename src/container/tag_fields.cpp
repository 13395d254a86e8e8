/*
 * Translates between the items of an ilst list and typed member values, driven by a table with one
 * row per tag record member. A read finds the first live item of a row's code and decodes its
 * first data atom by the row's kind; a write encodes the value by the same kind and width and
 * hands the rendered item to placeItem. Tags can be read from a parsed list or straight from the
 * item boxes, and both paths share readTagValueInto so that they agree. Covers are no row of the
 * table and go through readArtwork and writeArtwork instead.
 */
#include "container/tag_fields.h"

#include <cstddef>

#include "container/artwork_types.h"
#include "container/cover_codec.h"
#include "container/item_codec.h"

namespace quorvane::container {

// Rows come out in the order of the Tag enum, as both expand the same list, so size_t(tag) indexes
// this table and TagValues::members alike.
const std::array<TagField, kTagCount> kTagFields = {{
#define QUORVANE_TAG_ROW(setter, code, member, ...)                    \
  {fourcc(code),                                                       \
   kItemCatalogue[catalogueIndex(fourcc(code))].kind,                  \
   kItemCatalogue[catalogueIndex(fourcc(code))].width,                 \
   writtenTypeCode(kItemCatalogue[catalogueIndex(fourcc(code))].kind), \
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

// The member of each item code, by open addressing in a table made at compile time.
struct FieldsByCode {
  static constexpr size_t kSlots = 128;  // a power of two, over twice the members
  static constexpr uint8_t kNone = 0xff;
  std::array<FourCC, kSlots> code{};
  std::array<uint8_t, kSlots> field{};

  // The product wraps at 32 bits and the shift leaves its top 7 bits, a slot from 0 to 127.
  // Changing kSlots means changing the shift with it.
  static constexpr size_t slotOf(FourCC c) { return size_t((c * 0x9e3779b1u) >> 25); }

  // Gives the member index, or kNone for a code that no member has. The probe ends because the
  // table is at most half full, so it meets an empty slot sooner or later.
  constexpr size_t find(FourCC c) const {
    for (size_t i = slotOf(c);; i = (i + 1) % kSlots) {
      // Emptiness is judged by `field`, not `code`: an unused slot holds code 0, which a box in a
      // file could carry too.
      if (field[i] == kNone) return kNone;
      if (code[i] == c) return field[i];
    }
  }
};
// The first condition guarantees the empty slots that end each probe; the second keeps every
// member index within a uint8_t and distinct from kNone.
static_assert(FieldsByCode::kSlots >= 2 * kTagCount && kTagCount < FieldsByCode::kNone);

constexpr FieldsByCode makeFieldsByCode() {
  constexpr FourCC codes[] = {
#define QUORVANE_TAG_CODE(setter, code, ...) fourcc(code),
      QUORVANE_TAG_FIELDS(QUORVANE_TAG_CODE)
#undef QUORVANE_TAG_CODE
  };
  FieldsByCode table;
  // Zero is the index of the first member, so the zeroed slots have to be marked empty before
  // anything is inserted.
  table.field.fill(FieldsByCode::kNone);
  for (size_t f = 0; f < kTagCount; ++f) {
    size_t i = FieldsByCode::slotOf(codes[f]);
    while (table.field[i] != FieldsByCode::kNone) i = (i + 1) % FieldsByCode::kSlots;
    table.code[i] = codes[f];
    table.field[i] = uint8_t(f);
  }
  return table;
}

constexpr FieldsByCode kFieldsByCode = makeFieldsByCode();

// Each code has one member, so that the first item of a code is that member's.
constexpr bool codesAreDistinct() {
  for (size_t i = 0; i < FieldsByCode::kSlots; ++i) {
    for (size_t j = i + 1; j < FieldsByCode::kSlots; ++j) {
      if (kFieldsByCode.field[i] != FieldsByCode::kNone &&
          kFieldsByCode.field[j] != FieldsByCode::kNone &&
          kFieldsByCode.code[i] == kFieldsByCode.code[j]) {
        return false;
      }
    }
  }
  return true;
}
static_assert(codesAreDistinct(), "two members of the tag record share an item code");

}  // namespace

// The pointers lead into `items` and are good only while that list is left unchanged. A member
// without a live item gets null.
std::array<const Item*, kTagCount> firstItemsOfFields(const ItemList& items) {
  std::array<const Item*, kTagCount> first{};
  for (const Item& item : items.items) {
    if (item.removed) continue;
    const size_t field = kFieldsByCode.find(item.code);
    if (field != FieldsByCode::kNone && !first[field]) first[field] = &item;
  }
  return first;
}

TagValue readTagValue(const TagField& field, const ItemList& items) {
  return readTagValue(field, firstItem(items, field.code));
}

TagValue readTagValue(const TagField& field, const Item* item) {
  // An item without data atoms reads as absent, and no later item of the same code is tried in its
  // place.
  if (!item || item->data.empty()) return {};
  return readTagValue(field, DataView(item->data.front()));
}

TagValue readTagValue(const TagField& field, const DataView& atom) {
  TagValue out;
  readTagValueInto(field, atom, out);
  return out;
}

// A failed integer or pair decode leaves `out` untouched, which is why it must come in without a
// value: an old one would pass for the result.
void readTagValueInto(const TagField& field, const DataView& atom, TagValue& out) {
  switch (field.kind) {
    case ItemKind::Text:
    case ItemKind::TextList:
      // The record takes typed text only.
      out.present = atom.typeCode != 0 && decodeTextInto(atom, out.text);
      break;
    case ItemKind::Integer:
    case ItemKind::Boolean:
    case ItemKind::GenreId:
      if (const auto v = decodeInteger(atom)) {
        // The largest value the member's width can hold: 255 for width 1, 65535 for width 2. Width
        // 8 is handled apart because shifting a 64-bit value by 64 is undefined. A stored 300 for
        // a one-byte member is therefore read as absent, not cut down to 44.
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
}

void readTags(const ItemList& items, TagValues& out) {
  const auto first = firstItemsOfFields(items);
  for (size_t i = 0; i < kTagCount; ++i) out.members[i] = readTagValue(kTagFields[i], first[i]);
  out.art = readArtwork(items);
}

void readTagsFromItemBoxes(const SharedBytes& body, TagValues& out) {
  // readTagValueInto needs members without a value, and members with no box must not keep what an
  // earlier fetch left. Clearing in place usually lets the text keep its buffer.
  for (TagValue& value : out.members) {
    value.present = false;
    value.text.clear();
    value.number = 0;
    value.total = 0;
  }
  std::array<bool, kTagCount> seen{};
  ItemList covers;
  bool cut = false;
  forEachItemBox(body.data(), body.size(), cut, [&](size_t offset, const BoxHeader& header) {
    const uint8_t* box = body.data() + offset;
    // Cover boxes skip the `seen` check: all of them are collected, so readArtwork gets the cover
    // items a parsed list would give it.
    if (header.type == kCoverCode) {
      covers.items.push_back(parseItem(body.slice(offset, size_t(header.size))));
      return;
    }
    const size_t field = kFieldsByCode.find(header.type);
    if (field == FieldsByCode::kNone || seen[field]) return;
    // Marked before decoding, so a first box that has no usable data atom still hides later ones
    // of its code, just as in readTagValue.
    seen[field] = true;
    if (const auto atom = firstDataAtom(box, header)) {
      readTagValueInto(kTagFields[field], *atom, out.members[field]);
    }
  });
  out.art = readArtwork(covers);
}

std::vector<ArtworkEntry> readArtwork(const ItemList& items) {
  std::vector<ArtworkEntry> out;
  for (const StoredCover& cover : readCovers(items)) {
    // A type code without a row becomes MP4_ART_UNDEFINED; the entry does not keep the code
    // itself.
    const ArtworkType* row = artworkTypeOfCode(cover.typeCode);
    out.push_back({cover.bytes, row ? row->type : MP4_ART_UNDEFINED});
  }
  return out;
}

MP4Reason writeTagValue(const TagField& field, const TagValue& value, ItemList& items) {
  // A null item asks placeItem for removal.
  if (!value.present) return placeItem(items, itemsOfCode(field.code), nullptr);
  Bytes payload;
  switch (field.kind) {
    case ItemKind::Text:
    case ItemKind::TextList:
      // The text is stored without a terminating NUL.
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
    // These kinds succeed without touching the list.
    case ItemKind::CoverList:
    case ItemKind::Freeform:
      return MP4_REASON_NONE;
  }
  // The new item is built from this one data atom, so further atoms of the item it replaces are
  // not carried over.
  const Bytes item =
      renderItem(field.code, nullptr, nullptr,
                 {renderDataAtom(0, field.typeCode, 0, payload.data(), payload.size())});
  return placeItem(items, itemsOfCode(field.code), &item);
}

MP4Reason writeArtwork(const std::vector<ArtworkEntry>& art, ItemList& items) {
  std::vector<CoverValue> covers;
  for (const ArtworkEntry& entry : art) {
    // A type without a row is written with type code 0.
    const ArtworkType* row = artworkTypeRow(entry.type);
    covers.push_back({entry.bytes, row ? row->typeCode : 0});
  }
  return writeCovers(items, covers);
}

}  // namespace quorvane::container
