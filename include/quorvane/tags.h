// The tag bridge: one reader and one writer per record field kept in a
// standard tag, converting between an MP4Tags member and a record value.
// Readers return new values that outlive the tag record; writers return the
// setter's result.
#ifndef QUORVANE_TAGS_H
#define QUORVANE_TAGS_H

#include "quorvane/export.h"
#include "quorvane/image.h"
#include "quorvane/mp4.h"
#include "quorvane/values.h"

namespace quorvane {

// Text tags: the reader gives absent for a null member; the writer hands the
// setter the text's UTF-8 form, or null (removal) for absent.
QUORVANE_API Text MP4TagsReadName(const MP4Tags* tags);
QUORVANE_API bool MP4TagsWriteName(const MP4Tags* tags, const Text& value);
QUORVANE_API Text MP4TagsReadArtist(const MP4Tags* tags);
QUORVANE_API bool MP4TagsWriteArtist(const MP4Tags* tags, const Text& value);
QUORVANE_API Text MP4TagsReadAlbumArtist(const MP4Tags* tags);
QUORVANE_API bool MP4TagsWriteAlbumArtist(const MP4Tags* tags, const Text& value);
QUORVANE_API Text MP4TagsReadAlbum(const MP4Tags* tags);
QUORVANE_API bool MP4TagsWriteAlbum(const MP4Tags* tags, const Text& value);
QUORVANE_API Text MP4TagsReadGrouping(const MP4Tags* tags);
QUORVANE_API bool MP4TagsWriteGrouping(const MP4Tags* tags, const Text& value);
QUORVANE_API Text MP4TagsReadComposer(const MP4Tags* tags);
QUORVANE_API bool MP4TagsWriteComposer(const MP4Tags* tags, const Text& value);
QUORVANE_API Text MP4TagsReadComments(const MP4Tags* tags);
QUORVANE_API bool MP4TagsWriteComments(const MP4Tags* tags, const Text& value);
QUORVANE_API Text MP4TagsReadGenre(const MP4Tags* tags);
QUORVANE_API bool MP4TagsWriteGenre(const MP4Tags* tags, const Text& value);
QUORVANE_API Text MP4TagsReadReleaseDate(const MP4Tags* tags);
QUORVANE_API bool MP4TagsWriteReleaseDate(const MP4Tags* tags, const Text& value);
QUORVANE_API Text MP4TagsReadTVShow(const MP4Tags* tags);
QUORVANE_API bool MP4TagsWriteTVShow(const MP4Tags* tags, const Text& value);
QUORVANE_API Text MP4TagsReadTVNetwork(const MP4Tags* tags);
QUORVANE_API bool MP4TagsWriteTVNetwork(const MP4Tags* tags, const Text& value);
QUORVANE_API Text MP4TagsReadTVEpisodeID(const MP4Tags* tags);
QUORVANE_API bool MP4TagsWriteTVEpisodeID(const MP4Tags* tags, const Text& value);
QUORVANE_API Text MP4TagsReadShortDesc(const MP4Tags* tags);
QUORVANE_API bool MP4TagsWriteShortDesc(const MP4Tags* tags, const Text& value);
QUORVANE_API Text MP4TagsReadLongDesc(const MP4Tags* tags);
QUORVANE_API bool MP4TagsWriteLongDesc(const MP4Tags* tags, const Text& value);
QUORVANE_API Text MP4TagsReadLyrics(const MP4Tags* tags);
QUORVANE_API bool MP4TagsWriteLyrics(const MP4Tags* tags, const Text& value);
QUORVANE_API Text MP4TagsReadCopyright(const MP4Tags* tags);
QUORVANE_API bool MP4TagsWriteCopyright(const MP4Tags* tags, const Text& value);
QUORVANE_API Text MP4TagsReadEncodingTool(const MP4Tags* tags);
QUORVANE_API bool MP4TagsWriteEncodingTool(const MP4Tags* tags, const Text& value);
QUORVANE_API Text MP4TagsReadEncodedBy(const MP4Tags* tags);
QUORVANE_API bool MP4TagsWriteEncodedBy(const MP4Tags* tags, const Text& value);
QUORVANE_API Text MP4TagsReadPurchaseDate(const MP4Tags* tags);
QUORVANE_API bool MP4TagsWritePurchaseDate(const MP4Tags* tags, const Text& value);
QUORVANE_API Text MP4TagsReadKeywords(const MP4Tags* tags);
QUORVANE_API bool MP4TagsWriteKeywords(const MP4Tags* tags, const Text& value);
QUORVANE_API Text MP4TagsReadCategory(const MP4Tags* tags);
QUORVANE_API bool MP4TagsWriteCategory(const MP4Tags* tags, const Text& value);

// Number tags: the reader makes an unsigned number of the member's width; the
// writer narrows through intValue to that width (playlistID takes all 64
// bits), and hands null for absent, except the media type, written as 9.
QUORVANE_API NumberRef MP4TagsReadGenreType(const MP4Tags* tags);
QUORVANE_API bool MP4TagsWriteGenreType(const MP4Tags* tags, const NumberRef& value);
QUORVANE_API NumberRef MP4TagsReadTVSeason(const MP4Tags* tags);
QUORVANE_API bool MP4TagsWriteTVSeason(const MP4Tags* tags, const NumberRef& value);
QUORVANE_API NumberRef MP4TagsReadTVEpisode(const MP4Tags* tags);
QUORVANE_API bool MP4TagsWriteTVEpisode(const MP4Tags* tags, const NumberRef& value);
QUORVANE_API NumberRef MP4TagsReadPodcast(const MP4Tags* tags);
QUORVANE_API bool MP4TagsWritePodcast(const MP4Tags* tags, const NumberRef& value);
QUORVANE_API NumberRef MP4TagsReadHDVideo(const MP4Tags* tags);
QUORVANE_API bool MP4TagsWriteHDVideo(const MP4Tags* tags, const NumberRef& value);
QUORVANE_API NumberRef MP4TagsReadMediaType(const MP4Tags* tags);
QUORVANE_API bool MP4TagsWriteMediaType(const MP4Tags* tags, const NumberRef& value);
QUORVANE_API NumberRef MP4TagsReadContentRating(const MP4Tags* tags);
QUORVANE_API bool MP4TagsWriteContentRating(const MP4Tags* tags, const NumberRef& value);
QUORVANE_API NumberRef MP4TagsReadContentID(const MP4Tags* tags);
QUORVANE_API bool MP4TagsWriteContentID(const MP4Tags* tags, const NumberRef& value);
QUORVANE_API NumberRef MP4TagsReadArtistID(const MP4Tags* tags);
QUORVANE_API bool MP4TagsWriteArtistID(const MP4Tags* tags, const NumberRef& value);
QUORVANE_API NumberRef MP4TagsReadPlaylistID(const MP4Tags* tags);
QUORVANE_API bool MP4TagsWritePlaylistID(const MP4Tags* tags, const NumberRef& value);
QUORVANE_API NumberRef MP4TagsReadGenreID(const MP4Tags* tags);
QUORVANE_API bool MP4TagsWriteGenreID(const MP4Tags* tags, const NumberRef& value);
QUORVANE_API NumberRef MP4TagsReadComposerID(const MP4Tags* tags);
QUORVANE_API bool MP4TagsWriteComposerID(const MP4Tags* tags, const NumberRef& value);

// Artwork: the first cover-art entry only. The reader decodes it (absent when
// it is not an image); the writer stores the image as PNG (MP4_ART_PNG) in the
// first entry, or removes the first entry for absent. An image that yields no
// PNG bytes is refused (false) and the entry is left as it was.
QUORVANE_API ImageRef MP4TagsReadArtwork(const MP4Tags* tags);
QUORVANE_API bool MP4TagsWriteArtwork(const MP4Tags* tags, const ImageRef& image);

}  // namespace quorvane

#endif  // QUORVANE_TAGS_H
