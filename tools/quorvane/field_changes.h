// Field changes gathered before any file is touched, applied per file.
#ifndef QUORVANE_TOOL_FIELD_CHANGES_H
#define QUORVANE_TOOL_FIELD_CHANGES_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane/metadata.h"

namespace quorvane::tool {

struct FieldChange {
  std::size_t field;  // index in metadataFields()
  FieldValue value;   // std::monostate clears the field
};

using FieldChanges = std::vector<FieldChange>;

// Absent: std::monostate, or (defensively) an empty pointer.
bool isAbsent(const FieldValue& value);

// A later change of the same field replaces an earlier one.
void addChange(FieldChanges& changes, FieldChange change);

void applyChanges(MP4Metadata& record, const FieldChanges& changes);

// A number of the width the field is stored with.
NumberRef fieldNumber(std::string_view fieldName, std::uint64_t value);

// Text from an argument; absent when the bytes are not UTF-8.
Text argumentText(std::string_view bytes);

// Why bytes cannot be stored as a text value ("is not valid UTF-8", "holds a
// NUL character ..."), or nothing.
std::optional<std::string> textProblem(std::string_view bytes);

// The same for a name in a name list, which the credits item keeps as XML:
// XML 1.0 cannot carry control characters other than tab, line feed and
// carriage return.
std::optional<std::string> nameProblem(std::string_view bytes);

}  // namespace quorvane::tool

#endif
