/*
 * Reads, checks and rewrites the chapter list of an MP4 movie, which can be held in a QuickTime
 * text track, in a Nero chpl box under udta, or in both. readChapters takes the first chapter
 * track that yields entries and falls back to the chpl. planChapters checks a new list against the
 * moov and fills in the durations; its entries are what writeChapters expects, since that checks
 * neither order nor limits again. writeChapters returns a rebuilt moov and the new track's samples
 * in their own mdat, and chapterBoxesToRetire finds older mdats that held nothing but chapter
 * text. Planning and writing both ask replacedTracks and chapterOwner, so they agree on whether a
 * track can be written at all.
 */
#include "container/chapters.h"

#include <algorithm>
#include <cstdio>
#include <unordered_map>
#include <unordered_set>

#include "container/box_path.h"
#include "container/chapter_track.h"
#include "container/reason.h"

namespace quorvane::container {
namespace {

// Dividing by this on reading drops any part below a millisecond: a stored start of 12345678
// becomes 1234 ms.
constexpr uint64_t kNeroUnitsPerMs = 10000;  // 100 ns units

struct NeroParse {
  std::vector<ChapterEntry> entries;
  bool exact = false;  // the entries fill the box
};

// Walks a chpl payload: 4 bytes of version and flags, `reserved` more bytes, a one-byte count,
// then for each chapter an 8-byte start, a one-byte title length and the title. A list that runs
// past the box gives nothing; bytes left after it only clear `exact`, which parseChpl uses to tell
// the two layouts apart.
std::optional<NeroParse> parseNero(const uint8_t* p, size_t size, size_t reserved) {
  size_t at = 4 + reserved;
  if (at + 1 > size) return std::nullopt;
  const size_t count = p[at++];
  NeroParse out;
  for (size_t i = 0; i < count; ++i) {
    // `at` never passes `size`, so the subtraction cannot wrap; the 9 bytes are the start and the
    // title length.
    if (size - at < 9) return std::nullopt;
    const uint64_t start = readBe64(p + at);
    const size_t len = p[at + 8];
    at += 9;
    if (size - at < len) return std::nullopt;
    // The duration stays 0 here, as the box stores only starts; parseChpl derives it once all
    // entries are known.
    out.entries.push_back(
        {start / kNeroUnitsPerMs, 0, std::string(reinterpret_cast<const char*>(p + at), len)});
    at += len;
  }
  out.exact = at == size;
  return out;
}

// The first `max` bytes of `s`, cut back to the start of a UTF-8 sequence.
std::string cutUtf8(const std::string& s, size_t max) {
  if (s.size() <= max) return s;
  // s[n] is the first byte that would be dropped. If it is a continuation byte the cut lies inside
  // a character, so n steps back to that character's lead byte. With "abc" and a two-byte
  // character cut to 4 bytes, s[4] is a continuation byte, n becomes 3 and "abc" is left.
  size_t n = max;
  while (n > 0 && (uint8_t(s[n]) & 0xc0) == 0x80) --n;
  return s.substr(0, n);
}

// The movie's length in whole milliseconds, rounded down: 90000 units at 600 a second give 150000.
// The product is taken in 128 bits because a 64-bit duration times 1000 can overflow. A timescale
// of 0 gives 0, which the callers treat as an unknown length.
uint64_t movieMs(const MovieHeader& h) {
  return h.timescale ? uint64_t((unsigned __int128)h.duration * 1000 / h.timescale) : 0;
}

// The boxes hold positions in the moov they were parsed from, so they are usable only together
// with those same bytes. `tracks` has one entry per trak child in the same order, which
// writeChapters relies on to walk both lists in step.
struct MoovParts {
  ChildBox box;
  std::vector<ChildBox> children;
  size_t tailAt = 0;  // bytes after the last child that are no box
  std::optional<MovieHeader> header;
  std::vector<TrackInfo> tracks;
};

std::optional<MoovParts> moovParts(const Bytes& moov) {
  const auto box = wholeBox(moov, 0, moov.size());
  if (!box || box->type != fourcc("moov")) return std::nullopt;
  MoovParts parts;
  parts.box = *box;
  parts.children = childBoxes(moov, box->payload(), box->end(), &parts.tailAt);
  // A moov without a readable mvhd still parses; its chapters can be read, but chapterOwner then
  // finds no owner for a new track.
  if (const ChildBox* mvhd = findBox(parts.children, fourcc("mvhd"))) {
    parts.header = movieHeader(moov, *mvhd);
  }
  for (const ChildBox& child : parts.children) {
    if (child.type == fourcc("trak")) parts.tracks.push_back(trackInfo(moov, child));
  }
  return parts;
}

// The track that is to name a new chapter track as its chapters (the first sound or
// video track that stays, else the first that stays) and the new track's id; null when
// none can (no track stays, or no id is left): the list then goes only into a chpl.
template <typename Dropped>
const TrackInfo* chapterOwner(const MoovParts& parts, const Dropped& isDropped, uint32_t& newId) {
  if (!parts.header) return nullptr;
  uint32_t maxId = 0;
  // Tracks about to be dropped count too, so the new id differs from every id in the old moov.
  for (const TrackInfo& t : parts.tracks) maxId = std::max(maxId, t.id);
  newId = parts.header->nextTrackId;
  // The header's next id is used only when it lies above all ids in use: with tracks 1 and 2 and a
  // stored next id of 2, the new id is 3. If the highest id is 0xffffffff the sum wraps to 0 and
  // is turned down below.
  if (newId == 0 || newId == 0xffffffffu || newId <= maxId) newId = maxId + 1;
  // 0xffffffff is turned down as well, because writeChapters stores newId + 1 as the next id and
  // that would wrap to 0.
  if (newId == 0 || newId == 0xffffffffu) return nullptr;
  for (const TrackInfo& t : parts.tracks) {
    if (!isDropped(t.id) && (t.handler == fourcc("soun") || t.handler == fourcc("vide"))) return &t;
  }
  for (const TrackInfo& t : parts.tracks) {
    if (!isDropped(t.id)) return &t;
  }
  return nullptr;
}

// The tracks a new chapter list replaces: those some track names as its chapters.
std::unordered_set<uint32_t> replacedTracks(const MoovParts& parts) {
  const std::vector<uint32_t> ids = chapterTrackIds(parts.tracks);
  return {ids.begin(), ids.end()};
}

// "HH:MM:SS.mmm", for the details of a refusal.
std::string clockText(uint64_t ms) {
  // Hours are not wrapped at 24 and can take more than two digits; the buffer has room for those
  // of the largest 64-bit value. 3723004 ms reads 01:02:03.004.
  char text[64];
  std::snprintf(text, sizeof text, "%02llu:%02llu:%02llu.%03llu",
                static_cast<unsigned long long>(ms / 3600000),
                static_cast<unsigned long long>(ms / 60000 % 60),
                static_cast<unsigned long long>(ms / 1000 % 60),
                static_cast<unsigned long long>(ms % 1000));
  return text;
}

// The range must lie inside `from`; nothing is checked here, so callers pass offsets and sizes of
// boxes already parsed from the same bytes.
void appendRange(Bytes& out, const Bytes& from, size_t offset, size_t size) {
  append(out, from.data() + offset, size);
}

// The trak with its tref/chap holding `refs` (no chap, and no tref when it is left
// empty); the other children keep their bytes.
Bytes withChapterRefs(const Bytes& m, const TrackInfo& track, const std::vector<uint32_t>& refs) {
  size_t tailAt = 0;
  const auto kids = childBoxes(m, track.box.payload(), track.box.end(), &tailAt);
  Bytes chap;
  for (uint32_t id : refs) appendBe32(chap, id);
  Bytes payload;
  bool placed = false;
  // Writes the tref into the payload at the point reached so far: the references of other types
  // first, as they were, then the chap. With neither it writes nothing, so no empty tref is left
  // behind.
  auto newTref = [&](const std::vector<ChildBox>& others) {
    Bytes tref;
    for (const ChildBox& o : others) appendRange(tref, m, o.offset, o.size);
    if (!refs.empty()) appendBox(tref, fourcc("chap"), chap);
    if (!tref.empty()) appendBox(payload, fourcc("tref"), tref);
  };
  for (const ChildBox& kid : kids) {
    if (kid.type == fourcc("tref") && !placed) {
      std::vector<ChildBox> others;
      for (const ChildBox& ref : childBoxes(m, kid.payload(), kid.end())) {
        if (ref.type != fourcc("chap")) others.push_back(ref);
      }
      newTref(others);
      placed = true;
      continue;
    }
    // No tref has come before the mdia, so the new one goes in just ahead of it.
    if (kid.type == fourcc("mdia") && !placed && !refs.empty()) {
      newTref({});
      placed = true;
    }
    appendRange(payload, m, kid.offset, kid.size);
  }
  if (!placed && !refs.empty()) newTref({});
  // Bytes after the last child that form no box are carried over, so the rewrite loses nothing it
  // did not understand.
  appendRange(payload, m, tailAt, track.box.end() - tailAt);
  Bytes out;
  // Passing on `large` keeps the header form the trak had before.
  appendBox(out, fourcc("trak"), payload, track.box.large);
  return out;
}

// The udta with its chpl replaced by `chpl` (none when empty).
Bytes withChpl(const Bytes& m, const ChildBox& udta, const Bytes& chpl) {
  size_t tailAt = 0;
  const auto kids = childBoxes(m, udta.payload(), udta.end(), &tailAt);
  Bytes payload;
  bool placed = false;
  for (const ChildBox& kid : kids) {
    if (kid.type == fourcc("chpl")) {
      // The new box takes the place of the first old chpl, and further ones are left out. `chpl`
      // is a whole box with its header, or empty, in which case this only removes.
      if (!placed) append(payload, chpl.data(), chpl.size());
      placed = true;
      continue;
    }
    appendRange(payload, m, kid.offset, kid.size);
  }
  if (!placed) append(payload, chpl.data(), chpl.size());
  appendRange(payload, m, tailAt, udta.end() - tailAt);
  Bytes out;
  appendBox(out, fourcc("udta"), payload, udta.large);
  return out;
}

}  // namespace

std::optional<std::vector<ChapterEntry>> parseChpl(const uint8_t* p, size_t size,
                                                   uint64_t movieMs) {
  if (size < 5) return std::nullopt;
  // The layout the version byte calls for is tried first: 4 reserved bytes for version 1, none
  // otherwise. The other layout is tried too, and wins only when it fills the box exactly and the
  // first does not. If neither fits exactly, the first is still accepted when it parses, with
  // bytes left over.
  const size_t own = p[0] == 1 ? 4 : 0;
  auto first = parseNero(p, size, own);
  auto other = parseNero(p, size, 4 - own);
  std::optional<NeroParse> chosen;
  if (first && first->exact) {
    chosen = std::move(first);
  } else if (other && other->exact) {
    chosen = std::move(other);
  } else if (first) {
    chosen = std::move(first);
  } else {
    return std::nullopt;
  }
  std::vector<ChapterEntry>& out = chosen->entries;
  for (size_t i = 0; i < out.size(); ++i) {
    // Each chapter lasts until the next one starts and the last until the movie's end. A next
    // start that is not later, or an unknown movie length of 0, gives a duration of 0 instead of
    // wrapping.
    const uint64_t end = i + 1 < out.size() ? out[i + 1].startMs : movieMs;
    out[i].durationMs = end > out[i].startMs ? end - out[i].startMs : 0;
  }
  // `out` is a reference into `chosen`, so without the move the whole list would be copied.
  return std::move(out);
}

// Writes the version 1 layout that parseNero reads with 4 reserved bytes. Chapters past the limit
// and title bytes past theirs are cut without notice, as the track holds the full list;
// planChapters refuses such a list when a chpl would be its only home.
Bytes renderChpl(const std::vector<ChapterEntry>& entries) {
  const size_t count = std::min(entries.size(), kMaxNeroChapters);
  Bytes payload;
  appendBe32(payload, 0x01000000);  // version 1
  appendBe32(payload, 0);           // reserved
  // The count, like each title length below, is a single byte, so neither limit may be raised
  // above 255.
  payload.push_back(uint8_t(count));
  for (size_t i = 0; i < count; ++i) {
    const std::string title = cutUtf8(entries[i].title, kMaxNeroTitleBytes);
    appendBe64(payload, entries[i].startMs * kNeroUnitsPerMs);
    payload.push_back(uint8_t(title.size()));
    append(payload, reinterpret_cast<const uint8_t*>(title.data()), title.size());
  }
  Bytes out;
  appendBox(out, fourcc("chpl"), payload);
  return out;
}

// Gives 0 when the moov does not parse, has no usable mvhd or has a timescale of 0; planChapters
// takes 0 as an unknown end.
uint64_t movieDurationMs(const Bytes& moov) {
  const auto parts = moovParts(moov);
  return parts && parts->header ? movieMs(*parts->header) : 0;
}

ChapterList readChapters(FileIO& io, uint64_t fileSize, const Bytes& moov) {
  ChapterList out;
  const auto parts = moovParts(moov);
  if (!parts) return out;
  const uint64_t duration = parts->header ? movieMs(*parts->header) : 0;
  // Several traks may carry the same id, so each id maps to all of them and they are tried in file
  // order.
  std::unordered_map<uint32_t, std::vector<const TrackInfo*>> byId;
  for (const TrackInfo& track : parts->tracks) byId[track.id].push_back(&track);
  for (uint32_t id : chapterTrackIds(parts->tracks)) {
    for (const TrackInfo* track : byId[id]) {
      auto entries = readTrackChapters(io, fileSize, moov, *track,
                                       parts->header ? parts->header->timescale : 0);
      // A track that does not read, or reads as empty, is passed over, so a broken chapter track
      // does not hide a good one or the chpl.
      if (entries && !entries->empty()) {
        out.source = ChapterSource::Track;
        out.entries = std::move(*entries);
        return out;
      }
    }
  }
  const auto chpl = findPath(moov, parts->box, kNeroChapterPath);
  if (!chpl) return out;
  auto entries = parseChpl(moov.data() + chpl->payload(), chpl->payloadSize(), duration);
  if (entries && !entries->empty()) {
    out.source = ChapterSource::Nero;
    out.entries = std::move(*entries);
  }
  return out;
}

ChapterPlan planChapters(const Bytes& moov, const std::vector<ChapterEntry>& list,
                         uint64_t movieEndMs) {
  ChapterPlan plan;
  // Clears any entries already planned, so a refused plan never carries part of a list.
  auto refuse = [&plan](MP4Reason reason, std::string detail) {
    plan.entries.clear();
    plan.reason = reason;
    plan.detail = std::move(detail);
    return plan;
  };
  auto chapter = [](size_t i) { return "chapter " + std::to_string(i + 1); };
  if (list.size() > kMaxChapters) return refuse(MP4_REASON_TOO_LARGE, "");
  uint64_t textBytes = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    const ChapterEntry& c = list[i];
    // Starts must rise strictly; two equal starts would leave a chapter with no duration. This
    // also keeps the subtractions of starts further down from wrapping.
    if (i > 0 && c.startMs <= list[i - 1].startMs) {
      return refuse(MP4_REASON_INVALID_ARGUMENT, chapter(i) + " starts at " + clockText(c.startMs) +
                                                     ", not after " + chapter(i - 1) + " (" +
                                                     clockText(list[i - 1].startMs) + ")");
    }
    if (c.title.size() > kMaxChapterTitleBytes) {
      return refuse(MP4_REASON_INVALID_ARGUMENT, "the title of " + chapter(i) + " is longer than " +
                                                     std::to_string(kMaxChapterTitleBytes) +
                                                     " bytes");
    }
    if (c.startMs > kMaxChapterStartMs) {
      return refuse(MP4_REASON_INVALID_ARGUMENT, chapter(i) + " starts later than a file can hold");
    }
    // A movieEndMs of 0 means the end is unknown, and this check is then skipped.
    if (movieEndMs && c.startMs >= movieEndMs) {
      return refuse(MP4_REASON_INVALID_ARGUMENT,
                    "the movie lasts " + clockText(movieEndMs) + "; " + chapter(i) + " starts at " +
                        clockText(c.startMs) + ", at or after its end");
    }
    // Sums what the titles take up as text samples, so that a list too large to be read back is
    // refused before it is written.
    textBytes += countedSampleBytes(chapterSampleBytes(c.title.size()));
  }
  if (textBytes > kMaxChapterTextBytes) {
    return refuse(MP4_REASON_TOO_LARGE,
                  "the chapter track would hold " + std::to_string(textBytes) +
                      " bytes of text, more than the " + std::to_string(kMaxChapterTextBytes) +
                      " a chapter list is read with");
  }
  for (size_t i = 0; i < list.size(); ++i) {
    // The last chapter runs to the movie's end, or lasts 1 ms when that end is unknown. Starts of
    // 0 and 5000 in a movie of 12000 ms give durations of 5000 and 7000.
    const uint64_t end = i + 1 < list.size() ? list[i + 1].startMs
                         : movieEndMs        ? movieEndMs
                                             : list[i].startMs + 1;
    if (end - list[i].startMs > kMaxChapterDurationMs) {
      return refuse(MP4_REASON_TOO_LARGE,
                    chapter(i) + " lasts " + clockText(end - list[i].startMs) +
                        ", longer than a chapter track's " + clockText(kMaxChapterDurationMs));
    }
    plan.entries.push_back({list[i].startMs, end - list[i].startMs, list[i].title});
  }
  // An empty list asks for the chapters to be removed, which needs no owner track and no
  // timescale, so the moov is not looked at.
  if (list.empty()) return plan;
  const auto parts = moovParts(moov);
  if (!parts) return refuse(MP4_REASON_MALFORMED, "");
  const std::unordered_set<uint32_t> dropped = replacedTracks(*parts);
  uint32_t newId = 0;
  // Only whether an owner exists matters here; writeChapters works out the id again for itself.
  if (!chapterOwner(
          *parts, [&](uint32_t id) { return dropped.count(id) != 0; }, newId)) {
    // Only a chpl: what it cannot hold is refused, not cut.
    const std::string why = "a movie without a media track holds its chapters only in a chpl: ";
    if (list.size() > kMaxNeroChapters) {
      return refuse(MP4_REASON_TOO_LARGE, why + "at most " + std::to_string(kMaxNeroChapters) +
                                              " chapters, not " + std::to_string(list.size()));
    }
    for (size_t i = 0; i < list.size(); ++i) {
      if (list[i].title.size() > kMaxNeroTitleBytes) {
        return refuse(MP4_REASON_TOO_LARGE, why + "titles of at most " +
                                                std::to_string(kMaxNeroTitleBytes) +
                                                " bytes, and the title of " + chapter(i) + " has " +
                                                std::to_string(list[i].title.size()));
      }
    }
    return plan;
  }
  // The track's empty edit places the first start in the movie's timescale.
  const uint32_t scale = parts->header->timescale;
  // An owner was found, which chapterOwner allows only with a header, so reading parts->header is
  // valid from here on. A first start of 0 needs no empty edit and so no timescale.
  const uint64_t first = list[0].startMs;
  if (first > 0 && scale == 0) {
    return refuse(MP4_REASON_MALFORMED, "the movie has no timescale to place the first chapter in");
  }
  // The start must survive the trip into movie units and back. At 600 units a second, 1000 ms
  // becomes 600 and returns as 1000, while 1001 ms becomes 601 and returns as 1002, so it is
  // refused with 1002 ms named as the nearest.
  if (first > 0 && msOfMovieTime(movieTimeOf(first, scale), scale) != first) {
    return refuse(
        MP4_REASON_INVALID_ARGUMENT,
        "the movie counts time in 1/" + std::to_string(scale) +
            " s, which cannot place the first chapter at " + clockText(first) +
            "; the nearest it can: " + clockText(msOfMovieTime(movieTimeOf(first, scale), scale)));
  }
  return plan;
}

// Returns the file offsets, in file order, of the mdats filled from end to end by the samples of a
// single chapter track and pointed into by no other track. A fragmented file gives none, as the
// tables in its moov do not describe the samples in its fragments.
std::vector<uint64_t> chapterBoxesToRetire(const Bytes& moov, const FileLayout& layout) {
  std::vector<uint64_t> out;
  const auto parts = moovParts(moov);
  if (!parts || layout.fragmented) return out;
  const std::vector<uint32_t> ids = chapterTrackIds(parts->tracks);
  const std::unordered_set<uint32_t> chapterIds(ids.begin(), ids.end());
  // Where each mdat's bytes are, and which track points into each.
  std::vector<const TopLevelBox*> mdats;
  for (const TopLevelBox& b : layout.boxes) {
    if (b.header.type == fourcc("mdat")) mdats.push_back(&b);
  }
  // The boxes lie in file order: the last one starting at or before the offset.
  auto boxHolding = [&](uint64_t offset) -> const TopLevelBox* {
    // Finds the first mdat starting after the offset and steps back one. With mdats at 100 (50
    // bytes long) and 400, offset 120 gives the first; 200 steps back to it as well but lies past
    // its end at 150, so it gives null.
    auto it = std::upper_bound(mdats.begin(), mdats.end(), offset,
                               [](uint64_t o, const TopLevelBox* b) { return o < b->offset; });
    if (it == mdats.begin()) return nullptr;
    const TopLevelBox* b = *--it;
    return offset < b->offset + b->header.size ? b : nullptr;
  };
  std::unordered_set<const TopLevelBox*> candidates, pointedInto;
  for (const TrackInfo& t : parts->tracks) {
    const std::vector<uint64_t> chunks = chunkOffsets(moov, t);
    const bool chapter = chapterIds.count(t.id) != 0;
    const TopLevelBox* only = chapter && chunks.size() == 1 ? boxHolding(chunks[0]) : nullptr;
    const auto bytes = only ? sampleBytes(moov, t) : std::nullopt;
    // The one chunk has to start right after the box header and its samples have to reach the
    // box's end; otherwise the mdat holds bytes that the track does not account for.
    if (only && bytes && chunks[0] == only->offset + only->header.headerSize &&
        *bytes == only->header.size - only->header.headerSize) {
      if (!candidates.insert(only).second) pointedInto.insert(only);  // two tracks share it
      continue;
    }
    // Any other track, and a chapter track laid out differently, keeps every mdat that its chunks
    // start in.
    for (uint64_t c : chunks) {
      if (const TopLevelBox* b = boxHolding(c)) pointedInto.insert(b);
    }
  }
  for (const TopLevelBox* b : mdats) {
    if (candidates.count(b) && !pointedInto.count(b)) out.push_back(b->offset);
  }
  return out;
}

// Rebuilds the moov child by child, copying unchanged what the new list does not touch. An empty
// list drops the old chapter tracks, the references to them and the chpl, and adds nothing. The
// offsets in the new track are left relative to its mdat, and offsetsAt tells the caller where in
// the new moov to find them once that box's place in the file is known.
std::optional<ChapterWrite> writeChapters(const Bytes& moov,
                                          const std::vector<ChapterEntry>& entries) {
  auto parts = moovParts(moov);
  if (!parts) return std::nullopt;
  // References past the bound would be lost in the rewritten tref.
  for (const TrackInfo& t : parts->tracks) {
    if (t.chaptersCut) {
      fail(MP4_REASON_TOO_LARGE);
      return std::nullopt;
    }
  }
  const std::unordered_set<uint32_t> dropped = replacedTracks(*parts);
  auto isDropped = [&](uint32_t id) { return dropped.count(id) != 0; };

  uint32_t newId = 0;
  // Points into parts->tracks, so `parts` must stay unchanged while it is in use.
  const TrackInfo* owner = entries.empty() ? nullptr : chapterOwner(*parts, isDropped, newId);

  ChapterWrite out;
  const Bytes chpl = entries.empty() ? Bytes{} : renderChpl(entries);
  // One past the index of the last trak, or 0 when there is none, which i + 1 below never equals.
  size_t lastTrak = 0;
  for (size_t i = 0; i < parts->children.size(); ++i) {
    if (parts->children[i].type == fourcc("trak")) lastTrak = i + 1;
  }
  Bytes payload;
  size_t track = 0;
  bool hasUdta = false;
  for (size_t i = 0; i < parts->children.size(); ++i) {
    const ChildBox& child = parts->children[i];
    if (child.type == fourcc("trak")) {
      // The index moves on for dropped tracks too, or every later trak would be paired with the
      // wrong info.
      const TrackInfo& info = parts->tracks[track++];
      if (isDropped(info.id)) {
        // dropped: its samples stay in the file, unreferenced
      } else {
        std::vector<uint32_t> refs;
        for (uint32_t id : info.chapters) {
          if (!isDropped(id)) refs.push_back(id);
        }
        if (owner && owner->id == info.id) refs.push_back(newId);
        // With the references unchanged the trak is copied byte for byte rather than rebuilt.
        if (refs == info.chapters) {
          appendRange(payload, moov, child.offset, child.size);
        } else {
          const Bytes trak = withChapterRefs(moov, info, refs);
          append(payload, trak.data(), trak.size());
        }
      }
    } else if (child.type == fourcc("mvhd") && owner &&
               child.offset < parts->header->nextTrackIdAt &&
               parts->header->nextTrackIdAt + 4 <= child.end()) {
      // The first mvhd, which the header was read from.
      const size_t at = payload.size();
      appendRange(payload, moov, child.offset, child.size);
      // Turns a position in the old moov into one in the payload: the field keeps its distance
      // from the start of the mvhd, which now begins at `at`. With a new id of 3 the field becomes
      // 4.
      writeBe32(payload.data() + at + (parts->header->nextTrackIdAt - child.offset), newId + 1);
    } else if (child.type == fourcc("udta") && !hasUdta) {
      hasUdta = true;
      const Bytes udta = withChpl(moov, child, chpl);
      append(payload, udta.data(), udta.size());
    } else {
      appendRange(payload, moov, child.offset, child.size);
    }
    // Runs after the child was handled whichever way it went, so the new track takes its place
    // even when the last trak was itself dropped.
    if (i + 1 == lastTrak && owner) {
      size_t offsetAt = 0;
      const auto trak = buildChapterTrack(newId, entries, parts->header->timescale,
                                          parts->header->duration, out.mdat, offsetAt);
      if (!trak) {
        fail(MP4_REASON_TOO_LARGE);
        return std::nullopt;
      }
      // Still a position in the payload; the size of the moov's header is added once that header
      // has been written.
      out.offsetsAt.push_back(payload.size() + offsetAt);
      append(payload, trak->data(), trak->size());
    }
  }
  // A moov that had no udta gets one only when there is a chpl to put in it.
  if (!hasUdta && !chpl.empty()) appendBox(payload, fourcc("udta"), chpl);
  appendRange(payload, moov, parts->tailAt, parts->box.end() - parts->tailAt);

  appendBox(out.moov, fourcc("moov"), payload, parts->box.large);
  // out.moov holds just the header and the payload, so the difference is the header's size,
  // whichever form it took.
  const size_t header = out.moov.size() - payload.size();
  for (size_t& at : out.offsetsAt) at += header;
  if (!out.mdat.empty()) {
    Bytes mdat;
    appendBoxHeader(mdat, fourcc("mdat"), out.mdat.size());
    append(mdat, out.mdat.data(), out.mdat.size());
    out.mdat = std::move(mdat);  // 8-byte header: the track's offset counts on it
  }
  return out;
}

}  // namespace quorvane::container
