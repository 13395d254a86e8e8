// The JSON form of a file's tags: `show --json` writes it, `set --from-json` reads it.
//
// One object: "file" (the path as given), then every field under its name (the
// catalogue row's, or the record's for the credits), absent as null, then "freeform"
// and "items", so that reading it back onto a file loses nothing.
//   text           a string; an array of strings when the item holds several values
//                  (a list row such as artist or genre: always an array)
//   integer        a number; boolean: true or false; track, disc: {"index", "total"}
//   artwork        an array of cover descriptions {"format", "width", "height", "bytes",
//                  "sha256"}, in file order
//   credits        content rating and studio a string, cast and the like an array
//   freeform       {"MEAN:NAME": [value, ...]}: a value is a string (UTF-8 text, type
//                  1) or {"type", "hex"} (and "locale" when not 0); the credits' items
//                  are not repeated here
//   items          every item of a code no field stands for: [{"code", "type",
//                  "locale" when not 0, "text" (UTF-8 text of type 1) or "base64"}],
//                  one entry per data atom in file order
// Covers are described, not carried (their bytes go out with `artwork --export`), so
// reading takes cover descriptions as "leave the covers as they are"; a string, or an
// array of strings, there names image files to store instead.
#ifndef QUORVANE_TOOL_TAG_JSON_H
#define QUORVANE_TOOL_TAG_JSON_H

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "cover_info.h"
#include "quorvane/edit.h"
#include "quorvane/metadata.h"
#include "tag_changes.h"

namespace quorvane::tool {

// What a tags object is made for: to be printed as JSON, or to be listed, where "fields"
// holds only the fields that the item list does not (the only ones a listing shows).
enum class TagsUse : std::uint8_t { Json, Listing };

// Every field of the file, its freeform and its other items, as `show --json` prints them.
nlohmann::ordered_json tagsJSON(const TagFile& file, const std::string& path,
                                TagsUse use = TagsUse::Json);

// The bytes of lower- or upper-case hex digits; nothing for an odd count or another
// character.
std::optional<std::vector<std::uint8_t>> bytesOfHex(const std::string& hex);

// One entry of "items".
nlohmann::ordered_json rawItemJSON(const std::string& code, const ItemData& data);

// A cover as the JSON gives it: format, size in pixels and bytes, SHA-256.
nlohmann::ordered_json coverJSON(const Cover& cover);

// The changes an object asks for: null removes, a missing key leaves, "file" is not
// looked at. False with the reason in `error` (and the key it is about in `badKey`)
// for any other key, a value of the wrong kind or range, or "genre" and "genreType"
// together; image files are read here, through `images` when given (each once per run).
bool changesFromJSON(const nlohmann::json& object, TagChanges& changes, std::string& error,
                     std::string* badKey = nullptr, ImageFiles* images = nullptr);

// One object of a manifest: the file it names, if any, and its changes.
struct ManifestEntry {
  std::optional<std::string> file;
  TagChanges changes;
};

// Reads and checks a JSON file ("-": standard input) holding one object, an array of
// objects, or one object per line (JSON Lines, as `show --json` prints them). False
// with the reason in `error`, naming the object.
bool readManifest(const std::string& path, std::vector<ManifestEntry>& entries, std::string& error);

// The JSON Schema of the object, made from the same fields.
nlohmann::ordered_json tagsSchema();

}  // namespace quorvane::tool

#endif
