// The tag bridge's rows, made from the two tables that already hold the facts: the
// record's fields (metadata_fields.h: each field kept in a tag names its bridge pair,
// MP4TagsRead<Bridge> and MP4TagsWrite<Bridge>) joined on the record field with the
// standard tags (container/standard_tags.h: the MP4Tags member and the setter that hold
// it). Nothing here is a list of tags.
#ifndef QUORVANE_TAGS_TAG_TABLES_H
#define QUORVANE_TAGS_TAG_TABLES_H

#include <string_view>

#include "container/tag_fields.h"
#include "quorvane/metadata_fields.h"

namespace quorvane::tag_tables {

using container::kTagCount;

// The standard tag (its index among the members of MP4Tags) that holds the record field
// `field`; kTagCount when none does.
constexpr size_t tagHolding(std::string_view field) {
  constexpr std::string_view heldFields[] = {
#define QUORVANE_HELD_FIELD(setter, code, member, kind, width, name, recordField, maximum) \
  recordField,
      QUORVANE_TAG_FIELDS(QUORVANE_HELD_FIELD)
#undef QUORVANE_HELD_FIELD
  };
  for (size_t i = 0; i < kTagCount; ++i) {
    if (!field.empty() && heldFields[i] == field) return i;
  }
  return kTagCount;
}

// The member of MP4Tags that standard tag I is, and its setter.
template <size_t I>
struct StandardTag;
#define QUORVANE_STANDARD_TAG(setter, code, member, ...)                              \
  template <>                                                                         \
  struct StandardTag<size_t(container::Tag::setter)> {                                \
    static constexpr auto held = &MP4Tags::member;                                    \
    static constexpr auto set = &MP4TagsSet##setter;                                  \
    using Value = std::remove_cv_t<std::remove_pointer_t<decltype(MP4Tags::member)>>; \
  };
QUORVANE_TAG_FIELDS(QUORVANE_STANDARD_TAG)
#undef QUORVANE_STANDARD_TAG

// True when `field` is a record field kept in a tag (an image or not).
constexpr bool isTagField(std::string_view field) {
  constexpr std::string_view tagFields[] = {
#define QUORVANE_RECORD_TAG(Type, field, Setter, bits, Bridge) #field,
#define QUORVANE_RECORD_ITEM(...)
      QUORVANE_METADATA_FIELDS(QUORVANE_RECORD_TAG, QUORVANE_RECORD_ITEM)
#undef QUORVANE_RECORD_TAG
#undef QUORVANE_RECORD_ITEM
  };
  for (std::string_view f : tagFields) {
    if (f == field) return true;
  }
  return false;
}

// Every standard tag that names a record field feeds one the record has.
#define QUORVANE_FEEDS_A_FIELD(setter, code, member, kind, width, name, recordField, maximum) \
  static_assert(std::string_view(recordField).empty() || isTagField(recordField),             \
                "MP4Tags::" #member " names a record field that is no tag field");
QUORVANE_TAG_FIELDS(QUORVANE_FEEDS_A_FIELD)
#undef QUORVANE_FEEDS_A_FIELD

}  // namespace quorvane::tag_tables

#endif  // QUORVANE_TAGS_TAG_TABLES_H
