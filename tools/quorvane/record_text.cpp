/*
 * Formats a record for the terminal, either as a listing or as the old and new values of an edit.
 * Both walk metadataFields(), turn values into text with one visitor, pad the label to a common
 * width and pass the text through displayLines, which indents further lines to match. Absent
 * values must be dealt with before the visitor runs, since it dereferences what it is given.
 */
#include "record_text.h"

#include <string_view>

#include "cover_info.h"
#include "field_changes.h"
#include "field_names.h"
#include "visible_text.h"

namespace quorvane::tool {

namespace {

// Names of the common codes, after the number.
std::string numberNote(std::string_view field, const Number& number) {
  // The codes are matched as unsigned, so a negative is turned away first. An empty result means
  // no note: mediaType 10 gets " (TV show)" after the number, 12 gets nothing.
  if (number.isNegative()) return "";
  const std::uint64_t v = number.unsignedLongLongValue();
  if (field == "mediaType") {
    switch (v) {
      case 0:
        return "movie (old)";
      case 1:
        return "music";
      case 2:
        return "audiobook";
      case 6:
        return "music video";
      case 9:
        return "movie";
      case 10:
        return "TV show";
      case 11:
        return "booklet";
      case 14:
        return "ringtone";
      case 21:
        return "podcast";
      default:
        return "";
    }
  }
  if (field == "rating") {
    switch (v) {
      case 0:
        return "none";
      case 1:
        return "explicit";
      case 2:
        return "clean";
      case 4:
        return "explicit (old)";
      default:
        return "";
    }
  }
  if (field == "hdVideo") {
    switch (v) {
      case 0:
        return "no";
      case 1:
        return "720p";
      case 2:
        return "1080p";
      default:
        return "";
    }
  }
  return "";
}

// Holds references and a view, so it is used within the expression that makes it. `path` matters
// for covers alone.
struct ValueText {
  std::string_view field;
  const MP4Metadata& record;
  const std::string& path;

  std::string operator()(std::monostate) const { return "(none)"; }
  std::string operator()(const Text& text) const { return *text; }
  std::string operator()(const NumberRef& number) const {
    std::string note = numberNote(field, *number);
    return number->description() + (note.empty() ? "" : " (" + note + ")");
  }
  std::string operator()(const ImageRef& image) const {
    return coverText(describeCover(*image, path));
  }
  std::string operator()(const NameList& names) const {
    std::string joined;
    for (const std::string& name : *names) {
      if (!joined.empty()) joined += ", ";
      joined += name;
    }
    return joined;
  }
};

// Lines after the first start under the value column. Other control
// characters become '?', so that a tag cannot send escape sequences to the
// terminal.
std::string displayLines(const std::string& value, std::size_t column) {
  std::string out;
  for (char c : value) {
    // Where char is signed, a UTF-8 byte such as 0xC3 would be negative, fall below 0x20 and be
    // replaced.
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '\n') {
      out += c;
      out.append(column, ' ');
    } else if ((u < 0x20 && c != '\t') || u == 0x7F) {
      out += '?';
    } else {
      out += c;
    }
  }
  return out;
}

std::string fieldLabel(const MetadataField& field) {
  std::string label = kebabName(field.name);
  // Pads with spaces: if the longest name had 20 characters, labels would take 22 and, after the
  // two-space indent, values would start after 24, the 2 + labelWidth given to displayLines.
  label.resize(longestKebabName() + 2, ' ');
  return label;
}

}  // namespace

std::string recordText(const MP4Metadata& record, const std::string& path, bool all) {
  const std::size_t labelWidth = longestKebabName() + 2;
  std::string out = visibleText(path) + "\n";
  for (const MetadataField& field : metadataFields()) {
    FieldValue value = field.get(record);
    if (isAbsent(value)) {
      if (!all) continue;
      // The visitor would dereference an empty reference; std::monostate prints "(none)" instead.
      value = std::monostate{};
    }
    const std::string text = std::visit(ValueText{field.name, record, path}, value);
    out += "  " + fieldLabel(field) + displayLines(text, 2 + labelWidth) + "\n";
  }
  return out;
}

std::string changesText(const MP4Metadata& before, const MP4Metadata& after,
                        const std::string& path) {
  const std::size_t labelWidth = longestKebabName() + 2;
  std::string out = visibleText(path) + "\n";
  bool changed = false;
  for (const MetadataField& field : metadataFields()) {
    const FieldValue old = field.get(before);
    const FieldValue now = field.get(after);
    // The new cover is not in the file yet, so it is described by its pixels.
    const std::string oldText =
        isAbsent(old) ? "(none)" : std::visit(ValueText{field.name, before, path}, old);
    const std::string newText =
        isAbsent(now) ? "(none)" : std::visit(ValueText{field.name, after, ""}, now);
    // Covers are compared by reference, as their texts are made with different paths and may
    // differ for the same image. Other kinds count as unchanged when their texts match.
    const bool same = field.kind == FieldKind::Image
                          ? (isAbsent(old) && isAbsent(now)) ||
                                (!isAbsent(old) && !isAbsent(now) &&
                                 std::get<ImageRef>(old) == std::get<ImageRef>(now))
                          : oldText == newText;
    if (same) continue;
    changed = true;
    // Old and new are joined first, so a line break in either one indents to the value column.
    out +=
        "  " + fieldLabel(field) + displayLines(oldText + " -> " + newText, 2 + labelWidth) + "\n";
  }
  if (!changed) out += "  (nothing would change)\n";
  return out;
}

}  // namespace quorvane::tool
