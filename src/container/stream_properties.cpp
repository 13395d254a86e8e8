/*
 * Gathers a movie's properties in two passes over the tracks. readProperties takes the movie
 * header and the fragment sums, then readTrack turns each trak into a TrackBoxes and, through
 * readSampleTable, its sample timing. Only when all tracks are in does finishTrack settle
 * durations, bitrate, frame rate and display size, since it needs the movie timescale and that
 * track's fragment sums. The movie's own duration and bitrate come last, because they build on the
 * finished tracks. A box that is missing or does not parse leaves its fields as they were.
 */
#include "container/stream_properties.h"

#include <algorithm>
#include <map>
#include <numeric>

#include "container/box_path.h"
#include "container/fragments.h"
#include "container/reason.h"
#include "container/sample_entry.h"
#include "container/sample_tables.h"
#include "container/track_headers.h"

namespace quorvane::container {
namespace {

using Children = std::vector<FileBox>;

// A trak's boxes that the movie needs after all tracks are read.
struct TrackBoxes {
  TrackProperties props;
  // Kept until every track is read, because a reference may name a track that comes later in the
  // moov.
  std::vector<uint32_t> chapterRefs;  // tref/chap
  uint32_t tkhdWidth = 0;             // 16.16
  uint32_t tkhdHeight = 0;
  // Empty without a usable edit list; finishTrack treats 0 the same way, so the whole media then
  // counts as shown.
  std::optional<uint64_t> shown;  // the edit list's edits of media, movie timescale
};

// Finds the first child of `type` and parses its payload. A missing box, a failed read and a
// failed parse all give nullopt, so callers cannot tell them apart. The call with a null pointer
// in the return type is never run: it only names the type, which must be constructible from
// nullopt.
template <typename Parse>
auto readSmall(FileIO& io, const Children& kids, FourCC type, Parse parse)
    -> decltype(parse(nullptr, 0)) {
  const FileBox* box = findFileBox(kids, type);
  if (!box) return std::nullopt;
  const auto payload = readPayload(io, *box, kMaxHeaderBoxBytes);
  if (!payload) return std::nullopt;
  return parse(payload->data(), payload->size());
}

// Chapter is never given here: a chapter track looks like any subtitle track until another track's
// tref names it, which readProperties checks at the end. A handler of 0 (no hdlr read) gives
// Other.
TrackKind kindOf(FourCC handler) {
  if (handler == fourcc("soun")) return TrackKind::Audio;
  if (handler == fourcc("vide") || handler == fourcc("auxv") || handler == fourcc("pict")) {
    return TrackKind::Video;
  }
  if (handler == fourcc("text") || handler == fourcc("sbtl") || handler == fourcc("subt") ||
      handler == fourcc("clcp")) {
    return TrackKind::Subtitle;
  }
  if (handler == fourcc("tmcd")) return TrackKind::Timecode;
  return TrackKind::Other;
}

// A time counted from 1904 counted from 1970; one past what 64 signed bits hold wraps
// rather than overflows.
int64_t secondsSince1970(uint64_t since1904) {
  return int64_t(since1904 - uint64_t(kSecondsFrom1904To1970));
}

// 0 (none) past 32 bits: over 4.29 Gb/s is past every coded stream and comes from a
// duration far shorter than the samples (a broken timescale); for uncompressed
// video that big, a number pinned at the limit would be as wrong.
uint32_t bitsPerSecond(uint64_t bytes, uint64_t duration, uint32_t timescale) {
  if (!duration || !timescale) return 0;
  // The cast comes first so that the whole product is 128 bits wide; in 64 bits a large file would
  // overflow. For example, 1,000,000 bytes over 90,000 ticks at timescale 9,000 (10 s) give
  // 800,000 bits a second.
  const auto bits = (unsigned __int128)bytes * 8 * timescale / duration;
  return bits > 0xffffffffu ? 0 : uint32_t(bits);
}

// The description, timing and sizes are read independently, so one that fails does not cost the
// others. `timing` goes back to the caller because finishTrack still has to weigh it against the
// media header and the fragments.
void readSampleTable(FileIO& io, BlockReader& reader, const FileBox& stbl, FourCC handler,
                     TrackProperties& t, std::optional<SampleTiming>& timing) {
  const auto kids = fileChildren(reader, stbl);
  if (!kids) return;
  if (const FileBox* stsd = findFileBox(*kids, fourcc("stsd"))) {
    if (const auto bytes = readPayload(io, *stsd, kMaxSampleDescriptionBytes)) {
      readSampleDescription(*bytes, handler, t);
    }
  }
  if (const FileBox* stts = findFileBox(*kids, fourcc("stts"))) timing = readStts(io, *stts);
  std::optional<SampleSizes> sizes;
  // stsz wins when both are there; stz2 is not tried even if the stsz turns out malformed.
  if (const FileBox* stsz = findFileBox(*kids, fourcc("stsz"))) {
    sizes = readStsz(io, *stsz);
  } else if (const FileBox* stz2 = findFileBox(*kids, fourcc("stz2"))) {
    sizes = readStz2(io, *stz2);
  }
  // The size table's count is preferred. With only stts the samples are counted but mediaBytes
  // stays unset, so finishTrack can compute no bitrate from these samples.
  if (sizes) {
    t.sampleCount = sizes->samples;
    t.mediaBytes = sizes->bytes;
  } else if (timing) {
    t.sampleCount = timing->samples;
  }
}

// Gives nothing only when the trak's own children cannot be listed; after that, a track is
// returned with whatever was read. The hdlr has to be read before the sample table, whose
// description is interpreted by handler.
std::optional<TrackBoxes> readTrack(FileIO& io, BlockReader& reader, const FileBox& trak,
                                    std::optional<SampleTiming>& timing) {
  const auto kids = fileChildren(reader, trak);
  if (!kids) return std::nullopt;
  TrackBoxes out;
  TrackProperties& t = out.props;
  if (const auto tkhd = readSmall(io, *kids, fourcc("tkhd"), parseTkhd)) {
    t.id = tkhd->trackId;
    t.enabled = tkhd->flags & 1;
    t.alternateGroup = tkhd->alternateGroup;
    t.rotation = matrixRotation(tkhd->matrix);
    out.tkhdWidth = tkhd->width;
    out.tkhdHeight = tkhd->height;
  }
  if (const FileBox* tref = findFileBox(*kids, fourcc("tref"))) {
    if (const auto refs = fileChildren(reader, *tref)) {
      for (const FileBox& ref : *refs) {
        if (ref.type != fourcc("chap")) continue;
        if (const auto ids = readPayload(io, ref, kMaxHeaderBoxBytes)) {
          // Trailing bytes short of a whole id are ignored: a 10-byte payload gives two ids.
          for (size_t i = 0; i + 4 <= ids->size(); i += 4) {
            out.chapterRefs.push_back(readBe32(ids->data() + i));
          }
        }
      }
    }
  }
  if (const auto elst = findPath(reader, trak, kEditListPath)) {
    if (const auto bytes = readPayload(io, *elst, kMaxHeaderBoxBytes)) {
      out.shown = parseElst(bytes->data(), bytes->size());
    }
  }
  const FileBox* mdia = findFileBox(*kids, fourcc("mdia"));
  if (!mdia) return out;
  const auto media = fileChildren(reader, *mdia);
  if (!media) return out;
  FourCC handler = 0;
  if (const auto h = readSmall(io, *media, fourcc("hdlr"), parseHdlr)) handler = *h;
  t.handler = handler ? fourccText(handler) : "";
  t.kind = kindOf(handler);
  if (const auto mdhd = readSmall(io, *media, fourcc("mdhd"), parseMdhd)) {
    t.timescale = mdhd->timescale;
    // All ones marks an unknown duration. Left as it is, it would win the std::max against the
    // fragments' time in finishTrack.
    t.mediaDuration = mdhd->duration == ~0ull ? 0 : mdhd->duration;
    t.language = mdhd->language;
  }
  if (const auto elng = readSmall(io, *media, fourcc("elng"), parseElng)) {
    t.extendedLanguage = *elng;
  }
  if (const auto stbl = findPath(reader, trak, kSampleTablePath)) {
    readSampleTable(io, reader, *stbl, handler, t, timing);
  }
  return out;
}

// The steps depend on each other: sample totals first, then the media duration, then the shown
// duration and the bitrate that use it. `timing` may be empty and `fragments` null.
void finishTrack(TrackBoxes& boxes, const std::optional<SampleTiming>& timing,
                 const FragmentSums* fragments, uint32_t movieTimescale) {
  TrackProperties& t = boxes.props;
  uint64_t frames = timing ? timing->samples : 0;
  uint64_t frameTime = timing ? timing->duration : 0;
  if (fragments) {
    t.sampleCount += fragments->samples;
    t.mediaBytes += fragments->bytes;
    frames += fragments->samples;
    frameTime += fragments->duration;
    t.mediaDuration = std::max(t.mediaDuration, frameTime);
  }
  // Media cannot last longer than its samples: a header that says more is wrong.
  if (!fragments && timing && timing->duration && timing->duration < t.mediaDuration) {
    t.mediaDuration = timing->duration;
  }
  // The edit list below can only shorten this. Edits of 5,000 at movie timescale 1,000 become
  // 240,000 ticks at track timescale 48,000, capped at the media's duration.
  t.duration = t.mediaDuration;
  // An edit list of a fragmented file cannot know the fragments to come.
  if (boxes.shown && *boxes.shown && movieTimescale && !fragments) {
    // Edits show no more than the media has (a header past its samples is wrong).
    t.duration = std::min<uint64_t>(
        t.mediaDuration, uint64_t((unsigned __int128)*boxes.shown * t.timescale / movieTimescale));
  }
  // Divides by the media's duration, not the shown one, because mediaBytes also counts samples
  // that the edits hide.
  t.bitrate = bitsPerSecond(t.mediaBytes, t.mediaDuration, t.timescale);
  // A track without samples here (an initialisation segment) still declares one.
  if (!t.bitrate && t.declaredAvgBitrate) t.bitrate = *t.declaredAvgBitrate;
  // Frames a second is frames * timescale / frameTime, kept as a reduced fraction. 300 frames over
  // 300,300 ticks at timescale 30,000 give 9,000,000 / 300,300, which the gcd of 300 reduces to
  // 30000/1001. The condition also makes sure the product fits 64 bits before it is narrowed.
  const auto frameTicks = (unsigned __int128)frames * t.timescale;
  if (t.kind == TrackKind::Video && frames && frameTime && t.timescale &&
      frameTicks <= (unsigned __int128)frameTime * kMaxFrameRate && frameTicks <= ~0ull) {
    const uint64_t num = uint64_t(frameTicks);
    const uint64_t g = std::gcd(num, frameTime);
    t.frameRateNumerator = num / g;
    t.frameRateDenominator = frameTime / g;
    t.constantFrameRate = timing && timing->constant && !fragments;
  }
  // Used only when no display width is set yet. The shift drops the fraction of the 16.16 value,
  // so 0x07800000 gives 1920. If either side comes to 0, both are replaced, so that the two never
  // come from different sources.
  if (t.kind == TrackKind::Video && !t.displayWidth) {
    t.displayWidth = boxes.tkhdWidth >> 16;
    t.displayHeight = boxes.tkhdHeight >> 16;
    if (!t.displayWidth || !t.displayHeight) {
      t.displayWidth = t.width;
      t.displayHeight = t.height;
    }
  }
}

}  // namespace

std::optional<MovieProperties> readProperties(FileIO& io, const FileLayout& layout) {
  // A negative index means no moov, and must be caught before the cast to size_t below.
  if (layout.moov < 0) {
    setReason(MP4_REASON_MALFORMED);
    return std::nullopt;
  }
  const TopLevelBox& top = layout.boxes[size_t(layout.moov)];
  const FileBox moov{top.offset, top.header.size, top.header.headerSize, top.header.type};
  BlockReader reader(io, layout.fileSize);
  const auto kids = fileChildren(reader, moov);
  if (!kids) return std::nullopt;
  MovieProperties movie;
  // Without a usable mvhd the tracks still list; the movie's times stay 0.
  if (const auto mvhd = readSmall(io, *kids, fourcc("mvhd"), parseMvhd)) {
    movie.timescale = mvhd->timescale;
    movie.duration = mvhd->duration == ~0ull ? 0 : mvhd->duration;
    movie.creationTime = secondsSince1970(mvhd->creation);
    movie.modificationTime = secondsSince1970(mvhd->modification);
  }
  movie.metadataFirst = moovBeforeMedia(layout);

  std::optional<uint64_t> fragmentDuration;
  std::map<uint32_t, FragmentDefaults> defaults;
  const FileBox* mvex = findFileBox(*kids, fourcc("mvex"));
  if (mvex) {
    if (const auto inner = fileChildren(reader, *mvex)) {
      fragmentDuration = readSmall(io, *inner, fourcc("mehd"), parseMehd);
      for (const FileBox& box : *inner) {
        if (box.type != fourcc("trex")) continue;
        if (const auto bytes = readPayload(io, box, kMaxHeaderBoxBytes)) {
          // insert keeps the first trex of a track id; later duplicates are ignored.
          if (const auto trex = parseTrex(bytes->data(), bytes->size())) defaults.insert(*trex);
        }
      }
    }
  }
  std::map<uint32_t, FragmentSums> fragments;
  if (mvex || layout.fragmented) {
    size_t moofs = 0;
    fragments = readFragments(io, moov.end(), layout.fileSize, defaults, moofs);
    // An mvex alone does not make the movie fragmented: a moof must have been counted or the
    // layout must say so.
    movie.fragmented = moofs > 0 || layout.fragmented;
  }

  std::vector<TrackBoxes> tracks;
  // Runs parallel to `tracks`: both grow only after a track was read, so that index i means the
  // same track in each.
  std::vector<std::optional<SampleTiming>> timings;
  for (const FileBox& box : *kids) {
    // The limit counts tracks kept, so a trak that could not be read takes no place.
    if (box.type != fourcc("trak") || tracks.size() >= kMaxTracks) continue;
    std::optional<SampleTiming> timing;
    auto track = readTrack(io, reader, box, timing);
    if (!track) continue;
    tracks.push_back(std::move(*track));
    timings.push_back(timing);
  }

  // Every track id a tref/chap names, sorted once: a lookup per track, not a walk of
  // every track's references for each.
  std::vector<uint32_t> chapterIds;
  for (const TrackBoxes& from : tracks) {
    chapterIds.insert(chapterIds.end(), from.chapterRefs.begin(), from.chapterRefs.end());
  }
  // binary_search below needs this order.
  std::sort(chapterIds.begin(), chapterIds.end());

  uint64_t longest = 0;  // movie timescale
  uint64_t mediaBytes = 0;
  for (size_t i = 0; i < tracks.size(); ++i) {
    TrackBoxes& track = tracks[i];
    const auto found = fragments.find(track.props.id);
    finishTrack(track, timings[i], found == fragments.end() ? nullptr : &found->second,
                movie.timescale);
    // Only subtitle tracks change kind; a video track named as chapters stays Video.
    if (track.props.kind == TrackKind::Subtitle &&
        std::binary_search(chapterIds.begin(), chapterIds.end(), track.props.id)) {
      track.props.kind = TrackKind::Chapter;
    }
    mediaBytes += track.props.mediaBytes;
    // Skips a division by zero. Otherwise 480,000 ticks at 48,000 become 6,000 at movie timescale
    // 600.
    if (track.props.timescale) {
      longest = std::max<uint64_t>(longest, uint64_t((unsigned __int128)track.props.duration *
                                                     movie.timescale / track.props.timescale));
    }
  }
  if (movie.fragmented || (mvex && !movie.duration)) {
    // A mehd of 0 (a live stream's initialisation segment) says nothing.
    movie.duration = fragmentDuration && *fragmentDuration ? *fragmentDuration
                                                           : std::max(movie.duration, longest);
  }
  // A movie without a timescale cannot count its own time: the longest track's is its.
  if (!movie.timescale) {
    for (const TrackBoxes& track : tracks) {
      if (track.props.durationSeconds() > movie.durationSeconds()) {
        movie.timescale = track.props.timescale;
        movie.duration = track.props.duration;
      }
    }
  }
  // Has to follow the duration and timescale fallbacks above, which may replace both divisors.
  movie.bitrate = bitsPerSecond(mediaBytes, movie.duration, movie.timescale);
  for (TrackBoxes& track : tracks) movie.tracks.push_back(std::move(track.props));
  return movie;
}

}  // namespace quorvane::container
