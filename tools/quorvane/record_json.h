// The JSON form of a record: `show --json` writes it, `set --from-json`
// reads it back.
//
// One object with a "file" key (the path as given) and the forty fields under their record names
// ("tvEpisodeID"): absent is null, numbers are integers, text is a string, a
// name list an array of strings, the artwork an object describing it
// {"format", "width", "height", "bytes"}. An object cannot carry the pixels,
// so reading treats an artwork object as "leave the artwork as it is"; a
// string there names an image file to store instead.
#ifndef QUORVANE_TOOL_RECORD_JSON_H
#define QUORVANE_TOOL_RECORD_JSON_H

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "field_changes.h"
#include "quorvane/metadata.h"

namespace quorvane::tool {

nlohmann::ordered_json recordJSON(const MP4Metadata& record, const std::string& path);

// The changes the object asks for: a null clears the field, a missing key
// leaves it, "file" is ignored. False with the reason in `error` for any
// other key or a value of the wrong kind or range.
bool changesFromJSON(const nlohmann::json& object, FieldChanges& changes, std::string& error);

// One object of a manifest: the file it names, if any, and its changes.
struct ManifestEntry {
  std::optional<std::string> file;
  FieldChanges changes;
};

// Reads and checks a JSON file ("-": standard input) holding one object, an
// array of objects, or one object per line (JSON Lines, as `show --json`
// prints them). False with the reason in `error`, naming the object.
bool readManifest(const std::string& path, std::vector<ManifestEntry>& entries, std::string& error);

}  // namespace quorvane::tool

#endif
