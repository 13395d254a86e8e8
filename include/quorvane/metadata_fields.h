// The record's forty fields in their fixed order: the one list from which the
// record's accessors, its field table (metadataFields()), its dump and the
// file reader and writer are made.
//
// TAG(Type, field, Setter, bits, Bridge): a field kept in a standard tag,
//   moved by MP4TagsRead<Bridge> and MP4TagsWrite<Bridge> (quorvane/tags.h).
//   bits is the width of a number's tag in the file (the largest value it
//   holds is 2^bits - 1); 0 for text and the image.
// ITEM(Type, field, Setter): a field kept in a freeform item, moved by the
//   record's item operations (readItmfEXTCOfHandle, readItmfMOVIOfHandle and
//   their writers).
//
// Type is the value kind (Text, NumberRef, ImageRef, NameList); field is the
// getter's name, which is also the field's name everywhere (the dump, JSON).
#ifndef QUORVANE_METADATA_FIELDS_H
#define QUORVANE_METADATA_FIELDS_H

#define QUORVANE_METADATA_FIELDS(TAG, ITEM)                   \
  TAG(Text, name, setName, 0, Name)                           \
  TAG(Text, artist, setArtist, 0, Artist)                     \
  TAG(Text, albumArtist, setAlbumArtist, 0, AlbumArtist)      \
  TAG(Text, album, setAlbum, 0, Album)                        \
  TAG(Text, grouping, setGrouping, 0, Grouping)               \
  TAG(Text, composer, setComposer, 0, Composer)               \
  TAG(Text, comments, setComments, 0, Comments)               \
  TAG(Text, genre, setGenre, 0, Genre)                        \
  TAG(NumberRef, genreType, setGenreType, 16, GenreType)      \
  TAG(Text, releaseDate, setReleaseDate, 0, ReleaseDate)      \
  TAG(Text, tvShow, setTvShow, 0, TVShow)                     \
  TAG(Text, tvNetwork, setTvNetwork, 0, TVNetwork)            \
  TAG(Text, tvEpisodeID, setTvEpisodeID, 0, TVEpisodeID)      \
  TAG(NumberRef, tvSeason, setTvSeason, 32, TVSeason)         \
  TAG(NumberRef, tvEpisode, setTvEpisode, 32, TVEpisode)      \
  TAG(Text, shortDesc, setShortDesc, 0, ShortDesc)            \
  TAG(Text, longDesc, setLongDesc, 0, LongDesc)               \
  TAG(Text, lyrics, setLyrics, 0, Lyrics)                     \
  TAG(ImageRef, artwork, setArtwork, 0, Artwork)              \
  TAG(Text, copyright, setCopyright, 0, Copyright)            \
  TAG(Text, encodingTool, setEncodingTool, 0, EncodingTool)   \
  TAG(Text, encodedBy, setEncodedBy, 0, EncodedBy)            \
  TAG(Text, purchaseDate, setPurchaseDate, 0, PurchaseDate)   \
  TAG(NumberRef, podcast, setPodcast, 8, Podcast)             \
  TAG(Text, keywords, setKeywords, 0, Keywords)               \
  TAG(Text, category, setCategory, 0, Category)               \
  TAG(NumberRef, hdVideo, setHdVideo, 8, HDVideo)             \
  TAG(NumberRef, mediaType, setMediaType, 8, MediaType)       \
  /* the one-byte rating of the tags, not the rating label */ \
  TAG(NumberRef, rating, setRating, 8, ContentRating)         \
  TAG(NumberRef, contentID, setContentID, 32, ContentID)      \
  TAG(NumberRef, artistID, setArtistID, 32, ArtistID)         \
  TAG(NumberRef, playlistID, setPlaylistID, 64, PlaylistID)   \
  TAG(NumberRef, genreID, setGenreID, 32, GenreID)            \
  TAG(NumberRef, composerID, setComposerID, 32, ComposerID)   \
  ITEM(Text, contentRating, setContentRating)                 \
  ITEM(Text, studio, setStudio)                               \
  ITEM(NameList, cast, setCast)                               \
  ITEM(NameList, directors, setDirectors)                     \
  ITEM(NameList, screenwriters, setScreenwriters)             \
  ITEM(NameList, producers, setProducers)

#endif  // QUORVANE_METADATA_FIELDS_H
