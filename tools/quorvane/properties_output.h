// What `show` prints of a file's stream properties: a duration line and one line per
// track in the listing, a "properties" object in the JSON, and that object's schema.
#ifndef QUORVANE_TOOL_PROPERTIES_OUTPUT_H
#define QUORVANE_TOOL_PROPERTIES_OUTPUT_H

#include <nlohmann/json.hpp>
#include <vector>

#include "quorvane/properties.h"
#include "tag_text.h"

namespace quorvane::tool {

// "duration  1:02.250", then per track its kind and a summary
// ("video  H.264 High 1920x1080 23.976 fps", "audio  AAC-LC 48 kHz stereo 128 kb/s eng").
std::vector<ListedField> propertiesFields(const MovieProperties& movie);

// {"duration", "bitrate", "fragmented", "tracks": [...]}, each track's keys present only
// where they apply to its kind and the file gives them.
nlohmann::ordered_json propertiesJSON(const MovieProperties& movie);

nlohmann::ordered_json propertiesSchema();

}  // namespace quorvane::tool

#endif
