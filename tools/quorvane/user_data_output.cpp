/*
 * Carries the text and asset boxes of a movie's and its tracks' user data between the library's
 * structs, JSON and listing text. userDataJSON builds the object that userDataFields lists and
 * userDataSchema describes. In the other direction userDataChangesFrom checks such an object and
 * turns each box code into a UserDataChange, which applyUserDataChange then makes on an open file.
 * In a change, track 0 stands for the movie itself. The keys, the schema and the readers are kept
 * in step by hand, so a new key has to be added to each of them.
 */
#include "user_data_output.h"

#include <cmath>
#include <cstdio>

#include "quorvane/catalogue.h"

namespace quorvane::tool {
namespace {

using Json = nlohmann::ordered_json;

Json textsJSON(const std::vector<LocalizedText>& strings) {
  // Starts as an array, so that no strings give [] and not null.
  Json out = Json::array();
  for (const LocalizedText& s : strings)
    out.push_back({{"language", s.language}, {"text", s.text}});
  return out;
}

// The code's layout decides which keys are written, so a reader sees just the parts that kind of
// box has. A code without a known layout is written as plain text.
Json assetJSON(const Asset& a) {
  Json out = Json::object();
  const AssetLayout layout = assetLayout(a.code).value_or(AssetLayout::Text);
  // A year box has no language or text, hence the early return.
  if (layout == AssetLayout::Year) {
    out["year"] = a.year;
    return out;
  }
  if (layout == AssetLayout::Rating || layout == AssetLayout::Classification) {
    out["entity"] = a.entity;
    if (layout == AssetLayout::Rating) out["criteria"] = a.criteria;
    if (layout == AssetLayout::Classification) out["table"] = a.table;
  }
  out["language"] = a.language;
  if (layout == AssetLayout::Keywords) {
    out["keywords"] = a.keywords;
    return out;
  }
  out["text"] = a.text;
  // The track number is optional: without one the key is left out, which keeps "none" apart from
  // 0.
  if (layout == AssetLayout::Album && a.track) out["track"] = *a.track;
  if (layout == AssetLayout::Place) {
    out["role"] = a.place.role;
    out["longitude"] = a.place.longitude;
    out["latitude"] = a.place.latitude;
    out["altitude"] = a.place.altitude;
    out["body"] = a.place.body;
    out["notes"] = a.place.notes;
  }
  return out;
}

// Boxes of the same code are merged under one key: two boxes of one code, with one and two
// strings, give an array of three entries.
Json boxesJSON(const UserData& data) {
  Json out = Json::object();
  for (const UserDataText& box : data.texts) {
    // Indexing creates the key as null the first time a code is met; a later box of that code
    // finds the array and adds to it.
    Json& entries = out[itemCodeText(box.code)];
    if (entries.is_null()) entries = Json::array();
    for (Json& s : textsJSON(box.strings)) entries.push_back(std::move(s));
  }
  for (const Asset& asset : data.assets) {
    Json& entries = out[itemCodeText(asset.code)];
    if (entries.is_null()) entries = Json::array();
    entries.push_back(assetJSON(asset));
  }
  return out;
}

// Five decimals with the trailing zeros dropped: 12.5 prints as "12.50000" and becomes "12.5". The
// point stops the trimming before the whole digits, so 100 goes through "100." to "100".
std::string number(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.5f", v);
  std::string s = b;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s;
}

std::string withLanguage(std::string text, const Json& entry) {
  // A missing language counts as "und", and neither is shown.
  const std::string language = entry.value("language", "und");
  if (language != "und") text += " (" + language + ")";
  return text;
}

// Works from the keys present, as the box code isn't passed in. A place with the text "Harbour"
// becomes "Harbour at 59.9, 10.7, 0 m on Earth", with the latitude first although the JSON holds
// the longitude first.
std::string entryText(const Json& e) {
  if (e.contains("year")) return std::to_string(e["year"].get<unsigned>());
  std::string text;
  if (e.contains("keywords")) {
    for (const auto& k : e["keywords"]) text += (text.empty() ? "" : ", ") + k.get<std::string>();
  } else {
    text = e.value("text", "");
  }
  if (e.contains("track")) text += " (track " + std::to_string(e["track"].get<unsigned>()) + ")";
  if (e.contains("latitude")) {
    text += (text.empty() ? "" : " ") + std::string("at ") + number(e["latitude"].get<double>()) +
            ", " + number(e["longitude"].get<double>()) + ", " +
            number(e["altitude"].get<double>()) + " m";
    const std::string body = e.value("body", "");
    if (!body.empty()) text += " on " + body;
    const std::string notes = e.value("notes", "");
    if (!notes.empty()) text += " (" + notes + ")";
  }
  // The entity goes in front of the text: entity "abcd", criteria "wxyz" and text "Mild" give
  // "abcd wxyz: Mild".
  if (e.contains("entity")) {
    std::string head = e["entity"].get<std::string>();
    if (e.contains("criteria")) head += " " + e["criteria"].get<std::string>();
    if (e.contains("table")) head += " " + std::to_string(e["table"].get<unsigned>());
    text = head + (text.empty() ? "" : ": " + text);
  }
  return withLanguage(text, e);
}

// The prefix keeps the same code in the movie and in a track under different labels, which
// changesText needs, as it matches fields by label. A code with an empty array is listed without
// values.
void addFields(std::vector<ListedField>& out, const Json& boxes, const std::string& prefix) {
  if (!boxes.is_object()) return;
  for (const auto& [code, entries] : boxes.items()) {
    ListedField field{prefix + code, {}};
    for (const auto& e : entries) field.values.push_back(entryText(e));
    out.push_back(std::move(field));
  }
}

// ---- reading the object back --------------------------------------------------------

bool stringOf(const Json& e, const char* key, std::string& out, std::string& error) {
  // A missing key is no error and leaves `out` as it was, so the struct's default stands;
  // integerOf and realOf do the same.
  if (!e.contains(key)) return true;
  if (!e[key].is_string()) {
    error = std::string("\"") + key + "\" takes a string";
    return false;
  }
  out = e[key].get<std::string>();
  return true;
}

template <typename T>
bool integerOf(const Json& e, const char* key, T& out, std::string& error) {
  if (!e.contains(key)) return true;
  const Json& v = e[key];
  // Negative and fractional numbers fail the first test. The range is checked in 64 bits before
  // narrowing, so for an 8-bit field 256 is refused where a plain cast would make it 0.
  if (!v.is_number_unsigned() || v.get<uint64_t>() > std::numeric_limits<T>::max()) {
    error = std::string("\"") + key + "\" takes a whole number from 0 to " +
            std::to_string(std::numeric_limits<T>::max());
    return false;
  }
  out = T(v.get<uint64_t>());
  return true;
}

bool realOf(const Json& e, const char* key, double& out, std::string& error) {
  if (!e.contains(key)) return true;
  // Whole numbers are accepted too and converted.
  if (!e[key].is_number()) {
    error = std::string("\"") + key + "\" takes a number";
    return false;
  }
  out = e[key].get<double>();
  return true;
}

// Reads whichever of the keys are present, whatever the code's layout.
bool assetFrom(const Json& e, const std::string& code, Asset& a, std::string& error) {
  a.code = code;
  if (!e.is_object()) {
    error = "an asset is an object";
    return false;
  }
  // The chain stops at the first failure, so `error` holds the message for that key.
  if (!stringOf(e, "language", a.language, error) || !stringOf(e, "text", a.text, error) ||
      !integerOf(e, "year", a.year, error) || !stringOf(e, "entity", a.entity, error) ||
      !stringOf(e, "criteria", a.criteria, error) || !integerOf(e, "table", a.table, error) ||
      !integerOf(e, "role", a.place.role, error) ||
      !realOf(e, "longitude", a.place.longitude, error) ||
      !realOf(e, "latitude", a.place.latitude, error) ||
      !realOf(e, "altitude", a.place.altitude, error) ||
      !stringOf(e, "body", a.place.body, error) || !stringOf(e, "notes", a.place.notes, error)) {
    return false;
  }
  // Read through a local so that a.track is set just when the key is present; a given 0 stays
  // different from no track number.
  if (e.contains("track")) {
    uint8_t track = 0;
    if (!integerOf(e, "track", track, error)) return false;
    a.track = track;
  }
  if (e.contains("keywords")) {
    if (!e["keywords"].is_array()) {
      error = "\"keywords\" takes an array of strings";
      return false;
    }
    for (const auto& k : e["keywords"]) {
      if (!k.is_string()) {
        error = "\"keywords\" takes an array of strings";
        return false;
      }
      a.keywords.push_back(k.get<std::string>());
    }
  }
  return true;
}

// Appends one change per box code. Changes read before a failure stay in `out`, so a caller that
// gets false has to discard them. `error` must be empty on entry, because the text branch tests it
// to see whether a message was already set.
bool boxesFrom(const Json& boxes, uint32_t track, std::vector<UserDataChange>& out,
               std::string& error) {
  if (!boxes.is_object()) {
    error = "a udta's boxes are an object keyed by box code";
    return false;
  }
  for (const auto& [key, entries] : boxes.items()) {
    UserDataChange change;
    change.track = track;
    const auto code = itemCodeBytes(key);
    // Tested on the decoded code and not on the key: there © is the single byte 0xA9, while in the
    // key's UTF-8 it takes two.
    const bool text = code && code->size() == 4 && uint8_t((*code)[0]) == 0xa9;
    if (!code || (!text && !assetLayout(*code))) {
      error = "\"" + key + "\" is neither a QuickTime text box (©...) nor an asset box";
      return false;
    }
    if (!entries.is_array()) {
      error = "\"" + key + "\" takes an array";
      return false;
    }
    // With an empty array the loop adds nothing and the change goes out with no strings or assets,
    // which is how a code's boxes are removed.
    change.code = *code;
    for (const auto& e : entries) {
      if (text) {
        LocalizedText s;
        if (!e.is_object() || !e.contains("text") || !stringOf(e, "text", s.text, error) ||
            !stringOf(e, "language", s.language, error)) {
          // stringOf has set the message if a value had the wrong type; it is still empty if the
          // entry is no object or lacks "text".
          if (error.empty()) error = "a text box's string is {\"language\", \"text\"}";
          error = key + ": " + error;
          return false;
        }
        change.strings.push_back(std::move(s));
      } else {
        Asset a;
        if (!assetFrom(e, *code, a, error)) {
          error = key + ": " + error;
          return false;
        }
        change.assets.push_back(std::move(a));
      }
    }
    out.push_back(std::move(change));
  }
  return true;
}

Json textSchema() { return Json{{"type", "string"}}; }

}  // namespace

nlohmann::ordered_json userDataJSON(const TagFile& file) {
  const auto movie = file.userData();
  const auto tracks = file.trackUserData();
  // A failed read gives null just as an absence of user data does. userDataChangesFrom takes null
  // as no changes, so the result can be read back.
  if (!movie || !tracks || (movie.value->empty() && tracks.value->empty())) return nullptr;
  Json out;
  out["movie"] = boxesJSON(*movie.value);
  out["tracks"] = Json::array();
  for (const TrackUserData& t : *tracks.value) {
    out["tracks"].push_back({{"track", t.track}, {"boxes", boxesJSON(t.data)}});
  }
  return out;
}

std::vector<ListedField> userDataFields(const nlohmann::ordered_json& userData) {
  std::vector<ListedField> out;
  if (!userData.is_object()) return out;
  // The object is const, so indexing can't add a missing key: both "movie" and "tracks" have to be
  // there, as userDataJSON writes them.
  addFields(out, userData["movie"], "user data ");
  for (const auto& t : userData["tracks"]) {
    // Track 2 gives labels such as "track 2 titl", the movie "user data titl".
    addFields(out, t["boxes"], "track " + std::to_string(t["track"].get<uint32_t>()) + " ");
  }
  return out;
}

nlohmann::ordered_json userDataSchema() {
  // One entry schema serves text strings and each kind of asset, so no property is required here;
  // that a text entry needs "text" is checked in boxesFrom.
  Json entry{{"type", "object"},
             {"description",
              "A text box's string ({\"language\", \"text\"}) or an asset box, with the parts its "
              "code has."},
             {"properties",
              Json{{"language", Json{{"type", "string"},
                                     {"pattern", "^[a-z]{3}$"},
                                     {"description", "ISO 639-2; \"und\" when none is given."}}},
                   {"text", textSchema()},
                   {"track", Json{{"type", "integer"}, {"minimum", 0}, {"maximum", 255}}},
                   {"year", Json{{"type", "integer"}, {"minimum", 0}, {"maximum", 65535}}},
                   {"keywords", Json{{"type", "array"}, {"items", textSchema()}}},
                   {"role", Json{{"type", "integer"}, {"minimum", 0}, {"maximum", 255}}},
                   {"longitude", Json{{"type", "number"}, {"minimum", -180}, {"maximum", 180}}},
                   {"latitude", Json{{"type", "number"}, {"minimum", -90}, {"maximum", 90}}},
                   {"altitude", Json{{"type", "number"}}},
                   {"body", textSchema()},
                   {"notes", textSchema()},
                   {"entity", textSchema()},
                   {"criteria", textSchema()},
                   {"table", Json{{"type", "integer"}, {"minimum", 0}, {"maximum", 65535}}}}},
             {"additionalProperties", false}};
  Json boxes{{"type", "object"},
             {"description",
              "The udta's text boxes (codes starting with ©) and asset boxes (titl auth perf "
              "gnre dscp cprt albm yrrc kywd loci rtng clsf), by code."},
             {"additionalProperties", Json{{"type", "array"}, {"items", entry}}}};
  // Null is allowed beside the object because userDataJSON gives it for a file without user data.
  // Track numbers start at 1, as 0 means the movie.
  return Json{
      {"oneOf",
       Json::array(
           {Json{{"type", "object"},
                 {"description",
                  "QuickTime user data: the movie's udta and each track's that holds any. Read "
                  "back, a code listed takes exactly its entries (an empty array removes its "
                  "boxes) and a code left out stays."},
                 {"properties",
                  Json{{"movie", boxes},
                       {"tracks",
                        Json{{"type", "array"},
                             {"items", Json{{"type", "object"},
                                            {"properties", Json{{"track", Json{{"type", "integer"},
                                                                               {"minimum", 1}}},
                                                                {"boxes", boxes}}},
                                            {"required", Json::array({"track", "boxes"})},
                                            {"additionalProperties", false}}}}}}},
                 {"additionalProperties", false}},
            Json{{"type", "null"}}})}};
}

// The keys of this JSON type iterate in sorted order, so the movie's changes come before the
// tracks' whatever order the input had. As in boxesFrom, `out` may be partly filled when the
// result is false.
bool userDataChangesFrom(const nlohmann::json& value, std::vector<UserDataChange>& out,
                         std::string& error) {
  if (value.is_null()) return true;
  if (!value.is_object()) {
    error = "\"userData\" is an object of \"movie\" and \"tracks\"";
    return false;
  }
  for (const auto& [key, part] : value.items()) {
    if (key == "movie") {
      if (!boxesFrom(part, 0, out, error)) return false;
    } else if (key == "tracks") {
      if (!part.is_array()) {
        error = "\"tracks\" takes an array of {\"track\", \"boxes\"}";
        return false;
      }
      for (const auto& t : part) {
        // Zero is refused because it would address the movie, and the upper bound is checked
        // before the cast to 32 bits, where 4294967297 would turn into track 1.
        if (!t.is_object() || !t.contains("track") || !t["track"].is_number_unsigned() ||
            t["track"].get<uint64_t>() == 0 || t["track"].get<uint64_t>() > 0xffffffffu ||
            !t.contains("boxes")) {
          error = "\"tracks\" takes an array of {\"track\": ID, \"boxes\": {...}}";
          return false;
        }
        if (!boxesFrom(t["boxes"], uint32_t(t["track"].get<uint64_t>()), out, error)) return false;
      }
    } else {
      // An unknown key is an error, so a misspelt "track" is reported and not silently dropped.
      error = "\"userData\" holds \"movie\" and \"tracks\", not \"" + key + "\"";
      return false;
    }
  }
  return true;
}

std::optional<std::string> applyUserDataChange(TagFile& file, const UserDataChange& change) {
  // The first byte picks the setter by the same rule boxesFrom used to fill either the strings or
  // the assets, so the list passed on is the one that was read. The code must not be empty.
  const Status status = uint8_t(change.code[0]) == 0xa9
                            ? file.setUserDataText(change.code, change.strings, change.track)
                            : file.setAssets(change.code, change.assets, change.track);
  if (status) return std::nullopt;
  std::string where = change.track ? "track " + std::to_string(change.track) + " " : "";
  // The library's detail is preferred; the general text for the reason stands in when there is
  // none.
  return "cannot change " + where + itemCodeText(change.code) + ": " +
         (status.detail.empty() ? MP4ReasonText(status.reason) : status.detail);
}

}  // namespace quorvane::tool
