/*
 * Gathers edits as pairs of field index and value, and writes them into a metadata record in one
 * pass. addChange keeps one entry per field, so applyChanges sets a field once at most for a list
 * built that way. The other functions serve the values before they enter the list: they pick a
 * number's type, convert text, and say why bytes are unfit.
 */
#include "field_changes.h"

#include <cstdio>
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
      // The new value takes the old one's place in the list, so the order of the fields stays that
      // of their first mention.
      existing = std::move(change);
      return;
    }
  }
  changes.push_back(std::move(change));
}

void applyChanges(MP4Metadata& record, const FieldChanges& changes) {
  const auto& fields = metadataFields();
  for (const FieldChange& change : changes) {
    // The index is used unchecked: it must come from metadataFields() itself.
    fields[change.field].set(record, change.value);
  }
}

NumberRef fieldNumber(std::string_view fieldName, std::uint64_t value) {
  // The field's limit picks the type, not the value: 5 in a field limited to 65535 becomes an
  // unsigned short. The value must already be within the limit for the casts to keep it whole.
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

std::optional<std::string> textProblem(std::string_view bytes) {
  if (!argumentText(bytes)) return "is not valid UTF-8";
  if (bytes.find('\0') != std::string_view::npos) {
    return "holds a NUL character, which a tag cannot store (the text would end there)";
  }
  return std::nullopt;
}

std::optional<std::string> nameProblem(std::string_view bytes) {
  if (auto problem = textProblem(bytes)) return problem;
  for (char c : bytes) {
    const unsigned char u = static_cast<unsigned char>(c);
    // Testing single bytes is enough, since every byte of a multi-byte UTF-8 character is 0x80 or
    // above.
    if (u < 0x20 && c != '\t' && c != '\n' && c != '\r') {
      char code[8];
      std::snprintf(code, sizeof code, "U+%04X", u);
      return std::string("holds the control character ") + code +
             ", which the credits item (XML) cannot carry";
    }
  }
  return std::nullopt;
}

}  // namespace quorvane::tool
