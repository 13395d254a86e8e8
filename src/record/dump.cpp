// printAll: the record listed to the log, one entry per field.
#include <cstddef>
#include <string>
#include <variant>
#include <vector>

#include "quorvane/log.h"
#include "quorvane/metadata.h"

namespace quorvane {

namespace {

// A tab, then the name, the colon and spaces taking 15 characters together,
// then the value.
constexpr std::size_t kLabelWidth = 15;

std::string labelOf(const char* name) {
  std::string label = std::string(name) + ":";
  if (label.size() < kLabelWidth) label.resize(kLabelWidth, ' ');
  return "\t" + label;
}

constexpr const char* kAbsent = "(null)";

// ("a", "b"): each name quoted, a quote or backslash inside it escaped.
std::string describeNames(const std::vector<std::string>& names) {
  std::string out = "(";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += '"';
    for (char c : names[i]) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
  }
  out += ')';
  return out;
}

std::string describe(const FieldValue& value) {
  if (const Text* text = std::get_if<Text>(&value)) return **text;
  if (const NumberRef* number = std::get_if<NumberRef>(&value)) return (*number)->description();
  if (const ImageRef* image = std::get_if<ImageRef>(&value)) return (*image)->description();
  if (const NameList* names = std::get_if<NameList>(&value)) return describeNames(**names);
  return kAbsent;
}

}  // namespace

// The value is appended to its label, never read as a format.
void MP4Metadata::printAll() const {
  log("MP4Metadata :");
  for (const MetadataField& field : metadataFields()) {
    log(labelOf(field.name) + describe(field.get(*this)));
  }
}

}  // namespace quorvane
