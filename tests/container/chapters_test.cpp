// Chapter lists from hostile boxes: chpl boxes and chapter tracks whose sizes, counts
// and offsets do not hold together read as nothing (or as chpl when the track is bad),
// never past the file and never more than the limits.
#include "container/chapters.h"

#include <gtest/gtest.h>

#include "container/box_builder.h"
#include "container/chapter_track.h"
#include "container/memory_file.h"
#include "container/reason.h"

using namespace boxes;
using quorvane::container::ChapterEntry;
using quorvane::container::ChapterSource;
using quorvane::container::readChapters;

namespace {

Bytes fullBox(const std::string& type, uint32_t versionFlags, const Bytes& payload) {
  Bytes p;
  be32(p, versionFlags);
  add(p, payload);
  return box(type, p);
}

// mvhd of 3 s at timescale 1000, next track id 3.
Bytes movieHeader() {
  Bytes p(100, 0);
  p[15] = 0xe8;
  p[14] = 0x03;  // timescale 1000 at 12
  p[18] = 0x0b;
  p[19] = 0xb8;  // duration 3000 at 16
  p[99] = 3;
  return box("mvhd", p);
}

Bytes chplOf(uint8_t version, bool reserved, const std::vector<std::pair<uint64_t, std::string>>& e,
             int count = -1) {
  Bytes p;
  if (reserved) be32(p, 0);
  p.push_back(uint8_t(count < 0 ? e.size() : size_t(count)));
  for (const auto& [start, title] : e) {
    be64(p, start);
    p.push_back(uint8_t(title.size()));
    add(p, str(title));
  }
  return fullBox("chpl", uint32_t(version) << 24, p);
}

struct TrackTables {
  Bytes stts, stsc, stsz, chunks;
  bool wide = false;
  std::string handler = "text";
  uint32_t timescale = 1000;
};

Bytes table(const std::vector<uint32_t>& words) {
  Bytes p;
  for (uint32_t w : words) be32(p, w);
  return p;
}

Bytes trackOf(uint32_t id, const std::string& handler, uint32_t timescale, const Bytes& stbl,
              const Bytes& tref = {}) {
  Bytes tkhd(84, 0);
  tkhd[15] = uint8_t(id);
  Bytes mdhd(24, 0);
  mdhd[12] = uint8_t(timescale >> 24);
  mdhd[13] = uint8_t(timescale >> 16);
  mdhd[14] = uint8_t(timescale >> 8);
  mdhd[15] = uint8_t(timescale);
  Bytes hdlr(8, 0);
  add(hdlr, str(handler));
  hdlr.resize(25, 0);
  Bytes kids = box("tkhd", tkhd);
  if (!tref.empty()) add(kids, tref);
  add(kids, box("mdia", {box("mdhd", mdhd), box("hdlr", hdlr), box("minf", {stbl})}));
  return box("trak", kids);
}

Bytes chapRef(uint32_t id) { return box("tref", {box("chap", table({id}))}); }

// A file: ftyp, mdat of text samples at offset 40 (the given bytes), moov with a
// sound track 1 naming track 2 (the given tables) as its chapters, and `udta`.
Bytes fileWith(const Bytes& samples, const TrackTables& t, const Bytes& udtaBox = {}) {
  const Bytes stbl =
      box("stbl", {fullBox("stts", 0, t.stts), fullBox("stsc", 0, t.stsc),
                   fullBox("stsz", 0, t.stsz), fullBox(t.wide ? "co64" : "stco", 0, t.chunks)});
  Bytes m = cat({movieHeader(), trackOf(1, "soun", 8000, box("stbl", Bytes{}), chapRef(2)),
                 trackOf(2, t.handler, t.timescale, stbl)});
  if (!udtaBox.empty()) add(m, udtaBox);
  Bytes file = cat({ftyp(), box("free", Bytes{}), box("mdat", samples)});
  add(file, box("moov", m));
  return file;
}

Bytes sample(const std::string& title) {
  Bytes s;
  be16(s, uint16_t(title.size()));
  add(s, str(title));
  return s;
}

// Two samples "One" (5 bytes) and "Second" (8 bytes) at 40, 1 s and 2 s long.
TrackTables goodTables() {
  TrackTables t;
  t.stts = table({2, 1, 1000, 1, 2000});
  t.stsc = table({1, 1, 2, 1});
  t.stsz = table({0, 2, 5, 8});
  t.chunks = table({1, 40});
  return t;
}

quorvane::container::ChapterList chaptersIn(Bytes file) {
  MemoryFile io(&file);
  // The moov is the last box.
  const auto tops = topLevelBoxes(file);
  const TopBox& last = tops.back();
  const Bytes moov(file.begin() + ptrdiff_t(last.offset), file.end());
  return readChapters(io, file.size(), moov);
}

const Bytes kSamples = cat({sample("One"), sample("Second")});

TEST(ContainerChapters, TrackTablesAreWalkedAcrossChunksAndRuns) {
  auto read = chaptersIn(fileWith(kSamples, goodTables()));
  ASSERT_EQ(read.source, ChapterSource::Track);
  EXPECT_EQ(read.entries, (std::vector<ChapterEntry>{{0, 1000, "One"}, {1000, 2000, "Second"}}));
  // Two chunks of one sample each, co64, a fixed sample size and another timescale.
  TrackTables t = goodTables();
  t.stsc = table({1, 1, 1, 1});
  t.stsz = table({0, 2, 5, 8});
  t.chunks = Bytes{};
  be32(t.chunks, 2);
  be64(t.chunks, 40);
  be64(t.chunks, 45);
  t.wide = true;
  t.timescale = 500;
  read = chaptersIn(fileWith(kSamples, t));
  ASSERT_EQ(read.entries.size(), 2u);
  EXPECT_EQ(read.entries[1].startMs, 2000u);
  EXPECT_EQ(read.entries[1].title, "Second");
  // UTF-16 text with its byte-order mark.
  const Bytes utf16 = {0, 4, 0xfe, 0xff, 0, 'A'};
  t = goodTables();
  t.stts = table({1, 1, 10});
  t.stsz = table({0, 1, 6});
  read = chaptersIn(fileWith(utf16, t));
  ASSERT_EQ(read.entries.size(), 1u);
  EXPECT_EQ(read.entries[0].title, "A");
}

TEST(ContainerChapters, HostileTracksReadAsNothingOrFallBackToChpl) {
  const Bytes chpl = box("udta", {chplOf(1, true, {{0, "Nero"}})});
  struct Case {
    const char* what;
    std::function<void(TrackTables&)> spoil;
  } cases[] = {
      {"sample count past the table",
       [](TrackTables& t) {
         t.stsz = table({0, 3, 5, 8});
       }},
      {"sample count past the limit",
       [](TrackTables& t) {
         t.stsz = table({9, 200000});
       }},
      {"chunk offset past the end",
       [](TrackTables& t) {
         t.chunks = table({1, 0xfffffff0});
       }},
      {"sample past the end",
       [](TrackTables& t) {
         t.stsz = table({0, 2, 5, 0x7fffffff});
       }},
      {"huge fixed sample size",
       [](TrackTables& t) {
         t.stsz = table({0xffffffff, 2});
       }},
      {"chunk count past the box",
       [](TrackTables& t) {
         t.chunks = table({1000, 40});
       }},
      {"times for fewer samples",
       [](TrackTables& t) {
         t.stts = table({1, 1, 1000});
       }},
      {"no run", [](TrackTables& t) { t.stsc = table({0}); }},
      {"runs that start past the chunks",
       [](TrackTables& t) {
         t.stsc = table({1, 5, 2, 1});
       }},
      {"zero timescale", [](TrackTables& t) { t.timescale = 0; }},
      {"not a text track", [](TrackTables& t) { t.handler = "vide"; }},
      {"run count past the box",
       [](TrackTables& t) {
         t.stsc = table({0x10000000, 1, 2, 1});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TrackTables t = goodTables();
    c.spoil(t);
    const auto none = chaptersIn(fileWith(kSamples, t));
    EXPECT_EQ(none.source, ChapterSource::None);
    EXPECT_TRUE(none.entries.empty());
    const auto nero = chaptersIn(fileWith(kSamples, t, chpl));
    EXPECT_EQ(nero.source, ChapterSource::Nero);
    ASSERT_EQ(nero.entries.size(), 1u);
    EXPECT_EQ(nero.entries[0].title, "Nero");
  }
  // A title length past its sample is cut at the sample's end.
  TrackTables t = goodTables();
  Bytes samples = kSamples;
  samples[1] = 200;
  const auto cut = chaptersIn(fileWith(samples, t));
  ASSERT_EQ(cut.entries.size(), 2u);
  EXPECT_EQ(cut.entries[0].title, "One");
}

TEST(ContainerChapters, ChplLayoutsAndHostileChplBoxes) {
  const std::vector<std::pair<uint64_t, std::string>> two = {{0, "A"}, {15000000, "B \xc3\xbc"}};
  const std::vector<ChapterEntry> want = {{0, 1500, "A"}, {1500, 1500, "B \xc3\xbc"}};
  struct Case {
    const char* what;
    Bytes chpl;
    std::vector<ChapterEntry> expected;
  } cases[] = {
      {"version 1, reserved word", chplOf(1, true, two), want},
      {"version 0, no reserved word", chplOf(0, false, two), want},
      {"version 0 with the reserved word", chplOf(0, true, two), want},
      {"no entries", chplOf(1, true, {}), {}},
      {"count past the box", chplOf(1, true, two, 3), {}},
      {"title past the box",
       [] {
         Bytes b = chplOf(1, true, {{0, "Title"}});
         b[8 + 4 + 4 + 1 + 8] = 100;
         return b;
       }(),
       {}},
      {"too short", box("chpl", Bytes{1, 0}), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes file = cat({ftyp(), box("moov", {movieHeader(), box("udta", {c.chpl})})});
    const auto read = chaptersIn(file);
    EXPECT_EQ(read.entries, c.expected);
    EXPECT_EQ(read.source, c.expected.empty() ? ChapterSource::None : ChapterSource::Nero);
  }
}

}  // namespace

// A tref/chap is read up to kMaxChapterRefs ids; a chapter write to a file holding
// more refuses (the rewritten tref would lose the rest) and writes nothing.
TEST(ContainerChapters, ChapterReferencesAreBounded) {
  using quorvane::container::kMaxChapterRefs;
  for (size_t count : {kMaxChapterRefs, kMaxChapterRefs + 1, size_t(5000)}) {
    SCOPED_TRACE(count);
    std::vector<uint32_t> ids(count, 7);  // no such track
    ids[0] = 2;
    const TrackTables t = goodTables();
    const Bytes stbl = box("stbl", {fullBox("stts", 0, t.stts), fullBox("stsc", 0, t.stsc),
                                    fullBox("stsz", 0, t.stsz), fullBox("stco", 0, t.chunks)});
    const Bytes moovBox =
        box("moov",
            {movieHeader(),
             trackOf(1, "soun", 8000, box("stbl", Bytes{}), box("tref", {box("chap", table(ids))})),
             trackOf(2, "text", 1000, stbl)});
    Bytes file = cat({ftyp(), box("free", Bytes{}), box("mdat", kSamples), moovBox});
    const auto read = chaptersIn(file);
    EXPECT_EQ(read.source, ChapterSource::Track);
    EXPECT_EQ(read.entries.size(), 2u);
    quorvane::container::setReason(MP4_REASON_NONE);
    const auto written = quorvane::container::writeChapters(moovBox, {{0, 0, "New"}});
    EXPECT_EQ(written.has_value(), count <= kMaxChapterRefs);
    if (!written) {
      EXPECT_EQ(MP4GetLastReason(), MP4_REASON_TOO_LARGE);
    }
  }
}

namespace {

// A moov of a version 1 mvhd (timescale, duration), a sound track 1 unless `noTrack`.
Bytes movieOf(uint32_t timescale, uint64_t duration, bool noTrack = false) {
  Bytes mvhd;
  be32(mvhd, 0x01000000);
  be64(mvhd, 0);
  be64(mvhd, 0);
  be32(mvhd, timescale);
  be64(mvhd, duration);
  mvhd.resize(112 - 4, 0);
  be32(mvhd, 2);  // next track id
  Bytes m = box("mvhd", mvhd);
  if (!noTrack) add(m, trackOf(1, "soun", 8000, box("stbl", Bytes{})));
  return box("moov", m);
}

// The file that writing `entries` into `moov` makes (ftyp, the samples' mdat, the moov),
// and the chapters read back from it.
quorvane::container::ChapterList writtenAndRead(const Bytes& moovBox,
                                                const std::vector<ChapterEntry>& entries) {
  auto written = quorvane::container::writeChapters(moovBox, entries);
  if (!written) return {};
  Bytes file = ftyp();
  const uint64_t mdatAt = file.size();
  add(file, written->mdat);
  for (size_t at : written->offsetsAt) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = v << 8 | written->moov[at + i];
    v += mdatAt;
    for (int i = 7; i >= 0; --i, v >>= 8) written->moov[at + size_t(i)] = uint8_t(v);
  }
  add(file, written->moov);
  return chaptersIn(file);
}

}  // namespace

// A first chapter after 0 is kept by an empty edit (exact for timescales of 1000 and
// more; one the movie's clock cannot place is refused, naming the nearest it can); a
// chapter at or past the end, or longer than a sample's 32-bit duration, is refused;
// long movies take 64-bit edits.
TEST(ContainerChapters, PlansKeepEveryStartOrRefuse) {
  using quorvane::container::planChapters;
  struct Case {
    const char* what;
    uint32_t timescale;
    uint64_t durationMs;
    std::vector<uint64_t> starts;
    MP4Reason reason;
    const char* detail;
  } cases[] = {
      {"first at 1 s", 1000, 10000, {1000, 2500}, MP4_REASON_NONE, ""},
      {"first at 1 ms, 90 kHz", 90000, 10000, {1, 5000}, MP4_REASON_NONE, ""},
      {"44.1 kHz", 44100, 10000, {1001, 9999}, MP4_REASON_NONE, ""},
      {"600: on its clock", 600, 10000, {1000, 1001}, MP4_REASON_NONE, ""},
      {"600: off its clock",
       600,
       10000,
       {1001},
       MP4_REASON_INVALID_ARGUMENT,
       "cannot place the first chapter at 00:00:01.001; the nearest it can: 00:00:01.002"},
      {"at the end",
       1000,
       10000,
       {0, 10000},
       MP4_REASON_INVALID_ARGUMENT,
       "the movie lasts 00:00:10.000; chapter 2 starts at 00:00:10.000, at or after its end"},
      {"past the end",
       1000,
       2000,
       {9000},
       MP4_REASON_INVALID_ARGUMENT,
       "the movie lasts 00:00:02.000"},
      {"first at 5e9 ms", 1000, 6000000000, {5000000000}, MP4_REASON_NONE, ""},
      {"a gap past 32 bits",
       1000,
       6000000000,
       {0, 5000000000},
       MP4_REASON_TOO_LARGE,
       "chapter 1 lasts 1388:53:20.000"},
      {"a last chapter past 32 bits",
       1000,
       6000000000,
       {0},
       MP4_REASON_TOO_LARGE,
       "chapter 1 lasts"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<ChapterEntry> list;
    for (uint64_t s : c.starts) list.push_back({s, 0, "At " + std::to_string(s)});
    const Bytes moovBox = movieOf(c.timescale, c.durationMs * c.timescale / 1000);
    const auto plan = planChapters(moovBox, list, c.durationMs);
    EXPECT_EQ(plan.reason, c.reason);
    EXPECT_NE(plan.detail.find(c.detail), std::string::npos) << plan.detail;
    if (c.reason != MP4_REASON_NONE) {
      EXPECT_TRUE(plan.entries.empty());
      continue;
    }
    ASSERT_EQ(plan.entries.size(), list.size());
    EXPECT_EQ(plan.entries.back().startMs + plan.entries.back().durationMs, c.durationMs);
    const auto read = writtenAndRead(moovBox, plan.entries);
    EXPECT_EQ(read.source, ChapterSource::Track);
    EXPECT_EQ(read.entries, plan.entries);
  }
  // Past 32 bits, writing refuses too, whatever the caller planned.
  quorvane::container::setReason(MP4_REASON_NONE);
  EXPECT_FALSE(quorvane::container::writeChapters(movieOf(1000, 6000000000),
                                                  {{0, 0, "a"}, {5000000000, 1, "b"}}));
  EXPECT_EQ(MP4GetLastReason(), MP4_REASON_TOO_LARGE);
}

// The setter's bound on the track's text is the reader's: each sample's length field
// and encd box count, so 256 titles of 65,535 bytes (16,776,960 title bytes, under
// 16 MiB) are refused, and 255 of them read back whole. A movie without a media track
// gets only a chpl, so what a chpl cannot hold is refused, not cut.
TEST(ContainerChapters, PlansAreBoundedByWhatReadsBack) {
  using quorvane::container::planChapters;
  auto titled = [](size_t n, size_t titleBytes) {
    std::vector<ChapterEntry> out;
    for (size_t i = 0; i < n; ++i)
      out.push_back({i * 10, 0, std::string(titleBytes, 'a' + i % 26)});
    return out;
  };
  const Bytes moovBox = movieOf(1000, 10000);
  EXPECT_EQ(planChapters(moovBox, titled(256, 65535), 10000).reason, MP4_REASON_TOO_LARGE);
  const auto plan = planChapters(moovBox, titled(255, 65535), 10000);
  ASSERT_EQ(plan.reason, MP4_REASON_NONE);
  const auto read = writtenAndRead(moovBox, plan.entries);
  EXPECT_EQ(read.source, ChapterSource::Track);
  EXPECT_EQ(read.entries, plan.entries);

  const Bytes trackless = movieOf(1000, 10000, true);
  struct Case {
    size_t count, titleBytes;
    MP4Reason reason;
  } cases[] = {
      {255, 255, MP4_REASON_NONE},
      {256, 1, MP4_REASON_TOO_LARGE},
      {1, 256, MP4_REASON_TOO_LARGE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.count) + " of " + std::to_string(c.titleBytes));
    const auto p = planChapters(trackless, titled(c.count, c.titleBytes), 10000);
    EXPECT_EQ(p.reason, c.reason);
    if (c.reason != MP4_REASON_NONE) {
      EXPECT_NE(p.detail.find("without a media track"), std::string::npos) << p.detail;
      continue;
    }
    const auto r = writtenAndRead(trackless, p.entries);
    EXPECT_EQ(r.source, ChapterSource::Nero);
    EXPECT_EQ(r.entries, p.entries);
  }
}

// Edit lists as other writers make them: a media edit that starts later moves the
// chapters back; empty edits that add up past 64 bits stop at the latest start.
TEST(ContainerChapters, EditListsMoveTheTrackChapters) {
  auto elst = [](std::initializer_list<std::pair<uint64_t, int64_t>> edits) {
    Bytes p;
    be32(p, 0x01000000);
    be32(p, uint32_t(edits.size()));
    for (const auto& [duration, mediaTime] : edits) {
      be64(p, duration);
      be64(p, uint64_t(mediaTime));
      be32(p, 0x10000);
    }
    return box("edts", {box("elst", p)});
  };
  struct Case {
    const char* what;
    Bytes edts;
    std::vector<ChapterEntry> expected;
  } cases[] = {
      {"empty edit of 0.5 s",
       elst({{500, -1}, {3000, 0}}),
       {{500, 1000, "One"}, {1500, 2000, "Second"}}},
      {"media from 0.5 s", elst({{3000, 500}}), {{0, 500, "One"}, {500, 2000, "Second"}}},
      {"empty edits past 64 bits",
       elst({{UINT64_MAX, -1}, {UINT64_MAX, -1}, {1, 0}}),
       {{quorvane::container::kMaxChapterStartMs, 0, "One"},
        {quorvane::container::kMaxChapterStartMs, 0, "Second"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes file = fileWith(kSamples, goodTables());
    // The edts goes after the chapter track's tkhd; the sizes above it grow.
    const auto tops = topLevelBoxes(file);
    Bytes moovPayload(file.begin() + ptrdiff_t(tops.back().offset + 8), file.end());
    const std::string text(moovPayload.begin(), moovPayload.end());
    const size_t chapterTrak = text.rfind("trak") - 4;
    const size_t afterTkhd = chapterTrak + 8 + 8 + 84;
    moovPayload.insert(moovPayload.begin() + ptrdiff_t(afterTkhd), c.edts.begin(), c.edts.end());
    const uint32_t trakSize =
        quorvane::container::readBe32(moovPayload.data() + chapterTrak) + uint32_t(c.edts.size());
    for (int i = 0; i < 4; ++i)
      moovPayload[chapterTrak + size_t(i)] = uint8_t(trakSize >> (24 - 8 * i));
    file.resize(tops.back().offset);
    add(file, box("moov", moovPayload));
    EXPECT_EQ(chaptersIn(file).entries, c.expected);
  }
}
