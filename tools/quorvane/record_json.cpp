/*
 * Turns a record into a JSON object, and JSON back into checked field changes. Both directions go
 * through the metadataFields() table, so the names written are the names accepted. A manifest is
 * loaded as bytes under a size limit and split into JSON values, and each value becomes an entry
 * with an optional file name and its changes. The first problem stops the reading; the key, then
 * the path, is put before its reason on the way out.
 */
#include "record_json.h"

#include <algorithm>
#include <cctype>

#include "cover_info.h"
#include "decimal.h"
#include "field_names.h"
#include "file_bytes.h"
#include "image_file.h"

namespace quorvane::tool {

namespace {

constexpr std::size_t kMaxJSONFileBytes = 64u * 1024 * 1024;

// Visitor over FieldValue with one overload per kind; an empty reference becomes JSON null just as
// std::monostate does. `path` is a reference, so the visitor must not outlive the string; only the
// cover description uses it.
struct ValueJSON {
  const std::string& path;

  nlohmann::ordered_json operator()(std::monostate) const { return nullptr; }
  nlohmann::ordered_json operator()(const Text& text) const {
    if (!text) return nullptr;
    return *text;
  }
  nlohmann::ordered_json operator()(const NumberRef& number) const {
    if (!number) return nullptr;
    // Signed and unsigned reads are split so that both ends survive: -1 is written as -1, not
    // 18446744073709551615, and a value above 9223372036854775807 does not turn negative.
    if (number->isNegative()) return number->longLongValue();
    return number->unsignedLongLongValue();
  }
  nlohmann::ordered_json operator()(const ImageRef& image) const {
    if (!image) return nullptr;
    const CoverInfo cover = describeCover(*image, path);
    nlohmann::ordered_json out;
    out["format"] = cover.format;
    out["width"] = cover.width;
    out["height"] = cover.height;
    out["bytes"] = cover.bytes ? nlohmann::ordered_json(*cover.bytes) : nullptr;
    return out;
  }
  nlohmann::ordered_json operator()(const NameList& names) const {
    if (!names) return nullptr;
    return *names;
  }
};

// A string that can be stored: `problem` says why not when it cannot.
bool textFrom(const nlohmann::json& value, bool isName, Text& text, std::string& problem) {
  // False with `problem` untouched means the wrong JSON kind; callers find it empty and use their
  // own general wording. A string refused for its content fills `problem`.
  if (!value.is_string()) return false;
  const auto& s = value.get_ref<const std::string&>();
  if (auto why = isName ? nameProblem(s) : textProblem(s)) {
    problem = *why;
    return false;
  }
  text = argumentText(s);
  return text != nullptr;
}

// Leaves `error` without a subject, since changesFromJSON puts the quoted key before it:
// "tvEpisodeID" must be a string or null. `out` is set only on success.
bool valueFromJSON(const MetadataField& field, const nlohmann::json& value, FieldValue& out,
                   std::string& error) {
  if (value.is_null()) {
    out = std::monostate{};
    return true;
  }
  switch (field.kind) {
    case FieldKind::Text: {
      Text text;
      std::string problem;
      if (!textFrom(value, false, text, problem)) {
        error = problem.empty() ? "must be a string or null" : problem;
        return false;
      }
      out = text;
      return true;
    }
    case FieldKind::Number: {
      const std::uint64_t maximum = numberFieldMaximum(field.name);
      // The kind is tested before the conversion: the parser stores -1 as signed and 3.0 as a
      // float, so both are refused. With a maximum of 255, 255 passes and 256 does not.
      if (!value.is_number_unsigned() || value.get<std::uint64_t>() > maximum) {
        error = "must be a whole number from 0 to " + std::to_string(maximum) + ", or null";
        return false;
      }
      out = fieldNumber(field.name, value.get<std::uint64_t>());
      return true;
    }
    case FieldKind::NameList: {
      if (!value.is_array()) {
        error = "must be an array of strings or null";
        return false;
      }
      std::vector<std::string> names;
      for (const auto& name : value) {
        Text text;
        std::string problem;
        if (!textFrom(name, true, text, problem)) {
          error = problem.empty() ? "must be an array of strings or null"
                                  : "has a name that " + problem;
          return false;
        }
        names.push_back(*text);
      }
      out = makeNameList(std::move(names));
      return true;
    }
    case FieldKind::Image:
      break;  // handled by the caller
  }
  error = "unsupported field";
  return false;
}

}  // namespace

// ordered_json keeps insertion order, so "file" comes first and the fields follow in table order,
// absent ones as null.
nlohmann::ordered_json recordJSON(const MP4Metadata& record, const std::string& path) {
  nlohmann::ordered_json out;
  out["file"] = path;
  for (const MetadataField& field : metadataFields()) {
    out[field.name] = std::visit(ValueJSON{path}, field.get(record));
  }
  return out;
}

// Changes are added as keys are read, so after a failure `changes` may hold those from before the
// bad key; readManifest then drops the entry.
bool changesFromJSON(const nlohmann::json& object, FieldChanges& changes, std::string& error) {
  if (!object.is_object()) {
    error = "expected a JSON object";
    return false;
  }
  const auto& fields = metadataFields();
  for (const auto& [key, value] : object.items()) {
    if (key == "file") continue;
    std::optional<std::size_t> index;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (key == fields[i].name) index = i;
    }
    if (!index) {
      error = "unknown field \"" + key + "\"";
      return false;
    }
    const MetadataField& field = fields[*index];
    if (field.kind == FieldKind::Image) {
      if (value.is_object()) continue;  // a description of the cover: leave it
      if (value.is_null()) {
        addChange(changes, {*index, std::monostate{}});
        continue;
      }
      if (!value.is_string()) {
        error = "\"artwork\" must be an object (kept), a path to an image, or null";
        return false;
      }
      std::string reason;
      // The image is loaded while the JSON is checked, so an unreadable path fails the whole
      // object.
      ImageRef image = readImageFile(value.get<std::string>(), reason);
      if (!image) {
        error = "cannot read image " + value.get<std::string>() + ": " + reason;
        return false;
      }
      addChange(changes, {*index, image});
      continue;
    }
    FieldValue converted;
    std::string reason;
    if (!valueFromJSON(field, value, converted, reason)) {
      error = "\"" + key + "\" " + reason;
      return false;
    }
    addChange(changes, {*index, std::move(converted)});
  }
  return true;
}

namespace {

// The objects of a document: one object, an array of them, or JSON Lines.
bool objectsOf(const std::vector<std::uint8_t>& bytes, std::vector<nlohmann::json>& objects,
               std::string& error) {
  // With exceptions off, a failed parse gives a discarded value. Two objects on two lines fail as
  // one document and go on to the line loop below; a single valid object, even spread over several
  // lines, does not get that far.
  nlohmann::json whole = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr,
                                               /*allow_exceptions=*/false);
  if (whole.is_array()) {
    objects.assign(whole.begin(), whole.end());
    return true;
  }
  if (!whole.is_discarded()) {
    objects.push_back(std::move(whole));
    return true;
  }
  std::size_t lineNumber = 0;
  auto line = bytes.begin();
  while (line != bytes.end()) {
    const auto end = std::find(line, bytes.end(), '\n');
    ++lineNumber;
    // Blank lines are skipped but counted, so the number in an error matches the file. Empty input
    // yields no objects and still succeeds.
    if (std::any_of(line, end, [](std::uint8_t c) { return !std::isspace(c); })) {
      nlohmann::json object = nlohmann::json::parse(line, end, nullptr, false);
      if (object.is_discarded()) {
        error = lineNumber == 1 && end == bytes.end()
                    ? "not valid JSON"
                    : "line " + std::to_string(lineNumber) + ": not valid JSON";
        return false;
      }
      objects.push_back(std::move(object));
    }
    // Stepping past the newline is valid only when one was found. After a final newline the next
    // start is the end, so no extra line is read.
    line = end == bytes.end() ? end : end + 1;
  }
  return true;
}

}  // namespace

bool readManifest(const std::string& path, std::vector<ManifestEntry>& entries,
                  std::string& error) {
  std::vector<std::uint8_t> bytes;
  std::string reason;
  const bool read = path == "-" ? readStandardInput(kMaxJSONFileBytes, bytes, reason)
                                : readFileBytes(path, kMaxJSONFileBytes, bytes, reason);
  if (!read) {
    error = "cannot read " + path + ": " + reason;
    return false;
  }
  std::vector<nlohmann::json> objects;
  if (!objectsOf(bytes, objects, reason)) {
    error = path + ": " + reason + " (expected objects as `show --json` prints them)";
    return false;
  }
  for (std::size_t i = 0; i < objects.size(); ++i) {
    const nlohmann::json& object = objects[i];
    const std::string where =
        path + (objects.size() > 1 ? ", object " + std::to_string(i + 1) : "") + ": ";
    ManifestEntry entry;
    // The const operator[] needs an existing key, hence contains first. Without "file" the entry's
    // name stays unset; a null there is an error, though it clears other keys.
    if (object.is_object() && object.contains("file")) {
      if (!object["file"].is_string() || object["file"].get_ref<const std::string&>().empty()) {
        error = where + "\"file\" must be the name of a file";
        return false;
      }
      entry.file = object["file"].get<std::string>();
    }
    if (!changesFromJSON(object, entry.changes, reason)) {
      error = where + (entry.file ? "(" + *entry.file + ") " : "") + reason;
      return false;
    }
    entries.push_back(std::move(entry));
  }
  return true;
}

}  // namespace quorvane::tool
