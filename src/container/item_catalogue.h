// The catalogue's rows as a compile-time table, so that the engine can check its tag
// record against them when it is built.
#ifndef QUORVANE_CONTAINER_ITEM_CATALOGUE_H
#define QUORVANE_CONTAINER_ITEM_CATALOGUE_H

#include <array>

#include "container/bytes.h"
#include "container/standard_tags.h"
#include "quorvane/catalogue.h"

namespace quorvane::container {

using K = ItemKind;

// The mean of iTunes' freeform items and of the other well-known ones.
inline constexpr const char* kITunesMean = "com.apple.iTunes";

// A well-known freeform item: a text row with its mean and name.
constexpr ItemRow freeformRow(K kind, std::string_view name, std::string_view freeformName) {
  return ItemRow{"----", kind, 0, name, "", 0, kITunesMean, freeformName};
}

// clang-format off
inline constexpr std::array kItemCatalogue = {
  // Rows the tag record (MP4Tags) holds, in its order.
#define QUORVANE_CATALOGUE_TAG(setter, code, member, kind, width, name, field, maximum) \
  ItemRow{code, K::kind, width, name, field, maximum},
#define QUORVANE_CATALOGUE_COVER(code, kind, width, name, field) \
  ItemRow{code, K::kind, width, name, field},
  QUORVANE_STANDARD_TAGS(QUORVANE_CATALOGUE_TAG, QUORVANE_CATALOGUE_COVER)
#undef QUORVANE_CATALOGUE_TAG
#undef QUORVANE_CATALOGUE_COVER
  // Further rows.
  ItemRow{"\xa9wrk",      K::Text,       0, "work",              ""},
  ItemRow{"\xa9mvn",      K::Text,       0, "movementName",      ""},
  ItemRow{"\xa9mvi",      K::Integer,    2, "movementNumber",    "", 0xffff},
  ItemRow{"\xa9mvc",      K::Integer,    2, "movementCount",     "", 0xffff},
  ItemRow{"shwm",         K::Integer,    1, "showMovement",      "", 0xff},
  ItemRow{"purl",         K::Text,       0, "podcastUrl",        ""},
  ItemRow{"egid",         K::Text,       0, "podcastGuid",       ""},
  ItemRow{"ownr",         K::Text,       0, "owner",             ""},
  ItemRow{"----",         K::Freeform,   0, "freeform",          ""},
  // Well-known freeform items, named as TagLib's property map and MusicBrainz Picard
  // name them. (Picard's recording id is "MusicBrainz Track Id", its track id
  // "MusicBrainz Release Track Id".)
  freeformRow(K::Text,     "musicbrainzTrackId",        "MusicBrainz Track Id"),
  freeformRow(K::Text,     "musicbrainzReleaseTrackId", "MusicBrainz Release Track Id"),
  freeformRow(K::Text,     "musicbrainzReleaseId",      "MusicBrainz Album Id"),
  freeformRow(K::TextList, "musicbrainzArtistId",       "MusicBrainz Artist Id"),
  freeformRow(K::TextList, "musicbrainzAlbumArtistId",  "MusicBrainz Album Artist Id"),
  freeformRow(K::Text,     "musicbrainzReleaseGroupId", "MusicBrainz Release Group Id"),
  freeformRow(K::TextList, "musicbrainzWorkId",         "MusicBrainz Work Id"),
  freeformRow(K::TextList, "musicbrainzReleaseType",    "MusicBrainz Album Type"),
  freeformRow(K::Text,     "musicbrainzReleaseStatus",  "MusicBrainz Album Status"),
  freeformRow(K::Text,     "releaseCountry",            "MusicBrainz Album Release Country"),
  freeformRow(K::Text,     "acoustidId",                "Acoustid Id"),
  freeformRow(K::Text,     "acoustidFingerprint",       "Acoustid Fingerprint"),
  freeformRow(K::Text,     "replaygainTrackGain",       "REPLAYGAIN_TRACK_GAIN"),
  freeformRow(K::Text,     "replaygainTrackPeak",       "REPLAYGAIN_TRACK_PEAK"),
  freeformRow(K::Text,     "replaygainAlbumGain",       "REPLAYGAIN_ALBUM_GAIN"),
  freeformRow(K::Text,     "replaygainAlbumPeak",       "REPLAYGAIN_ALBUM_PEAK"),
  freeformRow(K::TextList, "isrc",                      "ISRC"),
  freeformRow(K::TextList, "barcode",                   "BARCODE"),
  freeformRow(K::TextList, "catalogNumber",             "CATALOGNUMBER"),
  freeformRow(K::TextList, "label",                     "LABEL"),
  freeformRow(K::Text,     "media",                     "MEDIA"),
  freeformRow(K::Text,     "script",                    "SCRIPT"),
  freeformRow(K::TextList, "language",                  "LANGUAGE"),
  freeformRow(K::Text,     "originalDate",              "originaldate"),
  freeformRow(K::TextList, "artists",                   "ARTISTS"),
  freeformRow(K::TextList, "conductor",                 "CONDUCTOR"),
  freeformRow(K::TextList, "lyricist",                  "LYRICIST"),
  freeformRow(K::TextList, "remixer",                   "REMIXER"),
  freeformRow(K::TextList, "engineer",                  "ENGINEER"),
  freeformRow(K::TextList, "mixer",                     "MIXER"),
  freeformRow(K::TextList, "djMixer",                   "DJMIXER"),
  freeformRow(K::Text,     "subtitle",                  "SUBTITLE"),
  freeformRow(K::Text,     "discSubtitle",              "DISCSUBTITLE"),
  freeformRow(K::Text,     "mood",                      "MOOD"),
  freeformRow(K::Text,     "asin",                      "ASIN"),
  freeformRow(K::Text,     "license",                   "LICENSE"),
};
// clang-format on

// Codes whose box header is longer than eight bytes: never an item code.
constexpr bool isBoxOfItsOwn(FourCC code) { return code == fourcc("uuid"); }

// The index of a code's row; kItemCatalogue.size() when the catalogue has none. (An
// index, not a pointer: sanitizer builds do not compare addresses at compile time.)
constexpr size_t catalogueIndex(FourCC code) {
  size_t i = 0;
  while (i < kItemCatalogue.size() && fourcc(kItemCatalogue[i].code) != code) ++i;
  return i;
}

// The row of a code; null when the catalogue has none.
inline const ItemRow* catalogueRow(FourCC code) {
  const size_t i = catalogueIndex(code);
  return i < kItemCatalogue.size() ? &kItemCatalogue[i] : nullptr;
}

constexpr bool catalogueIsWellFormed() {
  for (size_t i = 0; i < kItemCatalogue.size(); ++i) {
    const ItemRow& row = kItemCatalogue[i];
    if (row.code.size() != 4 || row.name.empty()) return false;
    if (row.isNamedFreeform() != (row.code == "----" && row.kind != K::Freeform)) return false;
    if (row.isNamedFreeform() && row.kind != K::Text && row.kind != K::TextList) return false;
    const bool sized = row.kind == K::Integer || row.kind == K::Boolean || row.kind == K::GenreId ||
                       row.kind == K::NumberPair;
    if (sized != (row.width > 0)) return false;
    if (row.kind == K::Integer && row.width != 1 && row.width != 2 && row.width != 4 &&
        row.width != 8) {
      return false;
    }
    if (row.kind == K::Boolean && (row.width != 1 || row.maximum != 1)) return false;
    if (row.kind == K::NumberPair &&
        ((row.width != 6 && row.width != 8) || row.maximum != 0xffff)) {
      return false;
    }
    // A number row's range is what its width holds unsigned, or less; no other row has one.
    const uint64_t held = row.width >= 8 ? ~uint64_t(0) : (uint64_t(1) << (8 * row.width)) - 1;
    if (sized != (row.maximum > 0)) return false;
    if ((row.kind == K::Integer || row.kind == K::GenreId) && row.maximum > held) return false;
    for (size_t j = 0; j < kItemCatalogue.size(); ++j) {
      const ItemRow& other = kItemCatalogue[j];
      if (j != i && other.name == row.name) return false;
      if (j != i && other.code == row.code && other.mean == row.mean &&
          other.freeformName == row.freeformName) {
        return false;
      }
      if (j != i && other.code == row.name) return false;  // a key names one row
    }
  }
  return true;
}
static_assert(catalogueIsWellFormed(),
              "catalogue rows: four-byte codes, names unique and unlike any code, widths and "
              "ranges, freeform rows of text with their mean and name, each once");
// The one "----" row catalogueIndex finds is the row of every freeform item.
static_assert(kItemCatalogue[catalogueIndex(fourcc("----"))].kind == K::Freeform);

}  // namespace quorvane::container

#endif
