// The tag record's members: which item each one maps to and how it is encoded.
#ifndef QUORVANE_CONTAINER_TAG_FIELDS_H
#define QUORVANE_CONTAINER_TAG_FIELDS_H

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "container/item_list.h"
#include "quorvane/mp4.h"

namespace quorvane::container {

enum class TagKind : uint8_t { Text, Integer, Pair };

struct TagField {
  FourCC code;
  TagKind kind;
  uint8_t width;     // integer bytes written (and the member's width); 8 trkn, 6 disk
  uint8_t typeCode;  // written type code
  size_t member;     // offset of the member in MP4Tags
};

// clang-format off
#define QUORVANE_TAG_FIELDS(X) \
  X(Name,              "\xa9nam", Text,    0, 1,  name) \
  X(Artist,            "\xa9" "ART", Text, 0, 1,  artist) \
  X(AlbumArtist,       "aART",    Text,    0, 1,  albumArtist) \
  X(Album,             "\xa9" "alb", Text, 0, 1,  album) \
  X(Grouping,          "\xa9grp", Text,    0, 1,  grouping) \
  X(Composer,          "\xa9wrt", Text,    0, 1,  composer) \
  X(Comments,          "\xa9" "cmt", Text, 0, 1,  comments) \
  X(Genre,             "\xa9gen", Text,    0, 1,  genre) \
  X(GenreType,         "gnre",    Integer, 2, 0,  genreType) \
  X(ReleaseDate,       "\xa9" "day", Text, 0, 1,  releaseDate) \
  X(Track,             "trkn",    Pair,    8, 0,  track) \
  X(Disk,              "disk",    Pair,    6, 0,  disk) \
  X(Tempo,             "tmpo",    Integer, 2, 21, tempo) \
  X(Compilation,       "cpil",    Integer, 1, 21, compilation) \
  X(TVShow,            "tvsh",    Text,    0, 1,  tvShow) \
  X(TVNetwork,         "tvnn",    Text,    0, 1,  tvNetwork) \
  X(TVEpisodeID,       "tven",    Text,    0, 1,  tvEpisodeID) \
  X(TVSeason,          "tvsn",    Integer, 4, 21, tvSeason) \
  X(TVEpisode,         "tves",    Integer, 4, 21, tvEpisode) \
  X(Description,       "desc",    Text,    0, 1,  description) \
  X(LongDescription,   "ldes",    Text,    0, 1,  longDescription) \
  X(Lyrics,            "\xa9lyr", Text,    0, 1,  lyrics) \
  X(SortName,          "sonm",    Text,    0, 1,  sortName) \
  X(SortArtist,        "soar",    Text,    0, 1,  sortArtist) \
  X(SortAlbumArtist,   "soaa",    Text,    0, 1,  sortAlbumArtist) \
  X(SortAlbum,         "soal",    Text,    0, 1,  sortAlbum) \
  X(SortComposer,      "soco",    Text,    0, 1,  sortComposer) \
  X(SortTVShow,        "sosn",    Text,    0, 1,  sortTVShow) \
  X(Copyright,         "cprt",    Text,    0, 1,  copyright) \
  X(EncodingTool,      "\xa9too", Text,    0, 1,  encodingTool) \
  X(EncodedBy,         "\xa9" "enc", Text, 0, 1,  encodedBy) \
  X(PurchaseDate,      "purd",    Text,    0, 1,  purchaseDate) \
  X(Podcast,           "pcst",    Integer, 1, 21, podcast) \
  X(Keywords,          "keyw",    Text,    0, 1,  keywords) \
  X(Category,          "catg",    Text,    0, 1,  category) \
  X(HDVideo,           "hdvd",    Integer, 1, 21, hdVideo) \
  X(MediaType,         "stik",    Integer, 1, 21, mediaType) \
  X(ContentRating,     "rtng",    Integer, 1, 21, contentRating) \
  X(Gapless,           "pgap",    Integer, 1, 21, gapless) \
  X(ITunesAccount,     "apID",    Text,    0, 1,  iTunesAccount) \
  X(ITunesAccountType, "akID",    Integer, 1, 21, iTunesAccountType) \
  X(ITunesCountry,     "sfID",    Integer, 4, 21, iTunesCountry) \
  X(ContentID,         "cnID",    Integer, 4, 21, contentID) \
  X(ArtistID,          "atID",    Integer, 4, 21, artistID) \
  X(PlaylistID,        "plID",    Integer, 8, 21, playlistID) \
  X(GenreID,           "geID",    Integer, 4, 21, genreID) \
  X(ComposerID,        "cmID",    Integer, 4, 21, composerID) \
  X(XID,               "xid ",    Text,    0, 1,  xid)
// clang-format on

enum class Tag : size_t {
#define QUORVANE_TAG_ENUM(setter, code, kind, width, type, member) setter,
  QUORVANE_TAG_FIELDS(QUORVANE_TAG_ENUM)
#undef QUORVANE_TAG_ENUM
      Count
};
constexpr size_t kTagCount = size_t(Tag::Count);

extern const std::array<TagField, kTagCount> kTagFields;

constexpr FourCC kCoverCode = 0x636f7672;  // "covr"

// A member's value, independent of the record's memory.
struct TagValue {
  bool present = false;
  std::string text;
  uint64_t number = 0;  // integer value; for pairs the index
  uint16_t total = 0;   // pairs only
  bool operator==(const TagValue&) const = default;
};

struct ArtworkEntry {
  Bytes bytes;
  MP4TagArtworkType type = MP4_ART_UNDEFINED;
  bool operator==(const ArtworkEntry&) const = default;
};

// What the item list holds for a member: the first item of its code, its first data
// atom, when that decodes to a value the member can hold.
TagValue readTagValue(const TagField& field, const ItemList& items);
std::vector<ArtworkEntry> readArtwork(const ItemList& items);
MP4TagArtworkType sniffArtworkType(const Bytes& bytes);

// Make the item list hold `value` for the member: removal when absent, else one item
// of the canonical type and width, in place of the first of its code.
void writeTagValue(const TagField& field, const TagValue& value, ItemList& items);
void writeArtwork(const std::vector<ArtworkEntry>& art, ItemList& items);

}  // namespace quorvane::container

#endif
