// The tag record's members: which item each one maps to and how it is encoded.
#ifndef QUORVANE_CONTAINER_TAG_FIELDS_H
#define QUORVANE_CONTAINER_TAG_FIELDS_H

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "container/item_catalogue.h"
#include "container/item_list.h"
#include "quorvane/mp4.h"

namespace quorvane::container {

// The C type of a tag record member.
enum class MemberType : uint8_t { Text, U8, U16, U32, U64, Track, Disk };

template <typename T>
constexpr MemberType memberTypeOf();
template <>
constexpr MemberType memberTypeOf<const char*>() {
  return MemberType::Text;
}
template <>
constexpr MemberType memberTypeOf<const uint8_t*>() {
  return MemberType::U8;
}
template <>
constexpr MemberType memberTypeOf<const uint16_t*>() {
  return MemberType::U16;
}
template <>
constexpr MemberType memberTypeOf<const uint32_t*>() {
  return MemberType::U32;
}
template <>
constexpr MemberType memberTypeOf<const uint64_t*>() {
  return MemberType::U64;
}
template <>
constexpr MemberType memberTypeOf<const MP4TagTrack*>() {
  return MemberType::Track;
}
template <>
constexpr MemberType memberTypeOf<const MP4TagDisk*>() {
  return MemberType::Disk;
}

// Whether a member of this type can hold the row's values: texts in char pointers,
// integers in an unsigned type of the row's width, trkn (8 bytes) and disk (6 bytes)
// in their pair types.
constexpr bool memberHolds(MemberType type, const ItemRow& row) {
  const bool integer = row.kind == ItemKind::Integer || row.kind == ItemKind::Boolean ||
                       row.kind == ItemKind::GenreId;
  switch (type) {
    case MemberType::Text:
      return row.kind == ItemKind::Text || row.kind == ItemKind::TextList;
    case MemberType::U8:
      return integer && row.width == 1;
    case MemberType::U16:
      return integer && row.width == 2;
    case MemberType::U32:
      return integer && row.width == 4;
    case MemberType::U64:
      return integer && row.width == 8;
    case MemberType::Track:
      return row.kind == ItemKind::NumberPair && row.width == 8;
    case MemberType::Disk:
      return row.kind == ItemKind::NumberPair && row.width == 6;
  }
  return false;
}

struct TagField {
  FourCC code;
  ItemKind kind;
  uint8_t width;      // bytes written: integers, and 8 trkn, 6 disk
  uint32_t typeCode;  // written type code
  MemberType type;    // the member's C type
  size_t member;      // offset of the member in MP4Tags
};

// The tag record's members and the item code each one holds;
// kind and width come from the catalogue, both made from the standard tags.
// X(setter, code, member, ...): the further arguments are the catalogue's.
#define QUORVANE_NO_COVER(...)
#define QUORVANE_TAG_FIELDS(X) QUORVANE_STANDARD_TAGS(X, QUORVANE_NO_COVER)

#define QUORVANE_TAG_CHECK(setter, code, member, ...)                          \
  static_assert(catalogueIndex(fourcc(code)) < kItemCatalogue.size() &&        \
                    memberHolds(memberTypeOf<decltype(MP4Tags::member)>(),     \
                                kItemCatalogue[catalogueIndex(fourcc(code))]), \
                "MP4Tags::" #member                                            \
                ": the catalogue row's kind or width does not fit the "        \
                "member's type");
QUORVANE_TAG_FIELDS(QUORVANE_TAG_CHECK)
#undef QUORVANE_TAG_CHECK

enum class Tag : size_t {
#define QUORVANE_TAG_ENUM(setter, code, member, ...) setter,
  QUORVANE_TAG_FIELDS(QUORVANE_TAG_ENUM)
#undef QUORVANE_TAG_ENUM
      Count
};
constexpr size_t kTagCount = size_t(Tag::Count);

// mp4.h as written and the table agree: every member of MP4Tags but __handle and the
// covers (artwork, artworkCount) has a row, and the rows are in the members' order.
constexpr bool rowsFollowTheMembers() {
  constexpr size_t offsets[] = {
#define QUORVANE_TAG_OFFSET(setter, code, member, ...) offsetof(MP4Tags, member),
      QUORVANE_TAG_FIELDS(QUORVANE_TAG_OFFSET)
#undef QUORVANE_TAG_OFFSET
  };
  for (size_t i = 1; i < kTagCount; ++i) {
    if (offsets[i] <= offsets[i - 1]) return false;
  }
  return true;
}
static_assert(rowsFollowTheMembers(), "the standard tags are not in MP4Tags's member order");
static_assert(sizeof(MP4Tags) == sizeof(void*) * (kTagCount + 3),
              "an MP4Tags member has no row among the standard tags");

extern const std::array<TagField, kTagCount> kTagFields;

constexpr FourCC kCoverCode = 0x636f7672;  // "covr"

// A member's value, independent of the record's memory.
struct TagValue {
  bool present = false;
  std::string text;
  uint64_t number = 0;  // integer value; for pairs the index
  uint16_t total = 0;   // pairs only
  bool operator==(const TagValue&) const = default;
};

struct ArtworkEntry {
  SharedBytes bytes;  // shared with the data atom it was read from
  MP4TagArtworkType type = MP4_ART_UNDEFINED;
  bool operator==(const ArtworkEntry&) const = default;
};

// The bytes of the tag record's artwork entry `index`, sharing the record's buffer (which
// they keep alive); empty when there is no such entry.
SharedBytes artworkBytes(const MP4Tags* tags, uint32_t index);

// What the item list holds for a member: the first item of its code, its first data
// atom, when that decodes to a value the member can hold.
TagValue readTagValue(const TagField& field, const ItemList& items);
// The same for the item found for it (null when there is none), or its first data atom.
TagValue readTagValue(const TagField& field, const Item* item);
TagValue readTagValue(const TagField& field, const DataView& atom);
// The same into `out`, which holds no value.
void readTagValueInto(const TagField& field, const DataView& atom, TagValue& out);
// The first live item of each member's code, in one pass over the list.
std::array<const Item*, kTagCount> firstItemsOfFields(const ItemList& items);
std::vector<ArtworkEntry> readArtwork(const ItemList& items);

// Every member's value and the covers, as a fetch gives them.
struct TagValues {
  std::array<TagValue, kTagCount> members;
  std::vector<ArtworkEntry> art;
};
// Sets every member and the covers to what the list holds.
void readTags(const ItemList& items, TagValues& out);
// The same for the list parseItemList would make of this ilst body, read from its item
// boxes without making it: only the covers' items are parsed.
void readTagsFromItemBoxes(const SharedBytes& body, TagValues& out);

// Make the item list hold `value` for the member: removal when absent, else one item
// of the canonical type and width, in place of the first of its code.
// MP4_REASON_TOO_LARGE when the list has no room for a new item.
MP4Reason writeTagValue(const TagField& field, const TagValue& value, ItemList& items);
MP4Reason writeArtwork(const std::vector<ArtworkEntry>& art, ItemList& items);

}  // namespace quorvane::container

#endif
