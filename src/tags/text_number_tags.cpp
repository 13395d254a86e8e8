// The 66 text and number tag functions of quorvane/tags.h: one pair per record field
// kept in a text or number tag, made from the rows of tags/tag_tables.h. Each pair is
// checked against its declaration in tags.h before it is defined.
#include <cstdint>
#include <optional>
#include <string_view>
#include <type_traits>

#include "quorvane/tags.h"
#include "tags/tag_tables.h"

namespace quorvane {
namespace {

using tag_tables::kTagCount;
using tag_tables::StandardTag;
using tag_tables::tagHolding;

// Written for an absent number: nothing (the tag is removed), but for the media type.
constexpr std::optional<std::uint8_t> absentNumber(std::string_view field) {
  if (field == "mediaType") return 9;
  return std::nullopt;
}

// ---- the shared bodies ----------------------------------------------------

template <size_t I>
Text readText(const MP4Tags* tags) {
  const char* member = tags->*StandardTag<I>::held;
  return member ? textFromCString(member) : nullptr;
}

// The UTF-8 form of the text, or null (removal). An empty text stays a tag.
template <size_t I>
bool writeText(const MP4Tags* tags, const Text& value) {
  return StandardTag<I>::set(tags, value ? value->c_str() : nullptr);
}

// An unsigned number of the member's width.
template <class T>
NumberRef numberOf(T v) {
  if constexpr (sizeof(T) == 1) {
    return Number::numberWithUnsignedChar(v);
  } else if constexpr (sizeof(T) == 2) {
    return Number::numberWithUnsignedShort(v);
  } else if constexpr (sizeof(T) == 4) {
    return Number::numberWithUnsignedInt(v);
  } else {
    return Number::numberWithUnsignedLongLong(v);
  }
}

template <size_t I>
NumberRef readNumber(const MP4Tags* tags) {
  const auto* member = tags->*StandardTag<I>::held;
  return member ? numberOf(*member) : nullptr;
}

// Narrowed as the file stores it: the low bits of intValue, except the one
// 64-bit tag, which takes the whole value.
template <class T>
T narrow(const Number& number) {
  if constexpr (sizeof(T) == sizeof(std::uint64_t)) {
    return number.unsignedLongLongValue();
  } else {
    return static_cast<T>(static_cast<std::uint32_t>(number.intValue()));
  }
}

template <size_t I>
bool writeNumber(const MP4Tags* tags, const NumberRef& value, std::optional<std::uint8_t> absent) {
  using T = typename StandardTag<I>::Value;
  T bits = 0;
  if (value) {
    bits = narrow<T>(*value);
  } else if (absent) {
    bits = *absent;
  } else {
    return StandardTag<I>::set(tags, nullptr);
  }
  return StandardTag<I>::set(tags, &bits);
}

}  // namespace

// ---- the exported functions -----------------------------------------------

#define QUORVANE_DECLARED_AS(Type, Bridge)                                                   \
  static_assert(                                                                             \
      std::is_same_v<decltype(MP4TagsRead##Bridge), Type(const MP4Tags*)> &&                 \
          std::is_same_v<decltype(MP4TagsWrite##Bridge), bool(const MP4Tags*, const Type&)>, \
      "tags.h declares MP4TagsRead" #Bridge " or MP4TagsWrite" #Bridge " otherwise");

#define QUORVANE_BRIDGE_Text(field, bits, Bridge)                                              \
  static_assert(tagHolding(#field) < kTagCount, "no standard tag holds " #field);              \
  static_assert(std::is_same_v<typename StandardTag<tagHolding(#field)>::Value, char>,         \
                #field " is held in a tag that is no text");                                   \
  QUORVANE_DECLARED_AS(Text, Bridge)                                                           \
  Text MP4TagsRead##Bridge(const MP4Tags* tags) { return readText<tagHolding(#field)>(tags); } \
  bool MP4TagsWrite##Bridge(const MP4Tags* tags, const Text& value) {                          \
    return writeText<tagHolding(#field)>(tags, value);                                         \
  }

#define QUORVANE_BRIDGE_NumberRef(field, bits, Bridge)                               \
  static_assert(tagHolding(#field) < kTagCount, "no standard tag holds " #field);    \
  static_assert(sizeof(typename StandardTag<tagHolding(#field)>::Value) * 8 == bits, \
                "the record's width of " #field " is not its tag's");                \
  QUORVANE_DECLARED_AS(NumberRef, Bridge)                                            \
  NumberRef MP4TagsRead##Bridge(const MP4Tags* tags) {                               \
    return readNumber<tagHolding(#field)>(tags);                                     \
  }                                                                                  \
  bool MP4TagsWrite##Bridge(const MP4Tags* tags, const NumberRef& value) {           \
    return writeNumber<tagHolding(#field)>(tags, value, absentNumber(#field));       \
  }

// The image's pair is artwork.cpp's.
#define QUORVANE_BRIDGE_ImageRef(field, bits, Bridge) \
  static_assert(tagHolding(#field) == kTagCount, #field " is kept in the covers");

#define QUORVANE_DEFINE_TAG(Type, field, Setter, bits, Bridge) \
  QUORVANE_BRIDGE_##Type(field, bits, Bridge)
#define QUORVANE_NOT_A_TAG(...)

QUORVANE_METADATA_FIELDS(QUORVANE_DEFINE_TAG, QUORVANE_NOT_A_TAG)

}  // namespace quorvane
