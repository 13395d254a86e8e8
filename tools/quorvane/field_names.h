// How the tool names the record's fields: the record's own name (JSON keys)
// and its kebab-case form (options, show's labels).
#ifndef QUORVANE_TOOL_FIELD_NAMES_H
#define QUORVANE_TOOL_FIELD_NAMES_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane::tool {

// "tvEpisodeID" -> "tv-episode-id", "albumArtist" -> "album-artist".
std::string kebabName(std::string_view fieldName);

// The index in metadataFields() of a field named either way, or nothing.
std::optional<std::size_t> fieldIndex(std::string_view name);

// The largest value a number field can hold in the file (its tag's width).
std::uint64_t numberFieldMaximum(std::string_view fieldName);

// Width of the longest kebab name, for aligned listings.
std::size_t longestKebabName();

}  // namespace quorvane::tool

#endif
