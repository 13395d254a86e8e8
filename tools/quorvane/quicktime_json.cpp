/*
 * Carries QuickTime metadata keys from a file to JSON, from that JSON to listing lines, and from
 * edited JSON back into the file. Reading back has two stages: the JSON is first checked for form
 * and turned into a list of changes, then each change is compared with, or applied against, a
 * snapshot of the keys held. The snapshot lets a new value keep the number kind or locale of the
 * old one, and lets a cover description stand for an image already in the file. Track 0 stands for
 * the movie itself throughout.
 */
#include "quicktime_json.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include "cover_info.h"
#include "quorvane/values.h"
#include "tag_changes.h"
#include "tag_json.h"
#include "visible_text.h"

namespace quorvane::tool {

namespace {

using Json = nlohmann::ordered_json;

// Joins several lambdas into one callable for std::visit. The using declaration puts their call
// operators into one overload set; without it the call would be ambiguous. The guide below deduces
// the lambda types from the braces.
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
    // High half first, so every byte takes two digits: 15 becomes "0f".
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

Json storedJSON(const ItemData& data) {
  Json out;
  out["type"] = data.typeCode;
  // Left out when 0, which is also what the reader assumes when the key is missing.
  if (data.locale != 0) out["locale"] = data.locale;
  out["hex"] = hexOf(data.value);
  return out;
}

// One data atom's value; text that is not UTF-8 and floats JSON cannot carry go as
// stored.
Json valueJSON(const ItemData& data) {
  return std::visit(Visitor{
                        [&](const std::string& text) -> Json {
                          // The JSON library throws when it prints a string that is not valid
                          // UTF-8, so such text goes out as hex.
                          if (!textFromUTF8(text.data(), text.size())) return storedJSON(data);
                          return text;
                        },
                        [](std::int64_t n) -> Json { return n; },
                        [](std::uint64_t n) -> Json { return n; },
                        [&](double d) -> Json {
                          // The JSON library prints NaN and infinity as null, and null read back
                          // would remove the key.
                          if (!std::isfinite(d)) return storedJSON(data);
                          return d;
                        },
                        [](const Cover& cover) -> Json { return coverJSON(cover); },
                        [](const ItemData& stored) -> Json { return storedJSON(stored); },
                    },
                    quickTimeValueOf(data));
}

void addValues(Json& keys, const QuickTimeItem& item) {
  // Creates the slot as null when the key is new, and turns a null `keys` into an object. No value
  // made here is null or an array, so null means "nothing yet" and an array means "several
  // already": "a" then "b" goes from "a" to ["a", "b"]. Later items with the same key add to the
  // same slot.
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
  // Tested first because the library counts unsigned numbers as integers too, and one above 2^63 -
  // 1 would come out negative as signed.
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
  // Only a cover description has this key; any other object is shown as a stored value. Arrays do
  // not get here from the listing, which splits them first.
  if (value.contains("sha256")) {
    return coverText({value["format"].get<std::string>(), value["width"].get<std::uint32_t>(),
                      value["height"].get<std::uint32_t>(), value["bytes"].get<std::uint64_t>()});
  }
  const std::string hex = value.value("hex", "");
  std::string text = "type " + std::to_string(value.value("type", 0)) + ", " +
                     std::to_string(hex.size() / 2) + " bytes";
  // Shows at most 16 bytes: 40 digits give "20 bytes", the first 32 digits and "...".
  if (!hex.empty()) text += ": " + (hex.size() > 32 ? hex.substr(0, 32) + "..." : hex);
  return text;
}

void addFields(std::vector<ListedField>& out, const Json& keys, const std::string& prefix) {
  // Null stands for a movie or track without keys, and adds no lines.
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

// The two references resolve only inside a schema that defines "cover" and "data". An array has at
// least two entries because a single value is written bare; the reader accepts an array of one as
// well.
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
  // Both start as null and become objects when a key is first added, so a file without such keys
  // still prints both names, with null.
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
      "several. Read back, a key listed takes its values (a text or number in the kind and "
      "locale the key held, a cover description keeping the image it describes), null "
      "removes it and a key left out stays; null in place of the object removes every "
      "key."));
}

Json quickTimeTracksSchema() {
  return orNull(Json{{"type", "object"},
                     {"description",
                      "The tracks' own QuickTime metadata keys, by track ID, read back as "
                      "\"quickTime\" is; null for a track removes its keys, null in place of "
                      "the object every track's."},
                     {"propertyNames", Json{{"pattern", "^[1-9][0-9]*$"}}},
                     {"additionalProperties", keysSchema("One track's keys and their values.")}});
}

std::vector<ListedField> quickTimeFields(const Json& tags) {
  std::vector<ListedField> out;
  if (tags.contains("quickTime")) addFields(out, tags["quickTime"], "");
  if (tags.contains("quickTimeTracks") && tags["quickTimeTracks"].is_object()) {
    for (const auto& [track, keys] : tags["quickTimeTracks"].items()) {
      // The prefix tells the same key on different tracks apart, as in "track 2 " before the key.
      addFields(out, keys, "track " + track + " ");
    }
  }
  return out;
}

// ---- reading the JSON back -----------------------------------------------------------

namespace {

constexpr const char* kValueForms =
    "must be text, a number, a cover description, {\"type\", \"hex\"} (and \"locale\" when "
    "not 0), an array of these, or null";

bool isCoverDescription(const nlohmann::json& v) { return v.is_object() && v.contains("sha256"); }

// {"type", "locale" when not 0, "hex"}: a value as stored.
std::optional<ItemData> storedFrom(const nlohmann::json& v) {
  // Both keys are required here, since the loop below only sees the members that are present. It
  // refuses unknown names, negative or fractional numbers and values too large for their field.
  if (!v.is_object() || !v.contains("type") || !v.contains("hex")) return std::nullopt;
  ItemData data;
  for (const auto& [key, member] : v.items()) {
    const bool number = member.is_number_unsigned();
    if (key == "type" && number && member.get<std::uint64_t>() <= 0xffffff) {
      data.typeCode = std::uint32_t(member.get<std::uint64_t>());
    } else if (key == "locale" && number && member.get<std::uint64_t>() <= 0xffffffff) {
      data.locale = std::uint32_t(member.get<std::uint64_t>());
    } else if (key == "hex" && member.is_string()) {
      auto bytes = bytesOfHex(member.get_ref<const std::string&>());
      if (!bytes) return std::nullopt;
      data.value = std::move(*bytes);
    } else {
      return std::nullopt;
    }
  }
  return data;
}

// Checks form only. A cover description may leave out its size or format here; whether it fits an
// image is decided when the change is applied.
bool valueFormFits(const nlohmann::json& v) {
  if (v.is_string() || v.is_number()) return true;
  if (isCoverDescription(v)) {
    for (const auto& [key, member] : v.items()) {
      const bool text = key == "format" || key == "sha256";
      const bool count = key == "width" || key == "height" || key == "bytes";
      if (!(text && member.is_string()) && !(count && member.is_number_unsigned())) return false;
    }
    return true;
  }
  return storedFrom(v).has_value();
}

bool keysFrom(const nlohmann::json& keys, std::uint32_t track, const std::string& where,
              std::vector<QuickTimeChange>& out, std::string& error) {
  if (keys.is_null()) {
    // An empty key in a change means every key of the track. That is why an empty key name in the
    // JSON is refused below: it would remove everything.
    out.push_back({track, false, "", nullptr});
    return true;
  }
  if (!keys.is_object()) {
    error = where + " must be an object of key names, or null";
    return false;
  }
  for (const auto& [key, value] : keys.items()) {
    const std::string named = where + " \"" + visibleText(key) + "\"";
    if (key.empty()) {
      error = where + ": a key name is never empty";
      return false;
    }
    if (key.find('\0') != std::string::npos) {
      error = named + ": a key name holds no NUL character";
      return false;
    }
    bool fits = value.is_null() || valueFormFits(value);
    if (value.is_array()) {
      // An empty array is refused, as it would name a key without giving it a value; null is the
      // way to remove one.
      fits = !value.empty() && std::all_of(value.begin(), value.end(),
                                           [](const auto& v) { return valueFormFits(v); });
    }
    if (!fits) {
      error = named + " " + kValueForms;
      return false;
    }
    out.push_back({track, false, key, value});
  }
  return true;
}

// "7" as a track ID: 1 to 2^32 - 1, in decimal without a leading zero.
std::optional<std::uint32_t> trackIdOf(const std::string& text) {
  // Ten digits are enough for 4294967295 and keep the 64-bit sum from overflowing; a larger
  // ten-digit number such as 4294967296 is caught by the range check. Refusing a leading zero also
  // keeps out 0, the movie's own number, and gives each track one spelling.
  if (text.empty() || text.size() > 10 || text[0] == '0') return std::nullopt;
  std::uint64_t id = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    id = id * 10 + std::uint64_t(c - '0');
  }
  if (id > 0xffffffff) return std::nullopt;
  return std::uint32_t(id);
}

// The JSON show prints for the key; null when the file holds none.
Json heldJSON(const QuickTimeHeld& held, std::uint32_t track, const std::string& key) {
  const auto found = held.keys.find({track, key});
  if (found == held.keys.end()) return nullptr;
  Json keys = Json::object();
  // Built by the function that prints the file, so one value comes out bare and several as an
  // array, just as the user saw them.
  addValues(keys, QuickTimeItem{track, key, 0, found->second});
  return keys[key];
}

// Whether a track's key is one that a change of every key removes.
bool inScope(const QuickTimeChange& change, std::uint32_t track) {
  return change.everyTrack ? track != 0 : track == change.track;
}

// One value of the JSON as the edit API takes it; `same` is the data atom the key held at
// its place (its kind and locale kept), `held` all of them (the images a cover
// description keeps).
std::optional<QuickTimeValue> valueFrom(const nlohmann::json& v, const ItemData* same,
                                        const std::vector<ItemData>& held, std::string& error) {
  std::optional<QuickTimeValue> before;
  if (same) before = quickTimeValueOf(*same);
  // A whole number given for a key that held a float stays a float: 24 in place of 24.0 does not
  // change the kind.
  const bool wasFloat = before && std::holds_alternative<double>(*before);
  if (v.is_string()) {
    const auto& text = v.get_ref<const std::string&>();
    if (auto problem = textProblem(text)) {
      error = "the text " + *problem;
      return std::nullopt;
    }
    // A plain string carries no locale, so text replacing text that had one goes as a stored value
    // with the old locale.
    if (same && same->locale != 0 && before && std::holds_alternative<std::string>(*before)) {
      return ItemData{1, same->locale, std::vector<std::uint8_t>(text.begin(), text.end())};
    }
    return text;
  }
  if (v.is_number_float() || (wasFloat && v.is_number())) return v.get<double>();
  if (v.is_number_unsigned()) {
    const std::uint64_t n = v.get<std::uint64_t>();
    // The JSON parser reads 5 as unsigned even when the key held a signed number, so the old kind
    // decides. A value above 2^63 - 1 does not fit a signed one and stays unsigned.
    const bool wasSigned = before && std::holds_alternative<std::int64_t>(*before);
    if (wasSigned && n <= std::uint64_t(std::numeric_limits<std::int64_t>::max())) {
      return std::int64_t(n);
    }
    return n;
  }
  if (v.is_number_integer()) return v.get<std::int64_t>();
  if (isCoverDescription(v)) {
    // Searches every value held, not just the one at the same place, so covers can be reordered or
    // some dropped. The description is converted to the sorted JSON type, which makes the order of
    // its keys irrelevant.
    for (const ItemData& data : held) {
      QuickTimeValue value = quickTimeValueOf(data);
      const Cover* cover = std::get_if<Cover>(&value);
      if (cover && nlohmann::json(coverJSON(*cover)) == v) return value;
    }
    error =
        "a cover description keeps an image the key holds, and the key holds none like it (a "
        "new image cannot be given here)";
    return std::nullopt;
  }
  if (auto data = storedFrom(v)) return std::move(*data);
  error = kValueForms;
  return std::nullopt;
}

std::string changeName(const QuickTimeChange& change) {
  const std::string where =
      change.track == 0 ? "quickTime" : "quickTimeTracks " + std::to_string(change.track);
  return where + " \"" + visibleText(change.key) + "\"";
}

std::string statusText(const Status& status) {
  return status.detail.empty() ? MP4ReasonText(status.reason) : status.detail;
}

}  // namespace

bool quickTimeChangesFrom(const nlohmann::json& value, bool tracks,
                          std::vector<QuickTimeChange>& out, std::string& error) {
  // The movie's keys form a single set under track 0, while the tracks' are grouped by ID. On
  // failure `out` may already hold changes from earlier keys, so it is of use only when the result
  // is true.
  if (!tracks) return keysFrom(value, 0, "\"quickTime\"", out, error);
  if (value.is_null()) {
    // The flag marks a change that covers every track but not the movie, although the track number
    // is 0.
    out.push_back({0, true, "", nullptr});
    return true;
  }
  if (!value.is_object()) {
    error = "\"quickTimeTracks\" must be an object of track IDs, or null";
    return false;
  }
  for (const auto& [id, keys] : value.items()) {
    const auto track = trackIdOf(id);
    if (!track) {
      error = "\"quickTimeTracks\": \"" + visibleText(id) +
              "\" is not a track ID (a whole number from 1 to 4294967295)";
      return false;
    }
    if (!keysFrom(keys, *track, "\"quickTimeTracks\" \"" + id + "\"", out, error)) return false;
  }
  return true;
}

QuickTimeHeld quickTimeHeld(const TagFile& file) {
  QuickTimeHeld held;
  for (const QuickTimeItem& item : file.quickTimeItems()) {
    // Items that share a track and key are joined in file order, as in the printed JSON, so the
    // position of a value in the JSON is its position here.
    auto& data = held.keys[{item.trackId, item.key}];
    data.insert(data.end(), item.data.begin(), item.data.end());
  }
  return held;
}

bool quickTimeHolds(const QuickTimeHeld& held, const QuickTimeChange& change) {
  if (change.key.empty()) {
    // Removing every key is already done when none is in scope.
    return std::none_of(held.keys.begin(), held.keys.end(),
                        [&](const auto& entry) { return inScope(change, entry.first.first); });
  }
  // An absent key gives null, which equals a requested removal. Numbers compare by value, so 24
  // equals 24.0.
  return nlohmann::json(heldJSON(held, change.track, change.key)) == change.value;
}

std::optional<std::string> applyQuickTimeChange(TagFile& file, const QuickTimeChange& change,
                                                const QuickTimeHeld& heldKeys) {
  if (change.key.empty()) {
    // Walks the snapshot, not the file's own list, which changes as keys are removed. If one
    // removal fails, the earlier ones stay made in `file`.
    for (const auto& [where, data] : heldKeys.keys) {
      if (!inScope(change, where.first)) continue;
      if (Status s = file.removeQuickTimeKey(where.second, where.first); !s) {
        return "cannot remove the QuickTime key \"" + visibleText(where.second) +
               "\": " + statusText(s);
      }
    }
    return std::nullopt;
  }
  Status status;
  if (change.value.is_null()) {
    status = file.removeQuickTimeKey(change.key, change.track);
  } else {
    // Gives the reference below something lasting to bind to when the key is new, without copying
    // the values when it is not.
    static const std::vector<ItemData> none;
    const auto found = heldKeys.keys.find({change.track, change.key});
    const std::vector<ItemData>& held = found == heldKeys.keys.end() ? none : found->second;
    std::vector<const nlohmann::json*> given;
    if (change.value.is_array()) {
      for (const auto& v : change.value) given.push_back(&v);
    } else {
      given.push_back(&change.value);
    }
    std::vector<QuickTimeValue> values;
    for (std::size_t i = 0; i < given.size(); ++i) {
      std::string error;
      // Values pair up by position: with two held and three given, the third has no predecessor
      // and takes its kind from the JSON alone.
      auto value = valueFrom(*given[i], i < held.size() ? &held[i] : nullptr, held, error);
      if (!value) return "cannot change " + changeName(change) + ": " + error;
      values.push_back(std::move(*value));
    }
    // Reached only when every value has been converted, so one bad value in an array leaves the
    // key as it was.
    status = file.setQuickTimeValues(change.key, values, change.track);
  }
  if (!status) return "cannot change " + changeName(change) + ": " + statusText(status);
  return std::nullopt;
}

}  // namespace quorvane::tool
