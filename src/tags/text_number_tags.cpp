// The 66 text and number tag functions, generated from one table per kind.
// Every row names the record field, the MP4Tags member and the setter that
// changes it; number rows add the member's width, the constructor the reader
// uses and what the writer hands over for an absent value.
#include <cstdint>
#include <optional>
#include <type_traits>

#include "quorvane/tags.h"

namespace quorvane {
namespace {

// ---- the tables -----------------------------------------------------------

// ROW(Field, member, setter)
#define QUORVANE_TEXT_TAGS(ROW)                             \
  ROW(Name, name, MP4TagsSetName)                           \
  ROW(Artist, artist, MP4TagsSetArtist)                     \
  ROW(AlbumArtist, albumArtist, MP4TagsSetAlbumArtist)      \
  ROW(Album, album, MP4TagsSetAlbum)                        \
  ROW(Grouping, grouping, MP4TagsSetGrouping)               \
  ROW(Composer, composer, MP4TagsSetComposer)               \
  ROW(Comments, comments, MP4TagsSetComments)               \
  ROW(Genre, genre, MP4TagsSetGenre)                        \
  ROW(ReleaseDate, releaseDate, MP4TagsSetReleaseDate)      \
  ROW(TVShow, tvShow, MP4TagsSetTVShow)                     \
  ROW(TVNetwork, tvNetwork, MP4TagsSetTVNetwork)            \
  ROW(TVEpisodeID, tvEpisodeID, MP4TagsSetTVEpisodeID)      \
  ROW(ShortDesc, description, MP4TagsSetDescription)        \
  ROW(LongDesc, longDescription, MP4TagsSetLongDescription) \
  ROW(Lyrics, lyrics, MP4TagsSetLyrics)                     \
  ROW(Copyright, copyright, MP4TagsSetCopyright)            \
  ROW(EncodingTool, encodingTool, MP4TagsSetEncodingTool)   \
  ROW(EncodedBy, encodedBy, MP4TagsSetEncodedBy)            \
  ROW(PurchaseDate, purchaseDate, MP4TagsSetPurchaseDate)   \
  ROW(Keywords, keywords, MP4TagsSetKeywords)               \
  ROW(Category, category, MP4TagsSetCategory)

// Written for an absent number: nothing (the tag is removed), or a value.
constexpr std::optional<std::uint8_t> kRemoveTag;
constexpr std::optional<std::uint8_t> kMediaTypeWhenAbsent = 9;

// ROW(Field, member, bits, constructor, setter, absent)
#define QUORVANE_NUMBER_TAGS(ROW)                                                                 \
  ROW(GenreType, genreType, 16, numberWithUnsignedShort, MP4TagsSetGenreType, kRemoveTag)         \
  ROW(TVSeason, tvSeason, 32, numberWithUnsignedInt, MP4TagsSetTVSeason, kRemoveTag)              \
  ROW(TVEpisode, tvEpisode, 32, numberWithUnsignedInt, MP4TagsSetTVEpisode, kRemoveTag)           \
  ROW(Podcast, podcast, 8, numberWithUnsignedChar, MP4TagsSetPodcast, kRemoveTag)                 \
  ROW(HDVideo, hdVideo, 8, numberWithUnsignedChar, MP4TagsSetHDVideo, kRemoveTag)                 \
  ROW(MediaType, mediaType, 8, numberWithUnsignedChar, MP4TagsSetMediaType, kMediaTypeWhenAbsent) \
  ROW(ContentRating, contentRating, 8, numberWithUnsignedChar, MP4TagsSetContentRating,           \
      kRemoveTag)                                                                                 \
  ROW(ContentID, contentID, 32, numberWithUnsignedInt, MP4TagsSetContentID, kRemoveTag)           \
  ROW(ArtistID, artistID, 32, numberWithUnsignedInt, MP4TagsSetArtistID, kRemoveTag)              \
  ROW(PlaylistID, playlistID, 64, numberWithUnsignedLongLong, MP4TagsSetPlaylistID, kRemoveTag)   \
  ROW(GenreID, genreID, 32, numberWithUnsignedInt, MP4TagsSetGenreID, kRemoveTag)                 \
  ROW(ComposerID, composerID, 32, numberWithUnsignedInt, MP4TagsSetComposerID, kRemoveTag)

// ---- the shared bodies ----------------------------------------------------

using TextSetter = bool (*)(const MP4Tags*, const char*);

Text readText(const char* member) { return member ? textFromCString(member) : nullptr; }

// The UTF-8 form of the text, or null (removal). An empty text stays a tag.
bool writeText(const MP4Tags* tags, const Text& value, TextSetter setter) {
  return setter(tags, value ? value->c_str() : nullptr);
}

template <class T>
using NumberSetter = bool (*)(const MP4Tags*, const T*);

template <class T>
NumberRef readNumber(const T* member, NumberRef (*make)(T)) {
  return member ? make(*member) : nullptr;
}

// Narrowed as the file stores it: the low bits of intValue, except the one
// 64-bit tag, which takes the whole value.
template <class T>
T narrow(const Number& number) {
  if constexpr (sizeof(T) == sizeof(std::uint64_t)) {
    return number.unsignedLongLongValue();
  } else {
    return static_cast<T>(static_cast<std::uint32_t>(number.intValue()));
  }
}

template <class T>
bool writeNumber(const MP4Tags* tags, const NumberRef& value, NumberSetter<T> setter,
                 std::optional<std::uint8_t> absent) {
  T bits = 0;
  if (value) {
    bits = narrow<T>(*value);
  } else if (absent) {
    bits = *absent;
  } else {
    return setter(tags, nullptr);
  }
  return setter(tags, &bits);
}

}  // namespace

// ---- the exported functions -----------------------------------------------

#define QUORVANE_DEFINE_TEXT_TAG(Field, member, setter)                           \
  Text MP4TagsRead##Field(const MP4Tags* tags) { return readText(tags->member); } \
  bool MP4TagsWrite##Field(const MP4Tags* tags, const Text& value) {              \
    return writeText(tags, value, setter);                                        \
  }

#define QUORVANE_DEFINE_NUMBER_TAG(Field, member, bits, constructor, setter, absent)               \
  static_assert(sizeof(std::remove_pointer_t<decltype(MP4Tags::member)>) * 8 == bits,              \
                "width of " #member);                                                              \
  NumberRef MP4TagsRead##Field(const MP4Tags* tags) {                                              \
    return readNumber(tags->member, &Number::constructor);                                         \
  }                                                                                                \
  bool MP4TagsWrite##Field(const MP4Tags* tags, const NumberRef& value) {                          \
    return writeNumber<std::remove_cvref_t<decltype(*tags->member)>>(tags, value, setter, absent); \
  }

QUORVANE_TEXT_TAGS(QUORVANE_DEFINE_TEXT_TAG)
QUORVANE_NUMBER_TAGS(QUORVANE_DEFINE_NUMBER_TAG)

}  // namespace quorvane
