// QuickTime metadata in `show`: its JSON ("quickTime", "quickTimeTracks"), the schema
// of both, and the listing's lines.
//   quickTime        the movie's keys, {"KEY": value}, null when it has none; a key
//                    of several values (locales, or several items) gives an array
//   quickTimeTracks  {"TRACK-ID": {"KEY": value}}: the tracks' own keys, null when none
// A value: a string (text), a number (integers, floats), a cover description (JPEG,
// PNG, as "artwork" gives them), or {"type", "locale" when not 0, "hex"} for the rest.
#ifndef QUORVANE_TOOL_QUICKTIME_JSON_H
#define QUORVANE_TOOL_QUICKTIME_JSON_H

#include <nlohmann/json.hpp>
#include <vector>

#include "quorvane/edit.h"
#include "tag_text.h"

namespace quorvane::tool {

// Sets "quickTime" and "quickTimeTracks" of a tags object.
void addQuickTimeJSON(nlohmann::ordered_json& tags, const TagFile& file);

// The schemas of the two properties, and the definitions they refer to beside those of
// the tags schema ("cover", "data").
nlohmann::ordered_json quickTimeSchema();
nlohmann::ordered_json quickTimeTracksSchema();

// The listing's lines of a tags object (as tagsJSON makes it): one label per key,
// "track N KEY" for a track's.
std::vector<ListedField> quickTimeFields(const nlohmann::ordered_json& tags);

}  // namespace quorvane::tool

#endif
