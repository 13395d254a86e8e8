#include "quicktime_json.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cover_info.h"
#include "quorvane/values.h"
#include "tag_json.h"
#include "visible_text.h"

namespace quorvane::tool {

namespace {

using Json = nlohmann::ordered_json;

template <typename... F>
struct Visitor : F... {
  using F::operator()...;
};
template <typename... F>
Visitor(F...) -> Visitor<F...>;

std::string hexOf(const ItemBytes& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

Json storedJSON(const ItemData& data) {
  Json out;
  out["type"] = data.typeCode;
  if (data.locale != 0) out["locale"] = data.locale;
  out["hex"] = hexOf(data.value);
  return out;
}

// One data atom's value; text that is not UTF-8 and floats JSON cannot carry go as
// stored.
Json valueJSON(const ItemData& data) {
  return std::visit(Visitor{
                        [&](const std::string& text) -> Json {
                          if (!textFromUTF8(text.data(), text.size())) return storedJSON(data);
                          return text;
                        },
                        [](std::int64_t n) -> Json { return n; },
                        [](std::uint64_t n) -> Json { return n; },
                        [&](double d) -> Json {
                          if (!std::isfinite(d)) return storedJSON(data);
                          return d;
                        },
                        [](const Cover& cover) -> Json { return coverJSON(cover); },
                        [](const ItemData& stored) -> Json { return storedJSON(stored); },
                    },
                    quickTimeValueOf(data));
}

void addValues(Json& keys, const QuickTimeItem& item) {
  Json& slot = keys[item.key];
  for (const ItemData& data : item.data) {
    Json value = valueJSON(data);
    if (slot.is_null()) {
      slot = std::move(value);
    } else {
      if (!slot.is_array()) slot = Json::array({std::move(slot)});
      slot.push_back(std::move(value));
    }
  }
}

std::string numberText(const Json& value) {
  if (value.is_number_unsigned()) return std::to_string(value.get<std::uint64_t>());
  if (value.is_number_integer()) return std::to_string(value.get<std::int64_t>());
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.17g", value.get<double>());
  // The shortest form that reads back the same.
  for (int digits = 1; digits <= 17; ++digits) {
    char shorter[32];
    std::snprintf(shorter, sizeof shorter, "%.*g", digits, value.get<double>());
    if (std::strtod(shorter, nullptr) == value.get<double>()) return shorter;
  }
  return buffer;
}

std::string valueText(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number()) return numberText(value);
  if (value.contains("sha256")) {
    return coverText({value["format"].get<std::string>(), value["width"].get<std::uint32_t>(),
                      value["height"].get<std::uint32_t>(), value["bytes"].get<std::uint64_t>()});
  }
  const std::string hex = value.value("hex", "");
  std::string text = "type " + std::to_string(value.value("type", 0)) + ", " +
                     std::to_string(hex.size() / 2) + " bytes";
  if (!hex.empty()) text += ": " + (hex.size() > 32 ? hex.substr(0, 32) + "..." : hex);
  return text;
}

void addFields(std::vector<ListedField>& out, const Json& keys, const std::string& prefix) {
  if (!keys.is_object()) return;
  for (const auto& [key, value] : keys.items()) {
    ListedField field{prefix + key, {}};
    if (value.is_array()) {
      for (const auto& v : value) field.values.push_back(valueText(v));
    } else {
      field.values.push_back(valueText(value));
    }
    out.push_back(std::move(field));
  }
}

Json orNull(Json schema) { return Json{{"oneOf", Json::array({schema, Json{{"type", "null"}}})}}; }

Json keysSchema(const char* description) {
  const Json value = Json{
      {"oneOf", Json::array({Json{{"type", "string"}}, Json{{"type", "number"}},
                             Json{{"$ref", "#/$defs/cover"}}, Json{{"$ref", "#/$defs/data"}}})}};
  return Json{
      {"type", "object"},
      {"description", description},
      {"additionalProperties",
       Json{{"oneOf",
             Json::array({value, Json{{"type", "array"}, {"items", value}, {"minItems", 2}}})}}}};
}

}  // namespace

void addQuickTimeJSON(Json& tags, const TagFile& file) {
  Json movie = nullptr;
  Json tracks = nullptr;
  for (const QuickTimeItem& item : file.quickTimeItems()) {
    if (item.trackId == 0) {
      addValues(movie, item);
    } else {
      addValues(tracks[std::to_string(item.trackId)], item);
    }
  }
  tags["quickTime"] = std::move(movie);
  tags["quickTimeTracks"] = std::move(tracks);
}

Json quickTimeSchema() {
  return orNull(keysSchema(
      "The movie's QuickTime metadata keys (\"com.apple.quicktime.make\"), each with its value: "
      "text, a number, a cover description, or a stored value; an array when the key has "
      "several. Shown only: `set --from-json` leaves them as they are."));
}

Json quickTimeTracksSchema() {
  return orNull(Json{{"type", "object"},
                     {"description",
                      "The tracks' own QuickTime metadata keys, by track ID. Shown only: `set "
                      "--from-json` leaves them as they are."},
                     {"propertyNames", Json{{"pattern", "^[1-9][0-9]*$"}}},
                     {"additionalProperties", keysSchema("One track's keys and their values.")}});
}

std::vector<ListedField> quickTimeFields(const Json& tags) {
  std::vector<ListedField> out;
  if (tags.contains("quickTime")) addFields(out, tags["quickTime"], "");
  if (tags.contains("quickTimeTracks") && tags["quickTimeTracks"].is_object()) {
    for (const auto& [track, keys] : tags["quickTimeTracks"].items()) {
      addFields(out, keys, "track " + track + " ");
    }
  }
  return out;
}

}  // namespace quorvane::tool
