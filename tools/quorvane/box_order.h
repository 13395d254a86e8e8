// Whether a file starts with its metadata ("fast start": the moov box before
// the media), read from the top-level box headers alone.
#ifndef QUORVANE_TOOL_BOX_ORDER_H
#define QUORVANE_TOOL_BOX_ORDER_H

#include <optional>
#include <string>

namespace quorvane::tool {

// True when the first moov comes before the first mdat, false when after;
// nothing when the file cannot be read or holds neither.
std::optional<bool> startsWithMetadata(const std::string& path);

}  // namespace quorvane::tool

#endif
