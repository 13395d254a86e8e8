// Storing a record into a file: the standard tags, then the content-rating
// item, then the movie-info item, stopping at the first that fails. The
// record is only read.
#include <exception>

#include "file/file_handle.h"
#include "quorvane/metadata.h"
#include "quorvane/tags.h"

namespace quorvane {

bool MP4Metadata::writeToURL(const std::optional<FileURL>& url) const {
  if (!url || !url->path()) return false;
  try {
    OpenFile file(MP4Modify(url->path()->c_str(), 0));
    if (!file) return false;
    bool written = writeTagsOfHandle(file.get()) && writeItmfEXTCOfHandle(file.get()) &&
                   writeItmfMOVIOfHandle(file.get());
    // The close commits; a commit that was refused or failed is a failed write.
    bool committed = file.close();
    return written && committed;
  } catch (const std::exception&) {
    return false;
  }
}

bool MP4Metadata::writeTagsOfHandle(MP4FileHandle handle) const {
  TagRecord tags(MP4TagsAlloc());
  if (!tags || !MP4TagsFetch(tags.get(), handle)) return false;
  // Each writer's own result is not looked at; the store decides.
  const MP4Tags* t = tags.get();
  MP4TagsWriteName(t, name());
  MP4TagsWriteArtist(t, artist());
  MP4TagsWriteAlbumArtist(t, albumArtist());
  MP4TagsWriteAlbum(t, album());
  MP4TagsWriteGrouping(t, grouping());
  MP4TagsWriteComposer(t, composer());
  MP4TagsWriteComments(t, comments());
  MP4TagsWriteGenre(t, genre());
  MP4TagsWriteGenreType(t, genreType());
  MP4TagsWriteReleaseDate(t, releaseDate());
  MP4TagsWriteTVShow(t, tvShow());
  MP4TagsWriteTVNetwork(t, tvNetwork());
  MP4TagsWriteTVEpisodeID(t, tvEpisodeID());
  MP4TagsWriteTVSeason(t, tvSeason());
  MP4TagsWriteTVEpisode(t, tvEpisode());
  MP4TagsWriteShortDesc(t, shortDesc());
  MP4TagsWriteLongDesc(t, longDesc());
  MP4TagsWriteLyrics(t, lyrics());
  MP4TagsWriteArtwork(t, artwork());
  MP4TagsWriteCopyright(t, copyright());
  MP4TagsWriteEncodingTool(t, encodingTool());
  MP4TagsWriteEncodedBy(t, encodedBy());
  MP4TagsWritePurchaseDate(t, purchaseDate());
  MP4TagsWritePodcast(t, podcast());
  MP4TagsWriteKeywords(t, keywords());
  MP4TagsWriteCategory(t, category());
  MP4TagsWriteHDVideo(t, hdVideo());
  MP4TagsWriteMediaType(t, mediaType());
  MP4TagsWriteContentRating(t, rating());  // the one-byte rating, not the label
  MP4TagsWriteContentID(t, contentID());
  MP4TagsWriteArtistID(t, artistID());
  MP4TagsWritePlaylistID(t, playlistID());
  MP4TagsWriteGenreID(t, genreID());
  MP4TagsWriteComposerID(t, composerID());
  return MP4TagsStore(t, handle);
}

}  // namespace quorvane
