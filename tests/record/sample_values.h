// Distinct values of each field kind, for tests that go over the field table.
#ifndef QUORVANE_TESTS_RECORD_SAMPLE_VALUES_H
#define QUORVANE_TESTS_RECORD_SAMPLE_VALUES_H

#include <memory>
#include <string>
#include <variant>

#include "quorvane/image.h"
#include "quorvane/metadata.h"
#include "quorvane/values.h"

namespace quorvane::testing {

// A present value of the kind, different for each seed.
inline FieldValue sampleValue(FieldKind kind, int seed) {
  switch (kind) {
    case FieldKind::Text:
      return makeText("text " + std::to_string(seed));
    case FieldKind::Number:
      return Number::numberWithUnsignedInt(static_cast<std::uint32_t>(1000 + seed));
    case FieldKind::Image:
      return std::make_shared<Image>(ImageSize{double(seed), double(seed)});
    case FieldKind::NameList:
      return makeNameList({"first " + std::to_string(seed), "second " + std::to_string(seed)});
  }
  return std::monostate{};
}

// A record with every field set to sampleValue(kind, seed + field index).
inline std::shared_ptr<MP4Metadata> filledRecord(int seed) {
  auto record = MP4Metadata::init();
  int i = 0;
  for (const MetadataField& field : metadataFields()) {
    field.set(*record, sampleValue(field.kind, seed + i++));
  }
  return record;
}

inline bool isAbsent(const FieldValue& value) {
  return std::holds_alternative<std::monostate>(value);
}

// The same content: text and lists by value, numbers by value, images by
// identity; absent only matches absent.
inline bool sameContent(const FieldValue& a, const FieldValue& b) {
  if (a.index() != b.index()) return false;
  if (auto t = std::get_if<Text>(&a)) return **t == *std::get<Text>(b);
  if (auto n = std::get_if<NumberRef>(&a)) return (*n)->isEqualToNumber(*std::get<NumberRef>(b));
  if (auto i = std::get_if<ImageRef>(&a)) return *i == std::get<ImageRef>(b);
  if (auto l = std::get_if<NameList>(&a)) return **l == *std::get<NameList>(b);
  return true;  // both absent
}

// The address of the stored object, to tell shared from copied.
inline const void* objectOf(const FieldValue& value) {
  return std::visit(
      [](const auto& v) -> const void* {
        if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::monostate>) {
          return nullptr;
        } else {
          return v.get();
        }
      },
      value);
}

}  // namespace quorvane::testing

#endif  // QUORVANE_TESTS_RECORD_SAMPLE_VALUES_H
