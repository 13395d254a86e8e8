// Filling a record from a file: the standard tags, then the content-rating
// item, then the movie-info item, each field through its setter.
#include <exception>

#include "file/file_handle.h"
#include "quorvane/metadata.h"
#include "quorvane/tags.h"

namespace quorvane {

std::shared_ptr<MP4Metadata> MP4Metadata::initWithFileURL(const std::optional<FileURL>& url) {
  std::shared_ptr<MP4Metadata> record = init();
  if (!record || !record->copyFromFileAtURL(url)) return nullptr;
  return record;
}

bool MP4Metadata::copyFromFileAtURL(const std::optional<FileURL>& url) {
  if (!url || !url->path()) return false;
  try {
    OpenFile file(MP4Read(url->path()->c_str()));
    if (!file) return false;
    readTagsOfHandle(file.get());
    readItmfEXTCOfHandle(file.get());
    readItmfMOVIOfHandle(file.get());
    file.close();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void MP4Metadata::readTagsOfHandle(MP4FileHandle handle) {
  TagRecord tags(MP4TagsAlloc());
  if (!tags) return;
  // A fetch that fails leaves the tag record empty, which reads as absent.
  MP4TagsFetch(tags.get(), handle);
  const MP4Tags* t = tags.get();
  setName(MP4TagsReadName(t));
  setArtist(MP4TagsReadArtist(t));
  setAlbumArtist(MP4TagsReadAlbumArtist(t));
  setAlbum(MP4TagsReadAlbum(t));
  setGrouping(MP4TagsReadGrouping(t));
  setComposer(MP4TagsReadComposer(t));
  setComments(MP4TagsReadComments(t));
  setGenre(MP4TagsReadGenre(t));
  setGenreType(MP4TagsReadGenreType(t));
  setReleaseDate(MP4TagsReadReleaseDate(t));
  setTvShow(MP4TagsReadTVShow(t));
  setTvNetwork(MP4TagsReadTVNetwork(t));
  setTvEpisodeID(MP4TagsReadTVEpisodeID(t));
  setTvSeason(MP4TagsReadTVSeason(t));
  setTvEpisode(MP4TagsReadTVEpisode(t));
  setShortDesc(MP4TagsReadShortDesc(t));
  setLongDesc(MP4TagsReadLongDesc(t));
  setLyrics(MP4TagsReadLyrics(t));
  setArtwork(MP4TagsReadArtwork(t));
  setCopyright(MP4TagsReadCopyright(t));
  setEncodingTool(MP4TagsReadEncodingTool(t));
  setEncodedBy(MP4TagsReadEncodedBy(t));
  setPurchaseDate(MP4TagsReadPurchaseDate(t));
  setPodcast(MP4TagsReadPodcast(t));
  setKeywords(MP4TagsReadKeywords(t));
  setCategory(MP4TagsReadCategory(t));
  setHdVideo(MP4TagsReadHDVideo(t));
  setMediaType(MP4TagsReadMediaType(t));
  setRating(MP4TagsReadContentRating(t));  // the one-byte rating, not the label
  setContentID(MP4TagsReadContentID(t));
  setArtistID(MP4TagsReadArtistID(t));
  setPlaylistID(MP4TagsReadPlaylistID(t));
  setGenreID(MP4TagsReadGenreID(t));
  setComposerID(MP4TagsReadComposerID(t));
}

}  // namespace quorvane
