/*
 * Reads chapters from text tracks and builds such a track. trackInfo collects a trak's id,
 * handler, chapter references and table boxes from the moov in memory; chapterTrackIds uses these
 * to pick the text tracks that others refer to. readTrackChapters then takes start times from the
 * sample tables, moves them by the edit list and fetches the titles from the file.
 * buildChapterTrack goes the other way, giving the trak and its sample bytes separately, with the
 * place where the chunk offset must be patched.
 */
#include "container/chapter_track.h"

#include <algorithm>
#include <optional>
#include <unordered_set>

#include "container/block_reader.h"
#include "container/box_path.h"
#include "container/text_encoding.h"
#include "formats/utf8.h"

namespace quorvane::container {
namespace {

// Rounds down, and multiplies in 128 bits so that a large time cannot overflow. The timescale must
// not be 0; readTrackChapters checks this before its first call.
uint64_t toMs(uint64_t t, uint32_t timescale) {
  return uint64_t((unsigned __int128)t * 1000 / timescale);
}

// Points into the moov buffer, so it holds only while that buffer is neither changed nor moved.
struct Table {
  const uint8_t* entries = nullptr;
  uint32_t count = 0;
};

// A full box's table of `entrySize`-byte entries after version, flags and the entry
// count, when that many entries fit in the box.
std::optional<Table> table(const Bytes& m, const ChildBox& box, size_t extra, size_t entrySize) {
  if (box.payloadSize() < 8 + extra) return std::nullopt;
  const uint8_t* p = m.data() + box.payload() + 4 + extra;
  const uint32_t count = readBe32(p);
  // The product is taken in 64 bits so that a huge count cannot wrap and pass. With a 24-byte
  // payload and 8-byte entries, 24 - 8 leaves 16 bytes, so a count of 2 fits and 3 is refused.
  if (uint64_t(count) * entrySize > box.payloadSize() - 8 - extra) return std::nullopt;
  return Table{p + 4, count};
}

std::string titleOf(const uint8_t* p, size_t n) {
  if (n < 2) return {};
  // The stored length is cut to the bytes that are present: a length of 50 in a 12-byte sample
  // gives 10.
  const size_t len = std::min<size_t>(readBe16(p), n - 2);
  const uint8_t* text = p + 2;
  // A byte order mark of either order marks UTF-16; other text is handled as UTF-8.
  if (len >= 2 && ((text[0] == 0xfe && text[1] == 0xff) || (text[0] == 0xff && text[1] == 0xfe))) {
    return utf16ToUtf8(text, len);
  }
  return formats::repairUtf8(std::string_view(reinterpret_cast<const char*>(text), len));
}

// The head of an mdhd or tkhd: version and flags, zero creation and modification times,
// `scaleOrId`, `reserved` where the box has it, and the duration, all in the 64-bit form
// (version 1) when the duration needs it.
void appendTimes(Bytes& out, uint32_t flags, uint32_t scaleOrId, std::optional<uint32_t> reserved,
                 uint64_t duration) {
  // One oversized duration widens the two times as well, because the version byte sets the width
  // of all three fields.
  const bool wide = duration > 0xffffffffu;
  appendBe32(out, (wide ? 0x01000000 : 0) | flags);
  if (wide) {
    appendBe64(out, 0);
    appendBe64(out, 0);
  } else {
    appendBe32(out, 0);
    appendBe32(out, 0);
  }
  appendBe32(out, scaleOrId);
  if (reserved) appendBe32(out, *reserved);
  if (wide) {
    appendBe64(out, duration);
  } else {
    appendBe32(out, uint32_t(duration));
  }
}

void appendMatrix(Bytes& out) {
  // The first two columns are 16.16 fixed point and the last is 2.30, so 0x10000 and 0x40000000
  // both mean 1.0.
  const uint32_t identity[9] = {0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000};
  for (uint32_t v : identity) appendBe32(out, v);
}

// The sample entry of a QuickTime text track: data reference 1, display flags, text
// justification, colours, default text box, font, and a font table of one font.
Bytes textSampleEntry() {
  // A sample entry begins with six reserved bytes, before the data reference index.
  Bytes p(6, 0);
  appendBe16(p, 1);                       // data reference index
  appendBe32(p, 1);                       // display flags
  appendBe32(p, 0);                       // justification
  p.resize(p.size() + 6 + 8 + 8, 0);      // background colour, default text box, reserved
  appendBe16(p, 1);                       // font number
  appendBe16(p, 0);                       // font face
  p.resize(p.size() + 1 + 2 + 6 + 1, 0);  // reserved, foreground colour, empty name
  Bytes ftab;
  appendBe16(ftab, 1);
  appendBe16(ftab, 1);
  ftab.push_back(0);
  appendBox(p, fourcc("ftab"), ftab);
  return boxOf(fourcc("text"), p);
}

// Where an edit list moves a track's media times: by its leading empty edits, less the
// media time its first edit starts at (both in milliseconds).
struct Shift {
  uint64_t emptyMs = 0;
  uint64_t mediaStartMs = 0;
};

Shift shiftOf(const Bytes& m, const TrackInfo& track, uint32_t movieTimescale) {
  Shift shift;
  if (!track.elst || track.elst->payloadSize() < 8) return shift;
  const uint8_t* p = m.data() + track.elst->payload();
  // Version 1 entries have 64-bit duration and media time, 8 + 8 + 4 bytes with the rate; version
  // 0 entries have 4 + 4 + 4.
  const bool wide = p[0] == 1;
  const auto edits = table(m, *track.elst, 0, wide ? 20 : 12);
  if (!edits) return shift;
  uint64_t empty = 0;
  for (uint32_t i = 0; i < edits->count; ++i) {
    const uint8_t* e = edits->entries + size_t(i) * (wide ? 20 : 12);
    const uint64_t duration = wide ? readBe64(e) : readBe32(e);
    // The 32-bit form is read as signed, so that 0xffffffff widens to -1 and is recognised as an
    // empty edit.
    const int64_t mediaTime = wide ? int64_t(readBe64(e + 8)) : int32_t(readBe32(e + 4));
    if (mediaTime == -1) {
      // The sum stops at the largest value instead of wrapping to a small shift.
      empty = duration > UINT64_MAX - empty ? UINT64_MAX : empty + duration;
      continue;
    }
    if (mediaTime > 0) shift.mediaStartMs = toMs(uint64_t(mediaTime), track.timescale);
    // Only the empty edits before the first media edit, and that edit's start, count; later edits
    // are not applied.
    break;
  }
  shift.emptyMs = msOfMovieTime(empty, movieTimescale);
  return shift;
}

uint64_t shifted(uint64_t ms, const Shift& shift) {
  // Times before the first edit's media start fall together at the point where the media begins.
  // With mediaStartMs 500 and emptyMs 2000, 300 gives 2000 and 1500 gives 3000.
  if (ms < shift.mediaStartMs) return shift.emptyMs;
  const uint64_t from = ms - shift.mediaStartMs;
  // Compares before adding, so the sum cannot overflow. The subtraction cannot wrap either, since
  // msOfMovieTime has already held emptyMs to the same maximum.
  return from > kMaxChapterStartMs - shift.emptyMs ? kMaxChapterStartMs : from + shift.emptyMs;
}

}  // namespace

bool isChapterHandler(FourCC handler) {
  return handler == fourcc("text") || handler == fourcc("sbtl");
}

// Fields whose box is absent or too short keep their defaults, so callers must test stbl, elst,
// timescale and id before relying on them.
TrackInfo trackInfo(const Bytes& m, const ChildBox& trak) {
  TrackInfo info;
  info.box = trak;
  const auto kids = children(m, trak);
  if (const ChildBox* tkhd = findBox(kids, fourcc("tkhd"))) {
    const uint8_t* p = m.data() + tkhd->payload();
    const size_t at = p[0] == 1 ? 20 : 12;
    // The id follows version, flags and two times: 4 + 2 * 4 = 12 bytes in, or 4 + 2 * 8 = 20 with
    // 64-bit times.
    if (tkhd->payloadSize() >= at + 4) info.id = readBe32(p + at);
  }
  if (const ChildBox* tref = findBox(kids, fourcc("tref"))) {
    for (const ChildBox& ref : children(m, *tref)) {
      if (ref.type != fourcc("chap")) continue;
      const uint8_t* p = m.data() + ref.payload();
      for (size_t i = 0; i + 4 <= ref.payloadSize(); i += 4) {
        // The list is capped, and chaptersCut tells the caller that references were left out.
        if (info.chapters.size() == kMaxChapterRefs) {
          info.chaptersCut = true;
          break;
        }
        info.chapters.push_back(readBe32(p + i));
      }
    }
  }
  const ChildBox* mdia = findBox(kids, fourcc("mdia"));
  if (!mdia) return info;
  const auto media = children(m, *mdia);
  if (const ChildBox* mdhd = findBox(media, fourcc("mdhd"))) {
    const uint8_t* p = m.data() + mdhd->payload();
    const size_t at = p[0] == 1 ? 20 : 12;
    if (mdhd->payloadSize() >= at + 4) info.timescale = readBe32(p + at);
  }
  if (const ChildBox* hdlr = findBox(media, fourcc("hdlr"))) {
    // The handler type comes after version and flags and one more 32-bit field, hence at 8.
    if (hdlr->payloadSize() >= 12) info.handler = readBe32(m.data() + hdlr->payload() + 8);
  }
  info.stbl = findPath(m, trak, kSampleTablePath);
  info.elst = findPath(m, trak, kEditListPath);
  return info;
}

// Gives nothing for an unknown version or a payload too short to reach the next track ID, which is
// the last field of the header.
std::optional<MovieHeader> movieHeader(const Bytes& m, const ChildBox& mvhd) {
  const uint8_t* p = m.data() + mvhd.payload();
  const size_t n = mvhd.payloadSize();
  MovieHeader h;
  if (n >= 100 && p[0] == 0) {
    h.timescale = readBe32(p + 12);
    h.duration = readBe32(p + 16);
    // Kept as an offset into the moov buffer rather than the payload, so the field can be found
    // again there.
    h.nextTrackIdAt = mvhd.payload() + 96;
  } else if (n >= 112 && p[0] == 1) {
    h.timescale = readBe32(p + 20);
    h.duration = readBe64(p + 24);
    h.nextTrackIdAt = mvhd.payload() + 108;
  } else {
    return std::nullopt;
  }
  h.nextTrackId = readBe32(m.data() + h.nextTrackIdAt);
  return h;
}

std::vector<uint32_t> chapterTrackIds(const std::vector<TrackInfo>& tracks) {
  std::unordered_set<uint32_t> textIds;
  for (const TrackInfo& t : tracks) {
    // Id 0 is also what trackInfo leaves when it found none, so it cannot name a track.
    if (t.id != 0 && isChapterHandler(t.handler)) textIds.insert(t.id);
  }
  std::vector<uint32_t> out;
  std::unordered_set<uint32_t> named;
  for (const TrackInfo& from : tracks) {
    for (uint32_t id : from.chapters) {
      // Ids come out in the order they are referred to, once each, even when several tracks name
      // the same chapter track. References to tracks that are not text are dropped.
      if (textIds.count(id) && named.insert(id).second) out.push_back(id);
    }
  }
  return out;
}

uint64_t movieTimeOf(uint64_t ms, uint32_t movieTimescale) {
  // Adding 500 before dividing rounds to the nearest unit: 1 ms at timescale 600 is (600 + 500) /
  // 1000 = 1.
  return uint64_t(((unsigned __int128)ms * movieTimescale + 500) / 1000);
}

uint64_t msOfMovieTime(uint64_t t, uint32_t movieTimescale) {
  if (movieTimescale == 0) return 0;
  // Half the timescale is added to round to nearest: 1 unit at 600 is (1000 + 300) / 600 = 2 ms.
  const auto ms = ((unsigned __int128)t * 1000 + movieTimescale / 2) / movieTimescale;
  return ms > kMaxChapterStartMs ? kMaxChapterStartMs : uint64_t(ms);
}

// All or nothing: a missing or inconsistent table, a limit passed or a failed read gives nullopt,
// not the chapters read so far.
std::optional<std::vector<ChapterEntry>> readTrackChapters(FileIO& io, uint64_t fileSize,
                                                           const Bytes& m, const TrackInfo& track,
                                                           uint32_t movieTimescale) {
  if (!track.stbl || track.timescale == 0) return std::nullopt;
  const auto kids = children(m, *track.stbl);
  const ChildBox* stts = findBox(kids, fourcc("stts"));
  const ChildBox* stsc = findBox(kids, fourcc("stsc"));
  const ChildBox* stsz = findBox(kids, fourcc("stsz"));
  const ChildBox* stco = findBox(kids, fourcc("stco"));
  const ChildBox* co64 = findBox(kids, fourcc("co64"));
  if (!stts || !stsc || !stsz || (!stco && !co64)) return std::nullopt;

  // Sample sizes: one for all, or a table.
  if (stsz->payloadSize() < 12) return std::nullopt;
  const uint8_t* sz = m.data() + stsz->payload();
  const uint32_t fixedSize = readBe32(sz + 4);
  const uint32_t samples = readBe32(sz + 8);
  // Checked before memory is reserved and before the loops, which both grow with this count.
  if (samples > kMaxChapters) return std::nullopt;
  // A table follows only when the fixed size is 0, so its length matters only then.
  if (fixedSize == 0 && uint64_t(samples) * 4 > stsz->payloadSize() - 12) return std::nullopt;
  auto sizeOf = [&](uint32_t i) { return fixedSize ? fixedSize : readBe32(sz + 12 + 4 * i); };

  const auto times = table(m, *stts, 0, 8);
  const auto runs = table(m, *stsc, 0, 12);
  // When both kinds of offset box exist, the 64-bit one is used.
  const auto chunks = co64 ? table(m, *co64, 0, 8) : table(m, *stco, 0, 4);
  if (!times || !runs || !chunks || runs->count == 0) return std::nullopt;

  std::vector<ChapterEntry> out;
  out.reserve(samples);
  // Start and duration of each sample.
  uint64_t t = 0;
  // Stopping at the sample count bounds the work, whatever run lengths the table claims.
  for (uint32_t e = 0; e < times->count && out.size() < samples; ++e) {
    const uint32_t n = readBe32(times->entries + 8 * e);
    const uint32_t delta = readBe32(times->entries + 8 * e + 4);
    for (uint32_t k = 0; k < n && out.size() < samples; ++k) {
      // durationMs holds the sample's end for now, until the shift is applied. Each time is
      // converted from the running total in track units, so rounding does not add up: steps of
      // 1001 at 30000 start at 0, 33, 66 and 100.
      out.push_back({toMs(t, track.timescale), toMs(t + delta, track.timescale), {}});
      t += delta;
    }
  }
  // The time table must cover each sample, or some titles would have no start.
  if (out.size() != samples) return std::nullopt;
  const Shift shift = shiftOf(m, track, movieTimescale);
  for (ChapterEntry& e : out) {
    e.startMs = shifted(e.startMs, shift);
    // Shifts the end and subtracts the shifted start, so startMs has to be done first. A chapter
    // cut by the edit's start gets shorter: with mediaStartMs 500 and no empty edit, 300 to 1500
    // becomes 0 to 1000.
    e.durationMs = shifted(e.durationMs, shift) - e.startMs;
  }

  // Titles, chunk by chunk.
  BlockReader reader(io, fileSize);
  uint64_t textBytes = 0;
  uint32_t sample = 0;
  uint32_t run = 0;
  auto firstChunk = [&](uint32_t r) { return readBe32(runs->entries + 12 * r); };
  // Chunks count from 0 here but from 1 in the run table, hence c + 1. With runs that start at
  // chunks 1 and 4, c = 2 still uses the first and c = 3 moves to the second.
  for (uint32_t c = 0; c < chunks->count && sample < samples; ++c) {
    // The run that holds chunk c + 1: the last whose first chunk is not past it.
    while (run + 1 < runs->count && firstChunk(run + 1) <= c + 1) ++run;
    // Chunks before the first run's first chunk hold no samples.
    const uint32_t perChunk = firstChunk(run) <= c + 1 ? readBe32(runs->entries + 12 * run + 4) : 0;
    uint64_t at = co64 ? readBe64(chunks->entries + 8 * c) : readBe32(chunks->entries + 4 * c);
    for (uint32_t k = 0; k < perChunk && sample < samples; ++k, ++sample) {
      const uint64_t size = sizeOf(sample);
      // The offset is tested first, so that the subtraction cannot wrap.
      if (at > fileSize || size > fileSize - at) return std::nullopt;
      const size_t want = size_t(countedSampleBytes(size));
      textBytes += want;
      // Checked before the buffer is allocated, so the total limit also bounds a single title's
      // memory.
      if (textBytes > kMaxChapterTextBytes) return std::nullopt;
      // peek serves at most one block; longer samples are read straight into their own buffer.
      if (want <= BlockReader::kBlockSize) {
        size_t got = 0;
        const uint8_t* p = reader.peek(at, want, got);
        if (!p || got != want) return std::nullopt;
        out[sample].title = titleOf(p, want);
      } else {
        Bytes buffer(want);
        if (!io.read(at, buffer.data(), want)) return std::nullopt;
        out[sample].title = titleOf(buffer.data(), want);
      }
      // Advances by the size in the table, not by the bytes read, because the next sample starts
      // there.
      at += size;
    }
  }
  // The chunks ran out before the samples did.
  if (sample != samples) return std::nullopt;
  return out;
}

// Gives an empty list when the track has no sample tables or its offset table does not fit in its
// box.
std::vector<uint64_t> chunkOffsets(const Bytes& m, const TrackInfo& track) {
  std::vector<uint64_t> out;
  if (!track.stbl) return out;
  const auto kids = children(m, *track.stbl);
  const ChildBox* co64 = findBox(kids, fourcc("co64"));
  const ChildBox* stco = findBox(kids, fourcc("stco"));
  const auto chunks = co64 ? table(m, *co64, 0, 8) : stco ? table(m, *stco, 0, 4) : std::nullopt;
  if (!chunks) return out;
  out.reserve(chunks->count);
  for (uint32_t c = 0; c < chunks->count; ++c) {
    out.push_back(co64 ? readBe64(chunks->entries + 8 * c) : readBe32(chunks->entries + 4 * c));
  }
  return out;
}

std::optional<uint64_t> sampleBytes(const Bytes& m, const TrackInfo& track) {
  if (!track.stbl) return std::nullopt;
  const auto kids = children(m, *track.stbl);
  const ChildBox* stsz = findBox(kids, fourcc("stsz"));
  if (!stsz || stsz->payloadSize() < 12) return std::nullopt;
  const uint8_t* sz = m.data() + stsz->payload();
  const uint32_t fixedSize = readBe32(sz + 4);
  const uint32_t samples = readBe32(sz + 8);
  // With one size for all samples there is no table to add up or check.
  if (fixedSize) return uint64_t(fixedSize) * samples;
  if (uint64_t(samples) * 4 > stsz->payloadSize() - 12) return std::nullopt;
  // 64 bits are enough: fewer than 2^32 sizes of less than 2^32 each cannot overflow the sum.
  uint64_t total = 0;
  for (uint32_t i = 0; i < samples; ++i) total += readBe32(sz + 12 + 4 * i);
  return total;
}

// Entries must be in ascending order of start, and titles at most 65535 bytes long to fit the
// 16-bit length. `samples` is replaced by the media data. When a chapter is too long the result is
// nullopt, with `samples` partly filled and `offsetAt` not set.
std::optional<Bytes> buildChapterTrack(uint32_t id, const std::vector<ChapterEntry>& entries,
                                       uint32_t movieTimescale, uint64_t movieDuration,
                                       Bytes& samples, size_t& offsetAt) {
  // Samples: 16-bit length, UTF-8 title, an encd box saying UTF-8.
  samples.clear();
  std::vector<uint32_t> sizes;
  std::vector<uint32_t> durations;
  uint64_t mediaDuration = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    const std::string& title = entries[i].title;
    const size_t before = samples.size();
    appendBe16(samples, uint16_t(title.size()));
    append(samples, reinterpret_cast<const uint8_t*>(title.data()), title.size());
    appendBe32(samples, 12);
    appendBe32(samples, fourcc("encd"));
    appendBe32(samples, 0x100);
    // Counts the length field and the encd box too: a 5-byte title gives 2 + 5 + 12 = 19.
    sizes.push_back(uint32_t(samples.size() - before));
    // Each chapter lasts until the next one starts, so stored durations matter only for the last,
    // which gets at least 1 ms. Starts of 0 and 60000 with a last duration of 0 give 60000 and 1.
    const uint64_t duration = i + 1 < entries.size() ? entries[i + 1].startMs - entries[i].startMs
                                                     : std::max<uint64_t>(entries[i].durationMs, 1);
    if (duration > kMaxChapterDurationMs) return std::nullopt;
    durations.push_back(uint32_t(duration));
    mediaDuration += duration;
  }

  // Version and flags, then room for the run count, which is filled in once the runs are known.
  Bytes stts(8, 0);
  uint32_t runs = 0;
  // Equal neighbouring durations share one entry: 5000, 5000, 7000 becomes (2, 5000) and (1,
  // 7000).
  for (size_t i = 0; i < durations.size();) {
    size_t k = i;
    while (k < durations.size() && durations[k] == durations[i]) ++k;
    appendBe32(stts, uint32_t(k - i));
    appendBe32(stts, durations[i]);
    ++runs;
    i = k;
  }
  writeBe32(stts.data() + 4, runs);
  Bytes stsc(4, 0);
  // One run: from chunk 1 on, each chunk holds all the samples, with sample description 1. This
  // matches the single offset in co64.
  appendBe32(stsc, 1);
  appendBe32(stsc, 1);
  appendBe32(stsc, uint32_t(entries.size()));
  appendBe32(stsc, 1);
  // The second zero word is the fixed size; 0 says that a size for each sample follows.
  Bytes stsz(8, 0);
  appendBe32(stsz, uint32_t(entries.size()));
  for (uint32_t s : sizes) appendBe32(stsz, s);
  Bytes stsd(4, 0);
  appendBe32(stsd, 1);
  const Bytes entry = textSampleEntry();
  append(stsd, entry.data(), entry.size());
  Bytes co64(4, 0);
  appendBe32(co64, 1);
  // Where the offset value starts in the payload, after version, flags and the count: 8.
  const size_t offsetInCo64 = co64.size();
  appendBe64(co64, 8);  // the samples start right after the mdat's header

  Bytes stbl;
  appendBox(stbl, fourcc("stsd"), stsd);
  appendBox(stbl, fourcc("stts"), stts);
  appendBox(stbl, fourcc("stsc"), stsc);
  appendBox(stbl, fourcc("stsz"), stsz);
  // Taken before the append, so it is where the co64 box starts; stblAt, minfAt and mdiaAt are
  // taken in the same way.
  const size_t co64At = stbl.size();
  appendBox(stbl, fourcc("co64"), co64);

  Bytes gmin(4, 0);
  appendBe16(gmin, 0x40);  // graphics mode: copy
  for (int i = 0; i < 3; ++i) appendBe16(gmin, 0x8000);
  appendBe32(gmin, 0);  // balance, reserved
  Bytes textMatrix;
  appendMatrix(textMatrix);
  Bytes gmhd;
  appendBox(gmhd, fourcc("gmin"), gmin);
  appendBox(gmhd, fourcc("text"), textMatrix);
  Bytes dref(4, 0);
  appendBe32(dref, 1);
  // A box of 12 bytes: its 8-byte header and the version and flags, with no address.
  appendBe32(dref, 12);
  appendBe32(dref, fourcc("url "));
  appendBe32(dref, 1);  // self-contained
  Bytes dinf;
  appendBox(dinf, fourcc("dref"), dref);

  Bytes minf;
  appendBox(minf, fourcc("gmhd"), gmhd);
  appendBox(minf, fourcc("dinf"), dinf);
  const size_t stblAt = minf.size();
  appendBox(minf, fourcc("stbl"), stbl);

  Bytes mdhd;
  // A timescale of 1000 makes media units milliseconds, so the durations above are stored
  // unchanged.
  appendTimes(mdhd, 0, 1000, std::nullopt, mediaDuration);
  // Three 5-bit letters, each less 0x60: u, n, d are 21, 14, 4, and 21 * 1024 + 14 * 32 + 4 is
  // 0x55c4.
  appendBe16(mdhd, 0x55c4);  // language "und"
  appendBe16(mdhd, 0);
  Bytes hdlr(4, 0);
  appendBe32(hdlr, 0);
  appendBe32(hdlr, fourcc("text"));
  hdlr.resize(hdlr.size() + 12, 0);
  const char name[] = "Chapters";
  append(hdlr, reinterpret_cast<const uint8_t*>(name), sizeof name);  // with its NUL

  Bytes mdia;
  appendBox(mdia, fourcc("mdhd"), mdhd);
  appendBox(mdia, fourcc("hdlr"), hdlr);
  const size_t minfAt = mdia.size();
  appendBox(mdia, fourcc("minf"), minf);

  // tkhd: in the movie, not enabled (players show it as chapters, not as a subtitle).
  Bytes tkhd;
  appendTimes(tkhd, 0x000002, id, 0, movieDuration);
  tkhd.resize(tkhd.size() + 8 + 2 + 2 + 2 + 2, 0);  // reserved, layer, group, volume, reserved
  appendMatrix(tkhd);
  appendBe32(tkhd, 0);  // width
  appendBe32(tkhd, 0);  // height

  Bytes trakPayload;
  appendBox(trakPayload, fourcc("tkhd"), tkhd);
  // A first chapter after 0: an empty edit up to it, then the media from its start.
  const uint64_t firstMs = entries.empty() ? 0 : entries[0].startMs;
  if (firstMs > 0) {
    // Edit durations are in the movie's timescale, although the media times beside them are in the
    // track's. A first chapter at 2000 ms in a movie of timescale 600 gives an empty edit of 1200.
    // shiftOf turns this back into the start when the track is read.
    const uint64_t empty = movieTimeOf(firstMs, movieTimescale);
    const uint64_t media = movieTimeOf(mediaDuration, movieTimescale);
    // Both edits share one version, so either duration can widen both.
    const bool wide = empty > 0xffffffffu || media > 0xffffffffu;
    Bytes elst;
    appendBe32(elst, wide ? 0x01000000 : 0);
    appendBe32(elst, 2);
    for (const auto& [duration, mediaTime] :
         {std::pair<uint64_t, int64_t>{empty, -1}, {media, 0}}) {
      if (wide) {
        appendBe64(elst, duration);
        appendBe64(elst, uint64_t(mediaTime));
      } else {
        appendBe32(elst, uint32_t(duration));
        appendBe32(elst, uint32_t(int32_t(mediaTime)));
      }
      appendBe32(elst, 0x10000);  // rate 1.0
    }
    Bytes edts;
    appendBox(edts, fourcc("elst"), elst);
    appendBox(trakPayload, fourcc("edts"), edts);
  }
  // Measured after tkhd and the optional edts, so the edit list's length is part of offsetAt. That
  // sum adds 8 for each header on the way down from trak to co64, and counts from the start of the
  // returned box.
  const size_t mdiaAt = trakPayload.size();
  appendBox(trakPayload, fourcc("mdia"), mdia);
  // Each box here has an 8-byte header.
  offsetAt = 8 + mdiaAt + 8 + minfAt + 8 + stblAt + 8 + co64At + 8 + offsetInCo64;
  return boxOf(fourcc("trak"), trakPayload);
}

}  // namespace quorvane::container
