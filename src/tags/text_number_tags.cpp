// The 66 text and number tag functions, generated from the two tables of
// tags/tag_tables.h.
#include <cstdint>
#include <optional>
#include <type_traits>

#include "quorvane/tags.h"
#include "tags/tag_tables.h"

namespace quorvane {
namespace {

// Written for an absent number: nothing (the tag is removed), or a value.
constexpr std::optional<std::uint8_t> kRemoveTag;
constexpr std::optional<std::uint8_t> kMediaTypeWhenAbsent = 9;

// ---- the shared bodies ----------------------------------------------------

using TextSetter = bool (*)(const MP4Tags*, const char*);

Text readText(const char* member) { return member ? textFromCString(member) : nullptr; }

// The UTF-8 form of the text, or null (removal). An empty text stays a tag.
bool writeText(const MP4Tags* tags, const Text& value, TextSetter setter) {
  return setter(tags, value ? value->c_str() : nullptr);
}

template <class T>
using NumberSetter = bool (*)(const MP4Tags*, const T*);

template <class T>
NumberRef readNumber(const T* member, NumberRef (*make)(T)) {
  return member ? make(*member) : nullptr;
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

template <class T>
bool writeNumber(const MP4Tags* tags, const NumberRef& value, NumberSetter<T> setter,
                 std::optional<std::uint8_t> absent) {
  T bits = 0;
  if (value) {
    bits = narrow<T>(*value);
  } else if (absent) {
    bits = *absent;
  } else {
    return setter(tags, nullptr);
  }
  return setter(tags, &bits);
}

}  // namespace

// ---- the exported functions -----------------------------------------------

#define QUORVANE_DEFINE_TEXT_TAG(Field, member, setter)                           \
  Text MP4TagsRead##Field(const MP4Tags* tags) { return readText(tags->member); } \
  bool MP4TagsWrite##Field(const MP4Tags* tags, const Text& value) {              \
    return writeText(tags, value, setter);                                        \
  }

#define QUORVANE_DEFINE_NUMBER_TAG(Field, member, bits, constructor, setter, absent)               \
  static_assert(sizeof(std::remove_pointer_t<decltype(MP4Tags::member)>) * 8 == bits,              \
                "width of " #member);                                                              \
  NumberRef MP4TagsRead##Field(const MP4Tags* tags) {                                              \
    return readNumber(tags->member, &Number::constructor);                                         \
  }                                                                                                \
  bool MP4TagsWrite##Field(const MP4Tags* tags, const NumberRef& value) {                          \
    return writeNumber<std::remove_cvref_t<decltype(*tags->member)>>(tags, value, setter, absent); \
  }

QUORVANE_TEXT_TAGS(QUORVANE_DEFINE_TEXT_TAG)
QUORVANE_NUMBER_TAGS(QUORVANE_DEFINE_NUMBER_TAG)

}  // namespace quorvane
