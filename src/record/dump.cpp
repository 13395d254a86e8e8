// printAll: the record listed to the log, one entry per field.
#include <array>
#include <cstddef>
#include <string>
#include <variant>
#include <vector>

#include "quorvane/log.h"
#include "quorvane/metadata.h"

namespace quorvane {

namespace {

// One format per field, in the record's order. Tab, name, colon and spaces
// take 15 characters; the value is always the argument, never the format.
constexpr std::array<const char*, kMetadataFieldCount> kFormats = {
    "\tname:          %@", "\tartist:        %@", "\talbumArtist:   %@", "\talbum:         %@",
    "\tgrouping:      %@", "\tcomposer:      %@", "\tcomments:      %@", "\tgenre:         %@",
    "\tgenreType:     %@", "\treleaseDate:   %@", "\ttvShow:        %@", "\ttvNetwork:     %@",
    "\ttvEpisodeID:   %@", "\ttvSeason:      %@", "\ttvEpisode:     %@", "\tshortDesc:     %@",
    "\tlongDesc:      %@", "\tlyrics:        %@", "\tartwork:       %@", "\tcopyright:     %@",
    "\tencodingTool:  %@", "\tencodedBy:     %@", "\tpurchaseDate:  %@", "\tpodcast:       %@",
    "\tkeywords:      %@", "\tcategory:      %@", "\thdVideo:       %@", "\tmediaType:     %@",
    "\trating:        %@", "\tcontentID:     %@", "\tartistID:      %@", "\tplaylistID:    %@",
    "\tgenreID:       %@", "\tcomposerID:    %@", "\tcontentRating: %@", "\tstudio:        %@",
    "\tcast:          %@", "\tdirectors:     %@", "\tscreenwriters: %@", "\tproducers:     %@",
};

constexpr const char* kAbsent = "(null)";

// ("a", "b"): each name quoted, a quote or backslash inside it escaped.
std::string describeNames(const std::vector<std::string>& names) {
  std::string out = "(";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += '"';
    for (char c : names[i]) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
  }
  out += ')';
  return out;
}

std::string describe(const FieldValue& value) {
  if (const Text* text = std::get_if<Text>(&value)) return **text;
  if (const NumberRef* number = std::get_if<NumberRef>(&value)) return (*number)->description();
  if (const ImageRef* image = std::get_if<ImageRef>(&value)) return (*image)->description();
  if (const NameList* names = std::get_if<NameList>(&value)) return describeNames(**names);
  return kAbsent;
}

}  // namespace

void MP4Metadata::printAll() const {
  log("MP4Metadata :");
  const auto& fields = metadataFields();
  for (std::size_t i = 0; i < fields.size(); ++i) {
    log(formatLogEntry(kFormats[i], {describe(fields[i].get(*this))}));
  }
}

}  // namespace quorvane
