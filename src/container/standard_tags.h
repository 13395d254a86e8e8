// The standard tags: one row per member of the tag record (MP4Tags, in its order) and
// the covers between them. The catalogue's first rows and the record's member table
// (container/tag_fields.h) are both made from it; mp4.h keeps its members and setters
// as written, tied to these rows by compile-time checks.
#ifndef QUORVANE_CONTAINER_STANDARD_TAGS_H
#define QUORVANE_CONTAINER_STANDARD_TAGS_H

// TAG(setter, code, member, kind, width, name, recordField, maximum):
//   setter:      MP4TagsSet<setter>; member: the MP4Tags member
//   code:        the four bytes on disk; kind, width, maximum: how its value is stored
//   name:        the JSON key; recordField: the MP4Metadata field it feeds, or ""
// COVER(code, kind, width, name, recordField): the covers, kept apart from the members
// clang-format off
#define QUORVANE_STANDARD_TAGS(TAG, COVER) \
  TAG(Name, "\xa9nam", name, Text, 0, "name", "name", 0) \
  TAG(Artist, "\xa9" "ART", artist, TextList, 0, "artist", "artist", 0) \
  TAG(AlbumArtist, "aART", albumArtist, TextList, 0, "albumArtist", "albumArtist", 0) \
  TAG(Album, "\xa9" "alb", album, Text, 0, "album", "album", 0) \
  TAG(Grouping, "\xa9grp", grouping, Text, 0, "grouping", "grouping", 0) \
  TAG(Composer, "\xa9wrt", composer, TextList, 0, "composer", "composer", 0) \
  TAG(Comments, "\xa9" "cmt", comments, Text, 0, "comments", "comments", 0) \
  TAG(Genre, "\xa9gen", genre, TextList, 0, "genre", "genre", 0) \
  TAG(GenreType, "gnre", genreType, GenreId, 2, "genreType", "genreType", 0xffff) \
  TAG(ReleaseDate, "\xa9" "day", releaseDate, Text, 0, "releaseDate", "releaseDate", 0) \
  TAG(Track, "trkn", track, NumberPair, 8, "track", "", 0xffff) \
  TAG(Disk, "disk", disk, NumberPair, 6, "disc", "", 0xffff) \
  TAG(Tempo, "tmpo", tempo, Integer, 2, "tempo", "", 0xffff) \
  TAG(Compilation, "cpil", compilation, Boolean, 1, "compilation", "", 1) \
  TAG(TVShow, "tvsh", tvShow, Text, 0, "tvShow", "tvShow", 0) \
  TAG(TVNetwork, "tvnn", tvNetwork, Text, 0, "tvNetwork", "tvNetwork", 0) \
  TAG(TVEpisodeID, "tven", tvEpisodeID, Text, 0, "tvEpisodeID", "tvEpisodeID", 0) \
  TAG(TVSeason, "tvsn", tvSeason, Integer, 4, "tvSeason", "tvSeason", 0xffffffff) \
  TAG(TVEpisode, "tves", tvEpisode, Integer, 4, "tvEpisode", "tvEpisode", 0xffffffff) \
  TAG(Description, "desc", description, Text, 0, "shortDesc", "shortDesc", 0) \
  TAG(LongDescription, "ldes", longDescription, Text, 0, "longDesc", "longDesc", 0) \
  TAG(Lyrics, "\xa9lyr", lyrics, Text, 0, "lyrics", "lyrics", 0) \
  TAG(SortName, "sonm", sortName, Text, 0, "sortName", "", 0) \
  TAG(SortArtist, "soar", sortArtist, Text, 0, "sortArtist", "", 0) \
  TAG(SortAlbumArtist, "soaa", sortAlbumArtist, Text, 0, "sortAlbumArtist", "", 0) \
  TAG(SortAlbum, "soal", sortAlbum, Text, 0, "sortAlbum", "", 0) \
  TAG(SortComposer, "soco", sortComposer, Text, 0, "sortComposer", "", 0) \
  TAG(SortTVShow, "sosn", sortTVShow, Text, 0, "sortTvShow", "", 0) \
  COVER("covr", CoverList, 0, "artwork", "artwork") \
  TAG(Copyright, "cprt", copyright, Text, 0, "copyright", "copyright", 0) \
  TAG(EncodingTool, "\xa9too", encodingTool, Text, 0, "encodingTool", "encodingTool", 0) \
  TAG(EncodedBy, "\xa9" "enc", encodedBy, Text, 0, "encodedBy", "encodedBy", 0) \
  TAG(PurchaseDate, "purd", purchaseDate, Text, 0, "purchaseDate", "purchaseDate", 0) \
  TAG(Podcast, "pcst", podcast, Boolean, 1, "podcast", "podcast", 1) \
  TAG(Keywords, "keyw", keywords, Text, 0, "keywords", "keywords", 0) \
  TAG(Category, "catg", category, Text, 0, "category", "category", 0) \
  TAG(HDVideo, "hdvd", hdVideo, Integer, 1, "hdVideo", "hdVideo", 0xff) \
  TAG(MediaType, "stik", mediaType, Integer, 1, "mediaType", "mediaType", 0xff) \
  TAG(ContentRating, "rtng", contentRating, Integer, 1, "rating", "rating", 0xff) \
  TAG(Gapless, "pgap", gapless, Boolean, 1, "gapless", "", 1) \
  TAG(ITunesAccount, "apID", iTunesAccount, Text, 0, "itunesAccount", "", 0) \
  TAG(ITunesAccountType, "akID", iTunesAccountType, Integer, 1, "itunesAccountType", "", 0xff) \
  TAG(ITunesCountry, "sfID", iTunesCountry, Integer, 4, "itunesCountry", "", 0xffffffff) \
  TAG(ContentID, "cnID", contentID, Integer, 4, "contentID", "contentID", 0xffffffff) \
  TAG(ArtistID, "atID", artistID, Integer, 4, "artistID", "artistID", 0xffffffff) \
  TAG(PlaylistID, "plID", playlistID, Integer, 8, "playlistID", "playlistID", ~uint64_t(0)) \
  TAG(GenreID, "geID", genreID, Integer, 4, "genreID", "genreID", 0xffffffff) \
  TAG(ComposerID, "cmID", composerID, Integer, 4, "composerID", "composerID", 0xffffffff) \
  TAG(XID, "xid ", xid, Text, 0, "xid", "", 0)
// clang-format on

#endif
