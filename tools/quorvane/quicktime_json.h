// QuickTime metadata in `show` and `set --from-json`: its JSON ("quickTime",
// "quickTimeTracks"), the schema of both, the listing's lines, and the changes such JSON
// asks for.
//   quickTime        the movie's keys, {"KEY": value}, null when it has none; a key
//                    of several values (locales, or several items) gives an array
//   quickTimeTracks  {"TRACK-ID": {"KEY": value}}: the tracks' own keys, null when none
// A value: a string (text), a number (integers, floats), a cover description (JPEG,
// PNG, as "artwork" gives them), or {"type", "locale" when not 0, "hex"} for the rest.
// Read back, a key listed takes its values (null removes it), a key left out stays, and
// null in place of either object (or of a track's) removes every key it would hold. A
// text or number keeps the kind and locale the key held where it can (a float stays a
// float, a signed integer signed), and a cover description keeps the image it
// describes: it never names a new one.
#ifndef QUORVANE_TOOL_QUICKTIME_JSON_H
#define QUORVANE_TOOL_QUICKTIME_JSON_H

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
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

// One key's new values in the movie's (track 0) or a track's metadata, as the JSON gives
// them; with no key, every key of the track (or of every track) goes.
struct QuickTimeChange {
  std::uint32_t track = 0;
  bool everyTrack = false;
  std::string key;
  nlohmann::json value;  // a value, an array of them, or null: remove
};

// The changes "quickTime" (tracks false) or "quickTimeTracks" (true) asks for, each
// value checked for its form. False with the reason in `error`.
bool quickTimeChangesFrom(const nlohmann::json& value, bool tracks,
                          std::vector<QuickTimeChange>& out, std::string& error);

// The file's QuickTime items as it was opened, read once for all the changes: each key's
// data atoms in file order, by track and key name.
struct QuickTimeHeld {
  std::map<std::pair<std::uint32_t, std::string>, std::vector<ItemData>> keys;
};
QuickTimeHeld quickTimeHeld(const TagFile& file);

// Whether the file held what the change asks for already (show printed it so).
bool quickTimeHolds(const QuickTimeHeld& held, const QuickTimeChange& change);

// Applies one change, the kinds and images it keeps taken from what the file held;
// nothing, or what went wrong.
std::optional<std::string> applyQuickTimeChange(TagFile& file, const QuickTimeChange& change,
                                                const QuickTimeHeld& held);

}  // namespace quorvane::tool

#endif
