// The one table of the fields with a home in several families.
#include "quorvane/field_homes.h"

#include <array>

#include "container/item_catalogue.h"

namespace quorvane {
namespace {

// Some \xa9 literals stand apart because a hex escape takes every hex digit that follows: in
// "\xa9alb" the a would join the escape and overflow a char, while the n of "\xa9nam" is no hex
// digit and can stay.
constexpr std::array<FieldHome, 13> kFieldHomes = {{
    {"title", "name", "com.apple.quicktime.title", "\xa9nam", "titl"},
    {"artist", "artist", "com.apple.quicktime.artist",
     "\xa9"
     "ART",
     "perf"},
    {"album", "album", "com.apple.quicktime.album",
     "\xa9"
     "alb",
     "albm"},
    {"comment", "comments", "com.apple.quicktime.comment",
     "\xa9"
     "cmt",
     ""},
    {"description", "shortDesc", "com.apple.quicktime.description",
     "\xa9"
     "des",
     "dscp"},
    {"date", "releaseDate", "com.apple.quicktime.creationdate",
     "\xa9"
     "day",
     "yrrc"},
    {"genre", "genre", "com.apple.quicktime.genre", "\xa9gen", "gnre"},
    {"copyright", "copyright", "com.apple.quicktime.copyright",
     "\xa9"
     "cpy",
     "cprt"},
    {"keywords", "keywords", "com.apple.quicktime.keywords", "\xa9key", "kywd"},
    {"location", "", "com.apple.quicktime.location.ISO6709", "\xa9xyz", "loci"},
    {"make", "", "com.apple.quicktime.make", "\xa9mak", ""},
    {"model", "", "com.apple.quicktime.model", "\xa9mod", ""},
    {"software", "encodingTool", "com.apple.quicktime.software", "\xa9swr", ""},
}};

// A home in the item list is a catalogue row of text (or of texts), by its name there.
constexpr bool itemRowsAreTextRows() {
  for (const FieldHome& home : kFieldHomes) {
    if (home.itemRow.empty()) continue;
    bool found = false;
    for (const ItemRow& row : container::kItemCatalogue) {
      const bool text = row.kind == ItemKind::Text || row.kind == ItemKind::TextList;
      found = found || (row.name == home.itemRow && text);
    }
    if (!found) return false;
  }
  return true;
}
// Renaming a catalogue row, or giving it a kind other than Text or TextList, stops the build here
// if a field still names it.
static_assert(itemRowsAreTextRows(), "each field's item row is a text row of the catalogue");

}  // namespace

const char* familyName(Family family) {
  switch (family) {
    case Family::ItemList:
      return "itemList";
    case Family::QuickTimeKeys:
      return "quickTimeKeys";
    case Family::UserData:
      return "userData";
    case Family::Assets:
      return "assets";
  }
  // A value that matches no case gets an empty string; with no default label, compilers can warn
  // about an enumerator left out above.
  return "";
}

// The span views a constant with static storage, so it and the pointers the finders return stay
// valid for the whole run.
std::span<const FieldHome> fieldHomes() { return kFieldHomes; }

// The match is exact, case included, so "Title" finds nothing.
const FieldHome* findFieldHome(std::string_view name) {
  for (const FieldHome& home : kFieldHomes) {
    if (home.name == name) return &home;
  }
  return nullptr;
}

const FieldHome* fieldHomeOfItemRow(std::string_view row) {
  for (const FieldHome& home : kFieldHomes) {
    // Without the empty test, an empty `row` would match the first field that has no item row.
    if (!home.itemRow.empty() && home.itemRow == row) return &home;
  }
  return nullptr;
}

}  // namespace quorvane
