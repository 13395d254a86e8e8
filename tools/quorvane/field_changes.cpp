#include "field_changes.h"

#include <limits>
#include <type_traits>

#include "field_names.h"

namespace quorvane::tool {

bool isAbsent(const FieldValue& value) {
  return std::visit(
      [](const auto& v) {
        if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::monostate>) {
          return true;
        } else {
          return v == nullptr;
        }
      },
      value);
}

void addChange(FieldChanges& changes, FieldChange change) {
  for (FieldChange& existing : changes) {
    if (existing.field == change.field) {
      existing = std::move(change);
      return;
    }
  }
  changes.push_back(std::move(change));
}

void applyChanges(MP4Metadata& record, const FieldChanges& changes) {
  const auto& fields = metadataFields();
  for (const FieldChange& change : changes) {
    fields[change.field].set(record, change.value);
  }
}

NumberRef fieldNumber(std::string_view fieldName, std::uint64_t value) {
  const std::uint64_t maximum = numberFieldMaximum(fieldName);
  if (maximum <= std::numeric_limits<std::uint8_t>::max()) {
    return Number::numberWithUnsignedChar(static_cast<std::uint8_t>(value));
  }
  if (maximum <= std::numeric_limits<std::uint16_t>::max()) {
    return Number::numberWithUnsignedShort(static_cast<std::uint16_t>(value));
  }
  if (maximum <= std::numeric_limits<std::uint32_t>::max()) {
    return Number::numberWithUnsignedInt(static_cast<std::uint32_t>(value));
  }
  return Number::numberWithUnsignedLongLong(value);
}

Text argumentText(std::string_view bytes) { return textFromUTF8(bytes.data(), bytes.size()); }

}  // namespace quorvane::tool
