// The tag bridge's two tables, one row per text or number tag function pair.
// Every row names the function pair (MP4TagsRead<Field>, MP4TagsWrite<Field>),
// the MP4Tags member and the setter that changes it; number rows add the
// member's width, the constructor the reader uses and what the writer hands
// over for an absent value (kRemoveTag or a constant of the expanding file).
#ifndef QUORVANE_TAGS_TAG_TABLES_H
#define QUORVANE_TAGS_TAG_TABLES_H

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

#endif  // QUORVANE_TAGS_TAG_TABLES_H
