// The field table: the forty fields in the record's order, each reached
// through its own getter and setter.
#include <array>
#include <utility>
#include <variant>

#include "quorvane/metadata.h"

namespace quorvane {

namespace {

template <class T>
constexpr FieldKind kindOf();
template <>
constexpr FieldKind kindOf<Text>() {
  return FieldKind::Text;
}
template <>
constexpr FieldKind kindOf<NumberRef>() {
  return FieldKind::Number;
}
template <>
constexpr FieldKind kindOf<ImageRef>() {
  return FieldKind::Image;
}
template <>
constexpr FieldKind kindOf<NameList>() {
  return FieldKind::NameList;
}

template <class T, T (MP4Metadata::*Get)() const>
FieldValue getValue(const MP4Metadata& record) {
  T value = (record.*Get)();
  if (!value) return std::monostate{};
  return FieldValue(std::move(value));
}

template <class T, void (MP4Metadata::*Set)(T)>
bool setValue(MP4Metadata& record, const FieldValue& value) {
  if (std::holds_alternative<std::monostate>(value)) {
    (record.*Set)(nullptr);
    return true;
  }
  const T* present = std::get_if<T>(&value);
  if (!present) return false;
  (record.*Set)(*present);
  return true;
}

template <class T, T (MP4Metadata::*Get)() const, void (MP4Metadata::*Set)(T)>
constexpr MetadataField entry(const char* name) {
  return MetadataField{name, kindOf<T>(), &getValue<T, Get>, &setValue<T, Set>};
}

// The name is the getter's own, so the two cannot drift apart.
#define QUORVANE_FIELD(Type, getter, setter) \
  entry<Type, &MP4Metadata::getter, &MP4Metadata::setter>(#getter)

constexpr std::array<MetadataField, kMetadataFieldCount> kFields{{
    QUORVANE_FIELD(Text, name, setName),
    QUORVANE_FIELD(Text, artist, setArtist),
    QUORVANE_FIELD(Text, albumArtist, setAlbumArtist),
    QUORVANE_FIELD(Text, album, setAlbum),
    QUORVANE_FIELD(Text, grouping, setGrouping),
    QUORVANE_FIELD(Text, composer, setComposer),
    QUORVANE_FIELD(Text, comments, setComments),
    QUORVANE_FIELD(Text, genre, setGenre),
    QUORVANE_FIELD(NumberRef, genreType, setGenreType),
    QUORVANE_FIELD(Text, releaseDate, setReleaseDate),
    QUORVANE_FIELD(Text, tvShow, setTvShow),
    QUORVANE_FIELD(Text, tvNetwork, setTvNetwork),
    QUORVANE_FIELD(Text, tvEpisodeID, setTvEpisodeID),
    QUORVANE_FIELD(NumberRef, tvSeason, setTvSeason),
    QUORVANE_FIELD(NumberRef, tvEpisode, setTvEpisode),
    QUORVANE_FIELD(Text, shortDesc, setShortDesc),
    QUORVANE_FIELD(Text, longDesc, setLongDesc),
    QUORVANE_FIELD(Text, lyrics, setLyrics),
    QUORVANE_FIELD(ImageRef, artwork, setArtwork),
    QUORVANE_FIELD(Text, copyright, setCopyright),
    QUORVANE_FIELD(Text, encodingTool, setEncodingTool),
    QUORVANE_FIELD(Text, encodedBy, setEncodedBy),
    QUORVANE_FIELD(Text, purchaseDate, setPurchaseDate),
    QUORVANE_FIELD(NumberRef, podcast, setPodcast),
    QUORVANE_FIELD(Text, keywords, setKeywords),
    QUORVANE_FIELD(Text, category, setCategory),
    QUORVANE_FIELD(NumberRef, hdVideo, setHdVideo),
    QUORVANE_FIELD(NumberRef, mediaType, setMediaType),
    QUORVANE_FIELD(NumberRef, rating, setRating),
    QUORVANE_FIELD(NumberRef, contentID, setContentID),
    QUORVANE_FIELD(NumberRef, artistID, setArtistID),
    QUORVANE_FIELD(NumberRef, playlistID, setPlaylistID),
    QUORVANE_FIELD(NumberRef, genreID, setGenreID),
    QUORVANE_FIELD(NumberRef, composerID, setComposerID),
    QUORVANE_FIELD(Text, contentRating, setContentRating),
    QUORVANE_FIELD(Text, studio, setStudio),
    QUORVANE_FIELD(NameList, cast, setCast),
    QUORVANE_FIELD(NameList, directors, setDirectors),
    QUORVANE_FIELD(NameList, screenwriters, setScreenwriters),
    QUORVANE_FIELD(NameList, producers, setProducers),
}};

#undef QUORVANE_FIELD

}  // namespace

const std::array<MetadataField, kMetadataFieldCount>& metadataFields() { return kFields; }

}  // namespace quorvane
