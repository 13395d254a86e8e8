// The catalogue of item kinds: one row per item code the library knows, with how its
// value is stored and the names it goes by. The engine's tag record, the edit API
// (quorvane/edit.h), the tool's options, its listing and its JSON all read this one
// table.
//
// Besides one row per item code, well-known freeform items (MusicBrainz ids,
// ReplayGain, ISRC, ...) have rows of their own, named by their mean and name; every
// other freeform item goes by "MEAN:NAME".
//
// Names: `name` is the JSON key (lower camel case, the record's field name where the
// row feeds one); the tool's option is derived from it by optionName() ("sortArtist"
// -> "sort-artist", "tvEpisodeID" -> "tv-episode-id").
#ifndef QUORVANE_CATALOGUE_H
#define QUORVANE_CATALOGUE_H

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "quorvane/export.h"

namespace quorvane {

// How a catalogue row's value is stored and typed.
enum class ItemKind : uint8_t {
  Text,        // UTF-8 text (type 1); several data atoms are several values
  TextList,    // the same on disk; several values are usual (artists, genres)
  Integer,     // big-endian unsigned integer (type 21) of `width` bytes
  NumberPair,  // index and total (trkn, disk), 16 bits each; `width` is the bytes written
  Boolean,     // a one-byte integer, 0 or 1 (type 21)
  GenreId,     // ID3v1 genre index + 1, two bytes (type 0)
  CoverList,   // images, one per data atom (type 13 JPEG, 14 PNG, 27 BMP, 12 GIF)
  Freeform,    // "----": mean, name, then data atoms of any type
};

// Numbers are unsigned, from 0 to `maximum` (for a pair: each of its two), written in
// `width` bytes big-endian; every front end takes this range and no other.
struct ItemRow {
  std::string_view code;         // the four bytes on disk; © is Latin-1 0xA9
  ItemKind kind;                 // how its value is stored
  uint8_t width;                 // Integer, Boolean, GenreId, NumberPair: bytes written
  std::string_view name;         // JSON key
  std::string_view recordField;  // the MP4Metadata field it feeds, empty when none
  uint64_t maximum = 0;          // Integer, Boolean, GenreId, NumberPair: largest value
  // A well-known freeform item ("----" with a text kind): its mean and name, as
  // taggers write them (com.apple.iTunes, "MusicBrainz Track Id"); empty otherwise.
  std::string_view mean = {};
  std::string_view freeformName = {};  // its name (mean is above)
  // Whether it is a well-known freeform item (it has a mean and name).
  constexpr bool isNamedFreeform() const { return !mean.empty(); }
};

// Every row, in the catalogue's order (the order of the tag record, then the rest).
QUORVANE_API std::span<const ItemRow> itemCatalogue();

// The row for a code (four bytes, with © as Latin-1 or as UTF-8), a JSON name or an
// option name; null when none matches. "----" is the row of every freeform item.
QUORVANE_API const ItemRow* findItemRow(std::string_view key);

// The four on-disk bytes of a code: four bytes as they are, or the code as
// itemCodeText gives it (characters up to U+00FF as UTF-8, "©nam"); nothing when the
// text is no four-byte code.
QUORVANE_API std::optional<std::string> itemCodeBytes(std::string_view code);
// The code for display and JSON: Latin-1 bytes (©) as UTF-8.
QUORVANE_API std::string itemCodeText(std::string_view code);

// The row of a well-known freeform item; null for any other.
QUORVANE_API const ItemRow* findFreeformRow(std::string_view mean, std::string_view name);

// The genre a gnre value names (an ID3v1 genre index plus one): "Rock" for 18; absent
// for 0 and for values past the list.
QUORVANE_API std::optional<std::string_view> genreName(int64_t genreId);

// The tool's option name for a JSON name: a capital starts a new word unless it
// continues a run of capitals.
QUORVANE_API std::string optionName(std::string_view name);

// The kind's name in JSON and listings: "text", "textList", "integer", "numberPair",
// "boolean", "genreId", "coverList", "freeform".
QUORVANE_API std::string_view itemKindName(ItemKind kind);

// The values a number row takes, for messages: "a whole number from 0 to 65535" (a
// pair: "an index and a total, each from 0 to 65535"; a boolean: "true or false"); empty for
// other kinds.
QUORVANE_API std::string valueRangeText(const ItemRow& row);

// What a value outside that range is told, the same from every front end: "tempo takes
// a whole number from 0 to 65535".
QUORVANE_API std::string valueRangeProblem(const ItemRow& row);

// The data type code a row's values are written with (covers: by their format).
QUORVANE_API uint32_t writtenTypeCode(ItemKind kind);

}  // namespace quorvane

#endif  // QUORVANE_CATALOGUE_H
