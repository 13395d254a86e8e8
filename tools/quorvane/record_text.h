// The human-readable listing of a record that `show` prints.
#ifndef QUORVANE_TOOL_RECORD_TEXT_H
#define QUORVANE_TOOL_RECORD_TEXT_H

#include <string>

#include "quorvane/metadata.h"

namespace quorvane::tool {

// The path, then one aligned line per field holding a value (every field
// when `all`), labelled with the field's option name.
std::string recordText(const MP4Metadata& record, const std::string& path, bool all);

// What a save would change: the path, then one line per field whose value
// differs ("name  Old -> New"), or a line saying that nothing would.
std::string changesText(const MP4Metadata& before, const MP4Metadata& after,
                        const std::string& path);

}  // namespace quorvane::tool

#endif
