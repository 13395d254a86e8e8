/*
 * Maps metadata field names to their kebab-case spellings and back to an index, and gives the
 * largest number a field takes. Spellings are derived from metadataFields() through kebabName at
 * each call, so a field added there needs no second list of names. The number limits are a table
 * of their own, keyed by the record's spelling and not the kebab one.
 */
#include "field_names.h"

#include <cctype>
#include <cstring>
#include <limits>

#include "quorvane/metadata.h"

namespace quorvane::tool {

std::string kebabName(std::string_view fieldName) {
  std::string out;
  for (std::size_t i = 0; i < fieldName.size(); ++i) {
    // Cast because isupper and tolower are undefined for negative values, which a plain char may
    // hold.
    const unsigned char c = static_cast<unsigned char>(fieldName[i]);
    // A capital starts a word unless it continues an acronym ("ID").
    if (std::isupper(c) && i > 0 && !std::isupper(static_cast<unsigned char>(fieldName[i - 1]))) {
      out += '-';
    }
    out += static_cast<char>(std::tolower(c));
  }
  return out;
}

std::optional<std::size_t> fieldIndex(std::string_view name) {
  const auto& fields = metadataFields();
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (name == fields[i].name || name == kebabName(fields[i].name)) return i;
  }
  return std::nullopt;
}

std::uint64_t numberFieldMaximum(std::string_view fieldName) {
  // The widths of the MP4Tags members these fields are stored in; a larger
  // value would be cut to its low bits when written.
  struct Width {
    const char* name;
    std::uint64_t maximum;
  };
  static constexpr Width kWidths[] = {
      {"genreType", std::numeric_limits<std::uint16_t>::max()},
      {"tvSeason", std::numeric_limits<std::uint32_t>::max()},
      {"tvEpisode", std::numeric_limits<std::uint32_t>::max()},
      {"podcast", std::numeric_limits<std::uint8_t>::max()},
      {"hdVideo", std::numeric_limits<std::uint8_t>::max()},
      {"mediaType", std::numeric_limits<std::uint8_t>::max()},
      {"rating", std::numeric_limits<std::uint8_t>::max()},
      {"contentID", std::numeric_limits<std::uint32_t>::max()},
      {"artistID", std::numeric_limits<std::uint32_t>::max()},
      {"playlistID", std::numeric_limits<std::uint64_t>::max()},
      {"genreID", std::numeric_limits<std::uint32_t>::max()},
      {"composerID", std::numeric_limits<std::uint32_t>::max()},
  };
  for (const Width& w : kWidths) {
    if (fieldName == w.name) return w.maximum;
  }
  // A name missing from the table gets the full 64-bit range, so a field stored in fewer bits has
  // to be listed above.
  return std::numeric_limits<std::uint64_t>::max();
}

std::size_t longestKebabName() {
  std::size_t longest = 0;
  for (const MetadataField& field : metadataFields()) {
    longest = std::max(longest, kebabName(field.name).size());
  }
  return longest;
}

}  // namespace quorvane::tool
