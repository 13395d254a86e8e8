// What `show` prints of a file's QuickTime user data (text boxes and 3GPP assets, the
// movie's and each track's): lines in the listing, a "userData" object in the JSON and
// that object's schema; and the changes such an object asks for (`set --from-json`).
//
// "userData": {"movie": BOXES, "tracks": [{"track": ID, "boxes": BOXES}, ...]}, BOXES an
// object keyed by box code ("©nam", "titl"), each an array: a text box's strings
// ({"language", "text"}; several boxes of a code in one array) or one entry per asset
// box, with the parts its code has ("language", "text", "track", "year", "keywords",
// "role", "longitude", "latitude", "altitude", "body", "notes", "entity", "criteria",
// "table").
#ifndef QUORVANE_TOOL_USER_DATA_OUTPUT_H
#define QUORVANE_TOOL_USER_DATA_OUTPUT_H

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "quorvane/edit.h"
#include "tag_text.h"

namespace quorvane::tool {

// The file's user data as the JSON object above; null when it holds none or does not
// read.
nlohmann::ordered_json userDataJSON(const TagFile& file);

// The lines of a "userData" object: "user data ©nam", "user data titl", "track 1 ©nam".
std::vector<ListedField> userDataFields(const nlohmann::ordered_json& userData);

nlohmann::ordered_json userDataSchema();

// One box code's new contents in the movie's (track 0) or a track's udta.
struct UserDataChange {
  uint32_t track = 0;
  std::string code;                    // the four bytes on disk
  std::vector<LocalizedText> strings;  // a text box's
  std::vector<Asset> assets;           // an asset box's
};

// The changes a "userData" object asks for: every code it lists takes exactly its
// entries (an empty array removes the boxes), a code left out stays. False with the
// reason in `error`.
bool userDataChangesFrom(const nlohmann::json& value, std::vector<UserDataChange>& out,
                         std::string& error);

// Applies one change; nothing, or what went wrong.
std::optional<std::string> applyUserDataChange(TagFile& file, const UserDataChange& change);

}  // namespace quorvane::tool

#endif
