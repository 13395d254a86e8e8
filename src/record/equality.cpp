// Comparing records field by field.
#include <cxxabi.h>

#include <any>
#include <memory>
#include <typeinfo>
#include <variant>

#include "quorvane/metadata.h"

namespace quorvane {

namespace {

// Both present and of the same kind: text and name lists by content, literally
// (no case folding, no normalisation); numbers by value across widths; the
// image by identity.
bool presentValuesEqual(const FieldValue& a, const FieldValue& b) {
  if (a.index() != b.index()) return false;
  if (const Text* text = std::get_if<Text>(&a)) return **text == *std::get<Text>(b);
  if (const NumberRef* number = std::get_if<NumberRef>(&a)) {
    return (*number)->isEqualToNumber(*std::get<NumberRef>(b));
  }
  if (const ImageRef* image = std::get_if<ImageRef>(&a)) return *image == std::get<ImageRef>(b);
  if (const NameList* names = std::get_if<NameList>(&a)) return **names == *std::get<NameList>(b);
  return false;
}

bool isAbsent(const FieldValue& value) { return std::holds_alternative<std::monostate>(value); }

// An absent other record reads as absent in every field. Stops at the first
// field that differs; absent never matches a present value.
bool fieldsEqual(const MP4Metadata& record, const MP4Metadata* other) {
  for (const MetadataField& field : metadataFields()) {
    FieldValue mine = field.get(record);
    FieldValue theirs = other ? field.get(*other) : FieldValue{std::monostate{}};
    if (isAbsent(mine) && isAbsent(theirs)) continue;
    if (isAbsent(mine) || isAbsent(theirs)) return false;
    if (!presentValuesEqual(mine, theirs)) return false;
  }
  return true;
}

// The record the object refers to, or null when it refers to none.
const MP4Metadata* recordIn(const std::any& object) {
  if (auto p = std::any_cast<std::shared_ptr<MP4Metadata>>(&object)) return p->get();
  if (auto p = std::any_cast<std::shared_ptr<const MP4Metadata>>(&object)) return p->get();
  if (auto p = std::any_cast<MP4Metadata*>(&object)) return *p;
  if (auto p = std::any_cast<const MP4Metadata*>(&object)) return *p;
  return nullptr;
}

// Whether the object is of that class or of one derived from it (publicly and
// unambiguously), judged by the classes the objects really have.
bool isKindOf(const MP4Metadata& object, const std::type_info& cls) {
  const std::type_info& own = typeid(object);
  if (own == cls) return true;
#if defined(__GLIBCXX__)
  // The C++ ABI's own base-class walk, the one that matches a thrown object to
  // a handler; it wants the address of the whole object.
  void* whole = const_cast<void*>(dynamic_cast<const void*>(&object));
  return own.__do_upcast(static_cast<const abi::__class_type_info*>(&cls), &whole);
#else
  // Without that walk only the plain record's class is known to be a base.
  return cls == typeid(MP4Metadata);
#endif
}

}  // namespace

bool MP4Metadata::isEqualToMetadata(const std::shared_ptr<const MP4Metadata>& other) const {
  return fieldsEqual(*this, other.get());
}

bool MP4Metadata::isEqualTo(const std::any& object) const {
  return isEqualToRecord(recordIn(object));
}

bool MP4Metadata::isEqualToRecord(const MP4Metadata* other) const {
  if (other == this) return true;
  if (!other || !isKindOf(*other, typeid(*this))) return false;
  return fieldsEqual(*this, other);
}

}  // namespace quorvane
