// The record's construction and its eighty accessors.
#include "quorvane/metadata.h"

#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace quorvane {

namespace {

// Text and name lists: the record keeps its own copy, so a caller that still
// holds a mutable original cannot change what the record holds.
Text ownCopy(Text value) {
  if (!value) return nullptr;
  return std::make_shared<const std::string>(*value);
}

NameList ownCopy(NameList value) {
  if (!value) return nullptr;
  return std::make_shared<const std::vector<std::string>>(*value);
}

// Numbers and the image: the very object given.
template <class T>
T shared(T value) {
  return value;
}

}  // namespace

std::shared_ptr<MP4Metadata> MP4Metadata::init() {
  try {
    return std::make_shared<MP4Metadata>();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

#define QUORVANE_ACCESSORS(Type, getter, setter, keep)          \
  Type MP4Metadata::getter() const { return getter##_.load(); } \
  void MP4Metadata::setter(Type value) { getter##_.store(keep(std::move(value))); }

QUORVANE_ACCESSORS(Text, name, setName, ownCopy)
QUORVANE_ACCESSORS(Text, artist, setArtist, ownCopy)
QUORVANE_ACCESSORS(Text, albumArtist, setAlbumArtist, ownCopy)
QUORVANE_ACCESSORS(Text, album, setAlbum, ownCopy)
QUORVANE_ACCESSORS(Text, grouping, setGrouping, ownCopy)
QUORVANE_ACCESSORS(Text, composer, setComposer, ownCopy)
QUORVANE_ACCESSORS(Text, comments, setComments, ownCopy)
QUORVANE_ACCESSORS(Text, genre, setGenre, ownCopy)
QUORVANE_ACCESSORS(NumberRef, genreType, setGenreType, shared)
QUORVANE_ACCESSORS(Text, releaseDate, setReleaseDate, ownCopy)
QUORVANE_ACCESSORS(Text, tvShow, setTvShow, ownCopy)
QUORVANE_ACCESSORS(Text, tvNetwork, setTvNetwork, ownCopy)
QUORVANE_ACCESSORS(Text, tvEpisodeID, setTvEpisodeID, ownCopy)
QUORVANE_ACCESSORS(NumberRef, tvSeason, setTvSeason, shared)
QUORVANE_ACCESSORS(NumberRef, tvEpisode, setTvEpisode, shared)
QUORVANE_ACCESSORS(Text, shortDesc, setShortDesc, ownCopy)
QUORVANE_ACCESSORS(Text, longDesc, setLongDesc, ownCopy)
QUORVANE_ACCESSORS(Text, lyrics, setLyrics, ownCopy)
QUORVANE_ACCESSORS(ImageRef, artwork, setArtwork, shared)
QUORVANE_ACCESSORS(Text, copyright, setCopyright, ownCopy)
QUORVANE_ACCESSORS(Text, encodingTool, setEncodingTool, ownCopy)
QUORVANE_ACCESSORS(Text, encodedBy, setEncodedBy, ownCopy)
QUORVANE_ACCESSORS(Text, purchaseDate, setPurchaseDate, ownCopy)
QUORVANE_ACCESSORS(NumberRef, podcast, setPodcast, shared)
QUORVANE_ACCESSORS(Text, keywords, setKeywords, ownCopy)
QUORVANE_ACCESSORS(Text, category, setCategory, ownCopy)
QUORVANE_ACCESSORS(NumberRef, hdVideo, setHdVideo, shared)
QUORVANE_ACCESSORS(NumberRef, mediaType, setMediaType, shared)
QUORVANE_ACCESSORS(NumberRef, rating, setRating, shared)
QUORVANE_ACCESSORS(NumberRef, contentID, setContentID, shared)
QUORVANE_ACCESSORS(NumberRef, artistID, setArtistID, shared)
QUORVANE_ACCESSORS(NumberRef, playlistID, setPlaylistID, shared)
QUORVANE_ACCESSORS(NumberRef, genreID, setGenreID, shared)
QUORVANE_ACCESSORS(NumberRef, composerID, setComposerID, shared)
QUORVANE_ACCESSORS(Text, contentRating, setContentRating, ownCopy)
QUORVANE_ACCESSORS(Text, studio, setStudio, ownCopy)
QUORVANE_ACCESSORS(NameList, cast, setCast, ownCopy)
QUORVANE_ACCESSORS(NameList, directors, setDirectors, ownCopy)
QUORVANE_ACCESSORS(NameList, screenwriters, setScreenwriters, ownCopy)
QUORVANE_ACCESSORS(NameList, producers, setProducers, ownCopy)

#undef QUORVANE_ACCESSORS

}  // namespace quorvane
