// The field table: the forty fields in the record's order, each reached
// through its own getter and setter.
#include <array>
#include <utility>
#include <variant>

#include "quorvane/metadata.h"

namespace quorvane {

namespace {

// Declared without a body, so a field type that has no specialisation below stops the table from
// compiling.
template <class T>
constexpr FieldKind kindOf();
template <>
constexpr FieldKind kindOf<Text>() {
  return FieldKind::Text;
}
template <>
constexpr FieldKind kindOf<NumberRef>() {
  return FieldKind::Number;
}
template <>
constexpr FieldKind kindOf<ImageRef>() {
  return FieldKind::Image;
}
template <>
constexpr FieldKind kindOf<NameList>() {
  return FieldKind::NameList;
}

// The getter is a template argument, so each field gets a plain function whose address can sit in
// a constant table. A null pointer becomes monostate, which makes absence look the same for every
// type.
template <class T, T (MP4Metadata::*Get)() const>
FieldValue getValue(const MP4Metadata& record) {
  T value = (record.*Get)();
  if (!value) return std::monostate{};
  return FieldValue(std::move(value));
}

// An absent value reaches the setter as null. A value of another type returns false before the
// setter runs, leaving the record unchanged.
template <class T, void (MP4Metadata::*Set)(T)>
bool setValue(MP4Metadata& record, const FieldValue& value) {
  if (std::holds_alternative<std::monostate>(value)) {
    (record.*Set)(nullptr);
    return true;
  }
  const T* present = std::get_if<T>(&value);
  if (!present) return false;
  (record.*Set)(*present);
  return true;
}

template <class T, T (MP4Metadata::*Get)() const, void (MP4Metadata::*Set)(T)>
constexpr MetadataField entry(const char* name, unsigned bits) {
  return MetadataField{name, kindOf<T>(), bits, &getValue<T, Get>, &setValue<T, Set>};
}

// The name is the getter's own, so the two cannot drift apart.
#define QUORVANE_TAG_FIELD(Type, field, Setter, bits, Bridge) \
  entry<Type, &MP4Metadata::field, &MP4Metadata::Setter>(#field, bits),
#define QUORVANE_ITEM_FIELD(Type, field, Setter) \
  entry<Type, &MP4Metadata::field, &MP4Metadata::Setter>(#field, 0),

constexpr std::array<MetadataField, kMetadataFieldCount> kFields{
    {QUORVANE_METADATA_FIELDS(QUORVANE_TAG_FIELD, QUORVANE_ITEM_FIELD)}};

// Each row expands to +1, so three rows would give 0 +1 +1 +1. Too few rows would otherwise
// compile, leaving the trailing entries with null function pointers.
#define QUORVANE_COUNT_FIELD(...) +1
static_assert(0 QUORVANE_METADATA_FIELDS(QUORVANE_COUNT_FIELD, QUORVANE_COUNT_FIELD) ==
              kMetadataFieldCount);

#undef QUORVANE_TAG_FIELD
#undef QUORVANE_ITEM_FIELD
#undef QUORVANE_COUNT_FIELD

// A number's width is one a tag can have; nothing else has one.
constexpr bool widthsFitKinds() {
  for (const MetadataField& field : kFields) {
    const bool number = field.kind == FieldKind::Number;
    const bool tagWidth =
        field.bits == 8 || field.bits == 16 || field.bits == 32 || field.bits == 64;
    // The second test catches odd widths on other kinds: text with 12 bits passes the first, since
    // both flags are false, but is rejected by the second.
    if (number != tagWidth || (!number && field.bits != 0)) return false;
  }
  return true;
}
static_assert(widthsFitKinds());

}  // namespace

const std::array<MetadataField, kMetadataFieldCount>& metadataFields() { return kFields; }

}  // namespace quorvane
