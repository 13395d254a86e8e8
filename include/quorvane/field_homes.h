// The fields that have a home in several metadata families, and that home in each: the
// item list (a catalogue row), the QuickTime keys (mdta), the QuickTime text boxes of the
// movie's udta and its 3GPP assets. One table (fieldHomes) that the edit API's field
// calls (TagFile::field, TagFile::setField), the tool and the module read.
//
//   field        item list      QuickTime key                          text box  asset
//   title        name (©nam)    com.apple.quicktime.title              ©nam      titl
//   artist       artist (©ART)  com.apple.quicktime.artist             ©ART      perf
//   album        album (©alb)   com.apple.quicktime.album              ©alb      albm
//   comment      comments       com.apple.quicktime.comment            ©cmt      -
//   description  shortDesc      com.apple.quicktime.description        ©des      dscp
//   date         releaseDate    com.apple.quicktime.creationdate       ©day      yrrc
//   genre        genre (©gen)   com.apple.quicktime.genre              ©gen      gnre
//   copyright    copyright      com.apple.quicktime.copyright          ©cpy      cprt
//   keywords     keywords       com.apple.quicktime.keywords           ©key      kywd
//   location     -              com.apple.quicktime.location.ISO6709   ©xyz      loci
//   make         -              com.apple.quicktime.make               ©mak      -
//   model        -              com.apple.quicktime.model              ©mod      -
//   software     encodingTool   com.apple.quicktime.software           ©swr      -
//
// Every value is text: a date's yrrc is its year (the text's first four digits), the
// keywords' kywd one keyword per comma-separated part, a location ISO 6709 text
// ("+48.8577+002.2950/", altitude optional) whose loci is its point.
#ifndef QUORVANE_FIELD_HOMES_H
#define QUORVANE_FIELD_HOMES_H

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "quorvane/export.h"

namespace quorvane {

// A metadata family, as a bit of a set of them.
enum class Family : uint8_t {
  ItemList = 1,       // moov/udta/meta/ilst
  QuickTimeKeys = 2,  // a meta with handler mdta
  UserData = 4,       // the movie udta's QuickTime text boxes
  Assets = 8,         // the movie udta's 3GPP asset boxes
};
// A set of families: the bits of Family.
using Families = uint8_t;
// All four.
constexpr Families kEveryFamily = 15;
// The bit of one family.
constexpr Families familyBit(Family f) { return Families(f); }

// A family's name in listings and JSON: "itemList", "quickTimeKeys", "userData",
// "assets".
QUORVANE_API const char* familyName(Family family);

// One field's home in each family; empty where it has none.
struct FieldHome {
  std::string_view name;          // "title"
  std::string_view itemRow;       // the catalogue row's JSON name ("name")
  std::string_view quickTimeKey;  // "com.apple.quicktime.title"
  std::string_view userData;      // the text box's code ("\xa9nam")
  std::string_view asset;         // the asset box's code ("titl")
};

// A field's value and the family it was read from.
struct SharedFieldValue {
  std::string value = {};            // text, as the table above says
  Family family = Family::ItemList;  // where it came from
  // Equal when both parts are.
  bool operator==(const SharedFieldValue&) const = default;
};

// Every row, in the table's order.
QUORVANE_API std::span<const FieldHome> fieldHomes();
// The row of a field name ("title"); null for any other.
QUORVANE_API const FieldHome* findFieldHome(std::string_view name);
// The row whose item-list home is this catalogue row (by its JSON name); null when
// none.
QUORVANE_API const FieldHome* fieldHomeOfItemRow(std::string_view row);

}  // namespace quorvane

#endif  // QUORVANE_FIELD_HOMES_H
