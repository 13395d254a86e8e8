// The cover formats of the public interface, from the engine's table of artwork types.
#include <cctype>

#include "container/artwork_types.h"
#include "quorvane/edit.h"

namespace quorvane {

namespace {

// Each enumerator is a type code of the table.
constexpr bool inTable(CoverFormat format) {
  return container::isArtworkTypeCode(uint32_t(format));
}
// The functions below cast between CoverFormat and the table's type codes without a check, which
// holds only while the two agree.
static_assert(inTable(CoverFormat::Gif) && inTable(CoverFormat::Jpeg) &&
              inTable(CoverFormat::Png) && inTable(CoverFormat::Bmp));
static_assert(std::size(container::kArtworkTypes) == 4, "a new row needs its CoverFormat");

}  // namespace

const char* coverFormatName(CoverFormat format) {
  // A value cast from some other number has no row and gives "unknown", never null.
  const container::ArtworkType* row = container::artworkTypeOfCode(uint32_t(format));
  return row ? row->name() : "unknown";
}

std::optional<CoverFormat> coverFormatNamed(std::string_view name) {
  for (const container::ArtworkType& row : container::kArtworkTypes) {
    const std::string_view rowName(row.name());
    if (rowName.size() != name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < name.size() && same; ++i) {
      // Only the caller's letter is raised, so a row matches in any case only if its own name is
      // in upper case. The cast keeps bytes over 127 from reaching toupper as negative numbers,
      // which it does not accept.
      same = std::toupper(static_cast<unsigned char>(name[i])) == rowName[i];
    }
    if (same) return CoverFormat(row.typeCode);
  }
  return std::nullopt;
}

const std::vector<CoverFormat>& coverFormats() {
  // Built on the first call and kept, so the returned reference stays valid.
  static const std::vector<CoverFormat> all = [] {
    std::vector<CoverFormat> out;
    for (const container::ArtworkType& row : container::kArtworkTypes) {
      out.push_back(CoverFormat(row.typeCode));
    }
    return out;
  }();
  return all;
}

}  // namespace quorvane
