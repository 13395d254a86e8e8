#include "record_json.h"

#include "cover_info.h"
#include "decimal.h"
#include "field_names.h"
#include "file_bytes.h"
#include "image_file.h"

namespace quorvane::tool {

namespace {

constexpr std::size_t kMaxJSONFileBytes = 64u * 1024 * 1024;

struct ValueJSON {
  const std::string& path;

  nlohmann::ordered_json operator()(std::monostate) const { return nullptr; }
  nlohmann::ordered_json operator()(const Text& text) const {
    if (!text) return nullptr;
    return *text;
  }
  nlohmann::ordered_json operator()(const NumberRef& number) const {
    if (!number) return nullptr;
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

bool textFrom(const nlohmann::json& value, Text& text) {
  if (!value.is_string()) return false;
  const auto& s = value.get_ref<const std::string&>();
  text = argumentText(s);
  return text != nullptr;
}

bool valueFromJSON(const MetadataField& field, const nlohmann::json& value, FieldValue& out,
                   std::string& error) {
  if (value.is_null()) {
    out = std::monostate{};
    return true;
  }
  switch (field.kind) {
    case FieldKind::Text: {
      Text text;
      if (!textFrom(value, text)) {
        error = "must be a string or null";
        return false;
      }
      out = text;
      return true;
    }
    case FieldKind::Number: {
      const std::uint64_t maximum = numberFieldMaximum(field.name);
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
        if (!textFrom(name, text)) {
          error = "must be an array of strings or null";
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

nlohmann::ordered_json recordJSON(const MP4Metadata& record, const std::string& path) {
  nlohmann::ordered_json out;
  out["file"] = path;
  for (const MetadataField& field : metadataFields()) {
    out[field.name] = std::visit(ValueJSON{path}, field.get(record));
  }
  return out;
}

bool changesFromJSON(const nlohmann::json& object, FieldChanges& changes, std::string& error) {
  if (!object.is_object()) {
    error = "expected one JSON object";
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

bool changesFromJSONFile(const std::string& path, FieldChanges& changes, std::string& error) {
  std::vector<std::uint8_t> bytes;
  std::string reason;
  const bool read = path == "-" ? readStandardInput(kMaxJSONFileBytes, bytes, reason)
                                : readFileBytes(path, kMaxJSONFileBytes, bytes, reason);
  if (!read) {
    error = "cannot read " + path + ": " + reason;
    return false;
  }
  nlohmann::json object = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr,
                                                /*allow_exceptions=*/false);
  if (object.is_discarded()) {
    error = path + ": not valid JSON (expected one object as `show --json` prints)";
    return false;
  }
  if (!changesFromJSON(object, changes, reason)) {
    error = path + ": " + reason;
    return false;
  }
  return true;
}

}  // namespace quorvane::tool
