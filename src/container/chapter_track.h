// The QuickTime chapter track: finding it through the tracks' tref/chap references,
// reading its text samples through its sample tables, and building a new one.
#ifndef QUORVANE_CONTAINER_CHAPTER_TRACK_H
#define QUORVANE_CONTAINER_CHAPTER_TRACK_H

#include <optional>
#include <vector>

#include "container/box_children.h"
#include "container/chapters.h"

namespace quorvane::container {

// Chapter references one track's tref/chap may hold that are read; a real file has one.
constexpr size_t kMaxChapterRefs = 1024;

struct TrackInfo {
  ChildBox box;  // the trak
  uint32_t id = 0;
  FourCC handler = 0;
  uint32_t timescale = 0;          // the media's (mdhd)
  std::vector<uint32_t> chapters;  // track ids in tref/chap, at most kMaxChapterRefs
  bool chaptersCut = false;        // tref/chap held more than were read
  std::optional<ChildBox> stbl;
  std::optional<ChildBox> elst;  // edts/elst
};

struct MovieHeader {
  uint32_t timescale = 0;
  uint64_t duration = 0;     // in the movie's timescale
  size_t nextTrackIdAt = 0;  // position of next_track_ID in the moov, 0 when unknown
  uint32_t nextTrackId = 0;
};

TrackInfo trackInfo(const Bytes& moov, const ChildBox& trak);
std::optional<MovieHeader> movieHeader(const Bytes& moov, const ChildBox& mvhd);

// True for the handlers a chapter track has.
bool isChapterHandler(FourCC handler);

// The ids of the text tracks that some track names as its chapters, in the order they
// are first named; linear in the tracks and their references.
std::vector<uint32_t> chapterTrackIds(const std::vector<TrackInfo>& tracks);

// The chapters of a track, one per sample, its titles read from the media; nothing
// when its tables do not hold together or point outside the file. The starts are where
// the track's edit list presents them: after its leading empty edits (in the movie's
// timescale), less the media time its first edit starts at.
std::optional<std::vector<ChapterEntry>> readTrackChapters(FileIO& io, uint64_t fileSize,
                                                           const Bytes& moov,
                                                           const TrackInfo& track,
                                                           uint32_t movieTimescale);

// The chunk offsets of a track (stco or co64); empty when its table does not read.
std::vector<uint64_t> chunkOffsets(const Bytes& moov, const TrackInfo& track);
// The bytes of all of a track's samples (stsz), when the table reads.
std::optional<uint64_t> sampleBytes(const Bytes& moov, const TrackInfo& track);

// The movie time, in the movie's timescale, that a first chapter starting at `ms` is
// placed at by the empty edit before it, and back (both to the nearest, as ffmpeg reads
// it). Exact both ways for timescales of 1000 and more.
uint64_t movieTimeOf(uint64_t ms, uint32_t movieTimescale);
uint64_t msOfMovieTime(uint64_t t, uint32_t movieTimescale);

// A chapter track of these entries (rising starts; each lasts until the next starts,
// the last its duration) with id `id`, lasting `movieDuration` (movie timescale) in the
// movie: one text sample per chapter in a media of 1000 units a second, and when the
// first chapter starts after 0 an edit list whose empty edit reaches that start. Nothing
// when a duration does not fit a sample's. `samples` gets the samples (one chunk),
// `offsetAt` the position in the returned trak of its one 64-bit chunk offset, which
// holds the offset of the samples relative to their mdat's start.
std::optional<Bytes> buildChapterTrack(uint32_t id, const std::vector<ChapterEntry>& entries,
                                       uint32_t movieTimescale, uint64_t movieDuration,
                                       Bytes& samples, size_t& offsetAt);

}  // namespace quorvane::container

#endif
