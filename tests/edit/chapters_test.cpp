// Chapters through the edit API: what the fixtures hold (as ffprobe and mutagen read
// them), round trips of both kinds read back by us and the peers with the media
// packets unchanged, replacing and removing, change-only saves, refusals.
#include <gtest/gtest.h>

#include "edit/edit_files.h"

namespace quorvane::testing {
namespace {

using nlohmann::json;

const std::vector<Chapter> kFixtureChapters = {
    {0, 1250, "Opening"}, {1250, 750, "Zwischenspiel \u00fc"}, {2000, 1000, "\u7d42\u308f\u308a"}};

// What tests/edit/chapter_peers.py prints for the file.
json readByPeers(const std::filesystem::path& path) {
  const std::string command = "/usr/bin/python3 '" QUORVANE_SOURCE_DIR
                              "/tests/edit/chapter_peers.py' '" +
                              path.string() + "'";
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    EXPECT_EQ(pclose(pipe), 0) << command;
  }
  auto parsed = json::parse(output, nullptr, false);
  EXPECT_FALSE(parsed.is_discarded()) << output;
  return parsed;
}

Chapters chaptersOf(const std::filesystem::path& path, OpenMode mode = OpenMode::Read) {
  TagFile file = openFile(path, mode);
  auto read = file.chapters();
  EXPECT_TRUE(read.ok()) << MP4ReasonText(read.reason);
  return read.value.value_or(Chapters{});
}

std::vector<Chapter> numbered(size_t n, uint64_t stepMs) {
  std::vector<Chapter> out;
  for (size_t i = 0; i < n; ++i) {
    out.push_back({i * stepMs, stepMs, "Chapter " + std::to_string(i + 1) + " \u00e9"});
  }
  return out;
}

// The number of top-level boxes of a type and of text tracks in the first moov.
size_t textTracks(const Bytes& file) {
  size_t n = 0;
  for (const auto& [type, moov] : children(file, 0, file.size())) {
    if (type != "moov") continue;
    for (const auto& [t, trak] : children(moov, 8, moov.size())) {
      if (t != "trak") continue;
      const std::string s(trak.begin(), trak.end());
      if (s.find("hdlr") != std::string::npos &&
          s.find("text", s.find("hdlr")) != std::string::npos)
        ++n;
    }
    break;
  }
  return n;
}

TEST(EditChapters, FixturesReadAsThePeersReadThem) {
  struct Case {
    const char* file;
    ChapterKind kind;
  } cases[] = {
      {"chapters-ffmpeg.m4b", ChapterKind::Track},
      {"chapters-ffmpeg.mp4", ChapterKind::Track},
      {"chapters-nero.m4a", ChapterKind::Nero},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    for (OpenMode mode : {OpenMode::Read, OpenMode::Edit}) {
      const Chapters read = chaptersOf(fixture(c.file), mode);
      EXPECT_EQ(read.kind, c.kind);
      EXPECT_EQ(read.list, kFixtureChapters);
    }
    const json peers = readByPeers(fixture(c.file));
    ASSERT_EQ(peers["ffprobe"].size(), kFixtureChapters.size());
    for (size_t i = 0; i < kFixtureChapters.size(); ++i) {
      const Chapter& want = kFixtureChapters[i];
      EXPECT_EQ(peers["ffprobe"][i],
                json::array({want.startMs, want.startMs + want.durationMs, want.title}));
      EXPECT_EQ(peers["mutagen"][i], json::array({want.startMs, want.title}));
    }
  }
  EXPECT_EQ(chaptersOf(fixture("audio.m4a")).kind, ChapterKind::None);
  EXPECT_TRUE(chaptersOf(fixture("audio.m4a")).list.empty());
}

// 1, 100 and 10,000 chapters on files with and without chapters, moov first and
// last: we read the track, ffprobe the track, mutagen the chpl (its first 255).
TEST(EditChapters, RoundTripsReadBackByUsAndThePeers) {
  ScratchDir dir;
  const struct {
    const char* name;
    std::vector<size_t> counts;
  } files[] = {
      {"long-faststart.mp4", {1, 100, 10000}},
      {"long-moov-last.m4a", {1, 100, 10000}},
      {"chapters-ffmpeg.m4b", {1, 100}},  // 3 s
  };
  for (const auto& [name, counts] : files) {
    for (size_t n : counts) {
      SCOPED_TRACE(std::string(name) + " with " + std::to_string(n));
      const auto path = dir.copy(name);
      const json before = readByPeers(path);
      const Bytes old = readBytes(path);
      const std::vector<Chapter> list = numbered(n, n == 10000 ? 1 : 10);
      {
        TagFile file = openFile(path);
        ASSERT_TRUE(file.setChapters(list));
        ASSERT_TRUE(file.save());
      }
      const Bytes now = readBytes(path);
      // Nothing before the old end moved but the moov's own header turning free.
      ASSERT_GT(now.size(), old.size());
      EXPECT_EQ(textTracks(now), 1u);
      const Chapters read = chaptersOf(path);
      EXPECT_EQ(read.kind, ChapterKind::Track);
      ASSERT_EQ(read.list.size(), n);
      for (size_t i = 0; i < n; ++i) {
        EXPECT_EQ(read.list[i].startMs, list[i].startMs) << i;
        EXPECT_EQ(read.list[i].title, list[i].title) << i;
      }
      const json peers = readByPeers(path);
      EXPECT_EQ(peers["packets"], before["packets"]);
      ASSERT_EQ(peers["ffprobe"].size(), n);
      ASSERT_EQ(peers["mutagen"].size(), std::min<size_t>(n, 255));
      for (size_t i : {size_t(0), n / 2, n - 1}) {
        EXPECT_EQ(peers["ffprobe"][i][0], list[i].startMs);
        EXPECT_EQ(peers["ffprobe"][i][2], list[i].title);
      }
      for (size_t i = 0; i < std::min<size_t>(n, 255); ++i) {
        EXPECT_EQ(peers["mutagen"][i], json::array({list[i].startMs, list[i].title}));
      }
    }
  }
}

TEST(EditChapters, ReplacingKeepsOneTrackAndRemovingLeavesNone) {
  ScratchDir dir;
  const auto path = dir.copy("chapters-ffmpeg.mp4");
  const json before = readByPeers(path);
  {
    TagFile file = openFile(path);
    ASSERT_TRUE(file.setChapters({{0, 0, "Only"}, {500, 0, "Second"}}));
    // The pending list is what the handle shows.
    EXPECT_EQ(file.chapters().value->list.size(), 2u);
    ASSERT_TRUE(file.save());
  }
  EXPECT_EQ(textTracks(readBytes(path)), 1u);
  const Chapters read = chaptersOf(path);
  ASSERT_EQ(read.list.size(), 2u);
  EXPECT_EQ(read.list[1].title, "Second");
  EXPECT_EQ(read.list[1].durationMs, 2500u);  // until the movie ends, 3 s
  {
    TagFile file = openFile(path);
    ASSERT_TRUE(file.removeChapters());
    ASSERT_TRUE(file.save());
  }
  const Bytes removed = readBytes(path);
  EXPECT_EQ(textTracks(removed), 0u);
  for (const auto& [type, moov] : children(removed, 0, removed.size())) {
    if (type != "moov") continue;
    EXPECT_EQ(std::string(moov.begin(), moov.end()).find("chap"), std::string::npos);
    EXPECT_EQ(std::string(moov.begin(), moov.end()).find("chpl"), std::string::npos);
    break;
  }
  EXPECT_EQ(chaptersOf(path).kind, ChapterKind::None);
  const json peers = readByPeers(path);
  EXPECT_TRUE(peers["ffprobe"].empty());
  EXPECT_TRUE(peers["mutagen"].empty());
  EXPECT_EQ(peers["packets"], before["packets"]);
}

// Each replacement types the old chapter track's mdat free in the same commit (nothing
// else points into it), so the file stays bounded without optimize and the media and
// the chapters read as before; a removal retires it too. An mdat another track points
// into (ffmpeg's, media and chapter samples together) stays.
TEST(EditChapters, ReplacedChapterSamplesAreRetired) {
  ScratchDir dir;
  auto mdats = [](const Bytes& file) {
    size_t n = 0;
    for (const auto& [type, bytes] : children(file, 0, file.size())) n += type == "mdat";
    return n;
  };
  const auto path = dir.copy("chapters-ffmpeg.mp4");
  const json before = readByPeers(path);
  const size_t media = mdats(readBytes(path));
  // The first save may append (with room for the next saves); after it the file does
  // not grow: each save reuses the space the one before freed.
  size_t afterFirst = 0;
  for (int round = 0; round < 20; ++round) {
    {
      TagFile file = openFile(path);
      ASSERT_TRUE(file.setChapters({{0, 0, "Round " + std::to_string(round)}, {500, 0, "B"}}));
      ASSERT_TRUE(file.save());
    }
    const Bytes now = readBytes(path);
    EXPECT_EQ(mdats(now), media + 1) << round;
    if (round == 0) afterFirst = now.size();
    EXPECT_LE(now.size(), afterFirst) << round;
  }
  EXPECT_EQ(chaptersOf(path).list[0].title, "Round 19");
  {
    TagFile file = openFile(path);
    ASSERT_TRUE(file.removeChapters());
    ASSERT_TRUE(file.save());
  }
  EXPECT_EQ(mdats(readBytes(path)), media);
  EXPECT_EQ(readByPeers(path)["packets"], before["packets"]);
}

// Writing back what was read, or removing what is not there, writes nothing; items
// survive a chapter save and chapters an item save.
TEST(EditChapters, SavesChangeOnlyWhatWasAsked) {
  ScratchDir dir;
  for (const char* name : {"chapters-ffmpeg.mp4", "chapters-nero.m4a", "audio.m4a"}) {
    SCOPED_TRACE(name);
    const auto path = dir.copy(name);
    const Bytes old = readBytes(path);
    {
      TagFile file = openFile(path);
      ASSERT_TRUE(file.setChapters(file.chapters().value->list));
      ASSERT_TRUE(file.save());
    }
    EXPECT_EQ(readBytes(path), old);
    {
      TagFile file = openFile(path);
      if (std::string(name) == "audio.m4a") {
        ASSERT_TRUE(file.removeChapters());
      }
      ASSERT_TRUE(file.save());
    }
    EXPECT_EQ(readBytes(path), old);
  }
  const auto path = dir.copy("faststart.mp4");
  {
    TagFile file = openFile(path);
    ASSERT_TRUE(file.setChapters(numbered(3, 50)));
    ASSERT_TRUE(file.setText("\xa9nam", "With chapters"));
    ASSERT_TRUE(file.save());
  }
  {
    TagFile file = openFile(path);
    EXPECT_EQ(file.text("\xa9nam"), "With chapters");
    EXPECT_EQ(file.text("\xa9"
                        "ART"),
              "FFmpeg Artist");
    ASSERT_TRUE(file.setText("\xa9nam", "Renamed"));
    ASSERT_TRUE(file.save());
  }
  EXPECT_EQ(chaptersOf(path).list.size(), 3u);
}

// A first chapter after 0 keeps its start in the track (its empty edit), as we, ffprobe
// and mutagen (chpl) read it, on a file without chapters and on one whose track it
// replaces; setting the same list again writes nothing.
TEST(EditChapters, TheFirstStartIsKept) {
  ScratchDir dir;
  const std::vector<Chapter> list = {{1000, 0, "a"}, {2500, 0, "b"}};
  for (const char* name : {"long-faststart.mp4", "chapters-ffmpeg.m4b"}) {
    SCOPED_TRACE(name);
    const auto path = dir.copy(name);
    const json before = readByPeers(path);
    {
      TagFile file = openFile(path);
      ASSERT_TRUE(file.setChapters(list));
      ASSERT_TRUE(file.save());
    }
    const Chapters read = chaptersOf(path);
    const uint64_t end = std::string(name) == "chapters-ffmpeg.m4b" ? 3000 : 20000;
    EXPECT_EQ(read.list, (std::vector<Chapter>{{1000, 1500, "a"}, {2500, end - 2500, "b"}}));
    const json peers = readByPeers(path);
    // ffprobe ends the last chapter where its stream ends, which leaves out the edit.
    ASSERT_EQ(peers["ffprobe"].size(), 2u);
    EXPECT_EQ(peers["ffprobe"][0], json::parse(R"([1000, 2500, "a"])"));
    EXPECT_EQ(peers["ffprobe"][1][0], 2500);
    EXPECT_EQ(peers["ffprobe"][1][2], "b");
    EXPECT_EQ(peers["mutagen"], json::parse(R"([[1000, "a"], [2500, "b"]])"));
    EXPECT_EQ(peers["packets"], before["packets"]);
    const Bytes saved = readBytes(path);
    {
      TagFile file = openFile(path);
      ASSERT_TRUE(file.setChapters(list));
      ASSERT_TRUE(file.save());
    }
    EXPECT_EQ(readBytes(path), saved);
  }
}

// What the file cannot hold as given is refused with the reason and a detail, and
// nothing is written: a chapter at or past the movie's end (its length named), a gap
// between two files' worth of text bound, and, on a movie without a media track, what
// a chpl cannot hold.
TEST(EditChapters, RefusesWhatTheFileCannotHold) {
  ScratchDir dir;
  const auto path = dir.copy("chapters-ffmpeg.mp4");  // 3 s
  const Bytes old = readBytes(path);
  struct Case {
    const char* what;
    std::vector<Chapter> list;
    MP4Reason reason;
    const char* detail;
  } cases[] = {
      {"at the end",
       {{0, 0, "a"}, {3000, 0, "b"}},
       MP4_REASON_INVALID_ARGUMENT,
       "the movie lasts 00:00:03.000; chapter 2 starts at 00:00:03.000, at or after its end"},
      {"past the end",
       {{9000, 0, "a"}},
       MP4_REASON_INVALID_ARGUMENT,
       "the movie lasts 00:00:03.000"},
      {"more text than is read back",
       std::vector<Chapter>(256, Chapter{0, 0, std::string(65535, 't')}), MP4_REASON_TOO_LARGE,
       "bytes of text"},
  };
  for (size_t i = 0; i < 256; ++i) cases[2].list[i].startMs = i;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TagFile file = openFile(path);
    const Status s = file.setChapters(c.list);
    EXPECT_EQ(s.reason, c.reason);
    EXPECT_NE(s.detail.find(c.detail), std::string::npos) << s.detail;
    ASSERT_TRUE(file.save());
  }
  EXPECT_EQ(readBytes(path), old);
  {
    TagFile file = openFile(path);
    ASSERT_TRUE(file.setChapters({{0, 0, "a"}, {2999, 0, "b"}}));
    ASSERT_TRUE(file.save());
  }
  EXPECT_EQ(chaptersOf(path).list.back(), (Chapter{2999, 1, "b"}));

  // The movie without a media track: its tracks taken out, a chpl only.
  const auto trackless = dir.path() / "trackless.m4a";
  {
    Bytes bytes = readBytes(fixture("chapters-nero.m4a"));
    std::string text(bytes.begin(), bytes.end());
    const size_t trak = text.find("trak") - 4;
    const size_t size = be32(bytes, trak);
    const size_t moov = text.find("moov") - 4;
    const uint32_t moovSize = be32(bytes, moov) - uint32_t(size);
    ASSERT_EQ(text.find("trak", trak + 8), std::string::npos);  // one track
    bytes.erase(bytes.begin() + ptrdiff_t(trak), bytes.begin() + ptrdiff_t(trak + size));
    for (int i = 0; i < 4; ++i) bytes[moov + size_t(i)] = uint8_t(moovSize >> (24 - 8 * i));
    std::ofstream(trackless, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  const Bytes nero = readBytes(trackless);
  for (const auto& [count, title] : {std::pair<size_t, size_t>{256, 1}, {1, 256}}) {
    TagFile file = openFile(trackless);
    std::vector<Chapter> list;
    for (size_t i = 0; i < count; ++i) list.push_back({i, 0, std::string(title, 'n')});
    const Status s = file.setChapters(list);
    EXPECT_EQ(s.reason, MP4_REASON_TOO_LARGE);
    EXPECT_NE(s.detail.find("without a media track"), std::string::npos) << s.detail;
  }
  EXPECT_EQ(readBytes(trackless), nero);
  std::vector<Chapter> most;
  for (size_t i = 0; i < 255; ++i)
    most.push_back({i * 10, 0, std::string(255, char('a' + i % 26))});
  {
    TagFile file = openFile(trackless);
    ASSERT_TRUE(file.setChapters(most));
    ASSERT_TRUE(file.save());
  }
  const Chapters read = chaptersOf(trackless);
  EXPECT_EQ(read.kind, ChapterKind::Nero);
  ASSERT_EQ(read.list.size(), 255u);
  EXPECT_EQ(read.list.back().title, most.back().title);
}

TEST(EditChapters, RefusesBadListsReadOnlyHandlesAndFragmentsWithoutRoom) {
  ScratchDir dir;
  const auto path = dir.copy("faststart.mp4");
  TagFile file = openFile(path);
  const std::vector<std::vector<Chapter>> bad = {
      {{100, 0, "a"}, {100, 0, "b"}},  // starts must rise
      {{200, 0, "a"}, {100, 0, "b"}},
      {{0, 0, "\xff\xfe"}},               // not UTF-8
      {{0, 0, std::string(70000, 'x')}},  // longer than a text sample holds
  };
  for (const auto& list : bad) {
    const Status s = file.setChapters(list);
    EXPECT_EQ(s.reason, MP4_REASON_INVALID_ARGUMENT);
  }
  EXPECT_EQ(file.setChapters(std::vector<Chapter>(200000)).reason, MP4_REASON_TOO_LARGE);
  file.close();

  TagFile reader = openFile(path, OpenMode::Read);
  EXPECT_EQ(reader.setChapters({{0, 0, "x"}}).reason, MP4_REASON_INVALID_ARGUMENT);
  reader.close();

  const auto fragmented = dir.copy("fragmented.mp4");
  const Bytes old = readBytes(fragmented);
  TagFile frag = openFile(fragmented);
  ASSERT_TRUE(frag.setChapters({{0, 0, "x"}}));
  EXPECT_FALSE(frag.save());
  EXPECT_EQ(readBytes(fragmented), old);

  // With a slot, a fragmented file takes the samples and the moov there.
  const auto slot = dir.copy("fragmented-slot.mp4");
  const json before = readByPeers(slot);
  {
    TagFile f = openFile(slot);
    ASSERT_TRUE(f.setChapters({{0, 0, "In the slot"}}));
    ASSERT_TRUE(f.save());
  }
  EXPECT_EQ(readBytes(slot).size(), readBytes(fixture("fragmented-slot.mp4")).size());
  const json peers = readByPeers(slot);
  EXPECT_EQ(peers["packets"], before["packets"]);
  ASSERT_EQ(peers["ffprobe"].size(), 1u);
  EXPECT_EQ(peers["ffprobe"][0][2], "In the slot");
}

}  // namespace
}  // namespace quorvane::testing
