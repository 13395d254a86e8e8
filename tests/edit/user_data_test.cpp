// QuickTime user data through the edit API: the text boxes and 3GPP assets the fixtures
// hold (ffmpeg's and crafted ones), sets and removals read back after the save with
// every other box and the media as they were, change-only saves, a track's udta, and
// refusals.
#include <gtest/gtest.h>

#include "container/box_builder.h"
#include "edit/edit_files.h"

namespace quorvane::testing {
namespace {

using Strings = std::vector<LocalizedText>;

UserData userDataOf(const std::filesystem::path& path, uint32_t track = 0) {
  TagFile file = openFile(path, OpenMode::Read);
  auto read = file.userData(track);
  EXPECT_TRUE(read.ok()) << MP4ReasonText(read.reason);
  return read.value.value_or(UserData{});
}

Strings textsOf(const UserData& data, const std::string& code) {
  Strings out;
  for (const UserDataText& t : data.texts) {
    if (t.code == code) out.insert(out.end(), t.strings.begin(), t.strings.end());
  }
  return out;
}

std::vector<Asset> assetsOf(const UserData& data, const std::string& code) {
  std::vector<Asset> out;
  for (const Asset& a : data.assets) {
    if (a.code == code) out.push_back(a);
  }
  return out;
}

// The top-level boxes, and the children of moov/udta, by type and bytes.
std::vector<std::pair<std::string, Bytes>> movieUdta(const Bytes& file) {
  for (auto& [type, moov] : children(file, 0, file.size())) {
    if (type != "moov") continue;
    for (auto& [t, udta] : children(moov, 8, moov.size())) {
      if (t == "udta") return children(udta, 8, udta.size());
    }
  }
  return {};
}

Bytes mdatOf(const Bytes& file) {
  for (auto& [type, bytes] : children(file, 0, file.size())) {
    if (type == "mdat") return bytes;
  }
  return {};
}

TEST(UserData, ReadsWhatFfmpegWrites) {
  const UserData mov = userDataOf(fixture("user-data/classic.mov"));
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"\xa9"
       "ART",
       "Movie Artist"},
      {"\xa9nam", "Movie Title"},
      {"\xa9"
       "alb",
       "Movie Album"},
      {"\xa9"
       "day",
       "2021"},
      {"\xa9"
       "des",
       "Caf\u00e9 comment"},
      {"\xa9"
       "cmt",
       "Caf\u00e9 comment"},
      {"\xa9gen", "Rock"},
      {"\xa9"
       "cpy",
       "(c) Movie"},
      {"\xa9mak", "Canon"},
      {"\xa9mod", "EOS R5"},
      {"\xa9xyz", "+48.8577+002.2950/"},
      {"\xa9key", "one,two"}};
  ASSERT_EQ(mov.texts.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(mov.texts[i].code, expected[i].first);
    EXPECT_EQ(mov.texts[i].strings, (Strings{{expected[i].second, "und"}}));
  }
  EXPECT_TRUE(mov.assets.empty());

  const UserData gp = userDataOf(fixture("user-data/assets.3gp"));
  std::vector<std::string> codes;
  for (const Asset& a : gp.assets) codes.push_back(a.code + "=" + a.text + "/" + a.language);
  EXPECT_EQ(codes, (std::vector<std::string>{"perf=Asset Performer/eng", "titl=Asset Title/eng",
                                             "auth=Asset Author/eng", "gnre=Pop/eng",
                                             "dscp=Asset Description/eng", "albm=Asset Album/eng",
                                             "cprt=(c) Asset/eng", "yrrc=/und"}));
  EXPECT_EQ(assetsOf(gp, "albm")[0].track, std::optional<uint8_t>(3));
  EXPECT_EQ(assetsOf(gp, "yrrc")[0].year, 2021);
}

// What no tool writes: Mac OS Roman under a Macintosh language code, two languages in
// one box, UTF-16 assets, keywords, a place, a rating, a classification, a track's udta;
// boxes of other forms are listed by code and left alone.
TEST(UserData, ReadsEveryFormAndLeavesOthers) {
  const UserData data = userDataOf(fixture("user-data/crafted.3gp"));
  EXPECT_EQ(textsOf(data, "\xa9nam"), (Strings{{"Caf\u00e9", "eng"}}));
  EXPECT_EQ(textsOf(data,
                    "\xa9"
                    "cmt"),
            (Strings{{"English", "eng"}, {"Fran\u00e7ais", "fra"}}));
  const auto titles = assetsOf(data, "titl");
  ASSERT_EQ(titles.size(), 2u);
  EXPECT_EQ(titles[1].text, "Titre \u00e9");
  EXPECT_EQ(titles[1].language, "fra");
  EXPECT_EQ(assetsOf(data, "albm")[0].track, std::nullopt);
  EXPECT_EQ(assetsOf(data, "kywd")[0].keywords, (std::vector<std::string>{"one", "two"}));
  const Asset place = assetsOf(data, "loci")[0];
  EXPECT_EQ(place.text, "Paris");
  EXPECT_NEAR(place.place.latitude, 48.8577, 1e-4);
  EXPECT_NEAR(place.place.longitude, 2.295, 1e-4);
  EXPECT_NEAR(place.place.altitude, 35, 1e-4);
  EXPECT_EQ(place.place.body, "earth");
  EXPECT_EQ(place.place.notes, "Tower");
  const Asset rating = assetsOf(data, "rtng")[0];
  EXPECT_EQ(rating.entity + "|" + rating.criteria + "|" + rating.text,
            "BBFC|PG  |Parental guidance");
  const Asset cls = assetsOf(data, "clsf")[0];
  EXPECT_EQ(cls.entity + "|" + std::to_string(cls.table) + "|" + cls.text, "ABCD|7|Class seven");
  EXPECT_EQ(data.others, (std::vector<std::string>{"\xa9too", "XYZW"}));

  TagFile file = openFile(fixture("user-data/crafted.3gp"), OpenMode::Read);
  const auto tracks = file.trackUserData();
  ASSERT_TRUE(tracks.ok());
  ASSERT_EQ(tracks.value->size(), 1u);
  EXPECT_EQ((*tracks.value)[0].track, 1u);
  EXPECT_EQ(assetsOf((*tracks.value)[0].data, "titl")[0].text, "Track Title");
  EXPECT_EQ(file.userData(7).reason, MP4_REASON_INVALID_ARGUMENT) << "no track 7";
}

// Sets and removals of both kinds in one save: they read back, every box they did not
// name keeps its bytes in its place, and the media stays.
TEST(UserData, SetsAndRemovalsKeepEverythingElse) {
  ScratchDir dir;
  const auto path = dir.copy("user-data/crafted.3gp", "crafted.3gp");
  const Bytes before = readBytes(path);
  {
    TagFile file = openFile(path);
    ASSERT_TRUE(file.setUserDataText("\xc2\xa9nam", {{"New \u00fc", "deu"}, {"Neu", "eng"}}));
    Asset album{.code = "albm", .language = "eng", .text = "Album", .track = 9};
    ASSERT_TRUE(file.setAssets("albm", {album}));
    ASSERT_TRUE(file.setAssets("kywd", {}));
    Asset year;
    year.year = 1999;
    ASSERT_TRUE(file.setAssets("yrrc", {year}));
    // What the save will write reads back before it.
    EXPECT_EQ(textsOf(*file.userData().value, "\xa9nam").size(), 2u);
    ASSERT_TRUE(file.save());
  }
  const UserData after = userDataOf(path);
  EXPECT_EQ(textsOf(after, "\xa9nam"), (Strings{{"New \u00fc", "deu"}, {"Neu", "eng"}}));
  EXPECT_EQ(assetsOf(after, "albm")[0].track, std::optional<uint8_t>(9));
  EXPECT_TRUE(assetsOf(after, "kywd").empty());
  EXPECT_EQ(assetsOf(after, "yrrc")[0].year, 1999);

  const Bytes now = readBytes(path);
  EXPECT_EQ(mdatOf(now), mdatOf(before));
  auto old = movieUdta(before);
  auto kept = movieUdta(now);
  std::vector<std::string> oldOrder, newOrder;
  for (auto& [type, bytes] : old) {
    if (type == "\xa9nam" || type == "albm" || type == "kywd" || type == "yrrc") continue;
    oldOrder.push_back(type);
    bool found = false;
    for (auto& [t, b] : kept) found = found || (t == type && b == bytes);
    EXPECT_TRUE(found) << type << " keeps its bytes";
  }
  for (auto& [type, bytes] : kept) {
    if (type != "\xa9nam" && type != "albm" && type != "yrrc") newOrder.push_back(type);
  }
  EXPECT_EQ(newOrder, oldOrder);
  EXPECT_EQ(kept.size(), old.size() - 1) << "kywd went, the others stand where they stood";
}

TEST(UserData, ValuesTheFileHoldsChangeNothing) {
  ScratchDir dir;
  const auto path = dir.copy("user-data/crafted.3gp", "crafted.3gp");
  const Bytes before = readBytes(path);
  {
    TagFile file = openFile(path);
    const UserData data = *file.userData().value;
    // As read, and a change taken back, including a Mac OS Roman string whose bytes a
    // rewrite would change.
    ASSERT_TRUE(file.setUserDataText("\xa9nam", textsOf(data, "\xa9nam")));
    ASSERT_TRUE(file.setAssets("loci", assetsOf(data, "loci")));
    ASSERT_TRUE(
        file.setUserDataText("\xa9"
                             "cmt",
                             {{"Other", "eng"}}));
    ASSERT_TRUE(
        file.setUserDataText("\xa9"
                             "cmt",
                             textsOf(data,
                                     "\xa9"
                                     "cmt")));
    ASSERT_TRUE(file.setAssets("rtng", assetsOf(data, "rtng")));
    ASSERT_TRUE(file.save());
  }
  EXPECT_EQ(readBytes(path), before);
}

// A QuickTime text box of one English string.
Bytes textBox(const std::string& code, const std::string& text) {
  Bytes payload;
  boxes::be16(payload, uint16_t(text.size()));
  boxes::be16(payload, 0x15c7);
  boxes::add(payload, boxes::str(text));
  return boxes::box(code, payload);
}

// A moov with two udta boxes (a tool that added its own): both are read, in order, by
// an edit handle and a read handle alike, and a set writes a code where it lies.
TEST(UserData, SeveralUdtaBoxesReadAndEditedWhereTheyLie) {
  const std::string nam = "\xa9nam",
                    enc =
                        "\xa9"
                        "enc",
                    cmt =
                        "\xa9"
                        "cmt";
  const Bytes firstUdta = boxes::udta({textBox(enc, "tool"), textBox(nam, "First")});
  const Bytes other = boxes::box("XYZW", Bytes{1, 2});
  const Bytes secondUdta = boxes::udta({textBox(nam, "Second"), other, textBox(cmt, "Note")});
  ScratchDir dir;
  const auto path = dir.path() / "two-udta.mov";
  boxes::writeFile(path.string(),
                   boxes::cat({boxes::ftyp(), boxes::moov({boxes::mvhd(), firstUdta, secondUdta}),
                               boxes::mdat(16)}));
  for (OpenMode mode : {OpenMode::Read, OpenMode::Edit}) {
    const UserData data = *openFile(path, mode).userData().value;
    EXPECT_EQ(textsOf(data, nam), (Strings{{"First", "eng"}, {"Second", "eng"}}));
    EXPECT_EQ(textsOf(data, cmt), (Strings{{"Note", "eng"}}));
    EXPECT_EQ(data.others, (std::vector<std::string>{"XYZW"}));
  }
  {
    TagFile file = openFile(path);
    // The title where its first box lies, its box in the other udta gone (no reader
    // sees the old one); the comment in the second udta, where it is; a new code at
    // the end of the first.
    ASSERT_TRUE(file.setUserDataText(nam, {{"New", "eng"}}));
    ASSERT_TRUE(file.setUserDataText(cmt, {{"Changed", "eng"}}));
    ASSERT_TRUE(
        file.setUserDataText("\xa9"
                             "day",
                             {{"2024", "eng"}}));
    EXPECT_EQ(textsOf(*file.userData().value, nam), (Strings{{"New", "eng"}}));
    ASSERT_TRUE(file.save());
  }
  const UserData after = userDataOf(path);
  EXPECT_EQ(textsOf(after, nam), (Strings{{"New", "eng"}}));
  EXPECT_EQ(textsOf(after, cmt), (Strings{{"Changed", "eng"}}));
  const Bytes now = readBytes(path);
  std::vector<Bytes> udtas;
  for (auto& [type, moov] : children(now, 0, now.size())) {
    if (type != "moov") continue;
    for (auto& [t, bytes] : children(moov, 8, moov.size())) {
      if (t == "udta") udtas.push_back(bytes);
    }
  }
  ASSERT_EQ(udtas.size(), 2u);
  EXPECT_EQ(udtas[0], boxes::udta({textBox(enc, "tool"), textBox(nam, "New"),
                                   textBox("\xa9"
                                           "day",
                                           "2024")}));
  EXPECT_EQ(udtas[1], boxes::udta({other, textBox(cmt, "Changed")}));
}

// A track's udta is made when it has none, and so is the movie's; a read handle reads
// the track's from the moov it loads.
TEST(UserData, MakesTheUdtaItNeeds) {
  ScratchDir dir;
  const auto path = dir.copy("no-metadata.mp4");
  {
    TagFile file = openFile(path);
    ASSERT_TRUE(file.setUserDataText("\xa9nam", {{"Movie", "eng"}}));
    const auto tracks = file.properties();
    ASSERT_TRUE(tracks.ok());
    const uint32_t id = tracks.value->tracks.at(0).id;
    ASSERT_TRUE(
        file.setAssets("titl", {Asset{.code = "", .language = "fra", .text = "Piste"}}, id));
    ASSERT_TRUE(file.save());
  }
  EXPECT_EQ(textsOf(userDataOf(path), "\xa9nam"), (Strings{{"Movie", "eng"}}));
  TagFile file = openFile(path, OpenMode::Read);
  const auto tracks = file.trackUserData();
  ASSERT_TRUE(tracks.ok());
  ASSERT_EQ(tracks.value->size(), 1u);
  EXPECT_EQ(assetsOf((*tracks.value)[0].data, "titl")[0].text, "Piste");
}

// Many new text boxes on one handle, one of them taken back and one changed again: they
// go in the order first set, each with its last value, a track's apart from the movie's.
TEST(UserData, ManyNewBoxesOnOneHandleInTheOrderSet) {
  const auto code = [](int i) {
    return std::string("\xa9") + char('a' + i / 100) + char('0' + i / 10 % 10) + char('0' + i % 10);
  };
  constexpr int kCount = 300;
  ScratchDir dir;
  const auto path = dir.copy("no-metadata.mp4");
  uint32_t track = 0;
  {
    TagFile file = openFile(path);
    const auto tracks = file.properties();
    ASSERT_TRUE(tracks.ok());
    track = tracks.value->tracks.at(0).id;
    for (int i = 0; i < kCount; ++i) {
      ASSERT_TRUE(file.setUserDataText(code(i), {{"v" + std::to_string(i), "eng"}}));
    }
    ASSERT_TRUE(file.setUserDataText(code(7), {{"track", "eng"}}, track));
    ASSERT_TRUE(file.setUserDataText(code(100), {}));  // as the file has it: none
    ASSERT_TRUE(file.setUserDataText(code(200), {{"again", "eng"}}));
    ASSERT_TRUE(file.setUserDataText(code(kCount), {{"last", "eng"}}));
    ASSERT_TRUE(file.save());
  }
  std::vector<std::string> expected, types;
  for (int i = 0; i <= kCount; ++i) {
    if (i != 100) expected.push_back(code(i));
  }
  for (auto& [type, bytes] : movieUdta(readBytes(path))) types.push_back(type);
  EXPECT_EQ(types, expected);
  const UserData movie = userDataOf(path);
  EXPECT_EQ(textsOf(movie, code(7)), (Strings{{"v7", "eng"}}));
  EXPECT_EQ(textsOf(movie, code(200)), (Strings{{"again", "eng"}}));
  EXPECT_EQ(textsOf(movie, code(kCount)), (Strings{{"last", "eng"}}));
  EXPECT_EQ(textsOf(userDataOf(path, track), code(7)), (Strings{{"track", "eng"}}));
}

TEST(UserData, RefusesWhatCannotBeWritten) {
  ScratchDir dir;
  const auto path = dir.copy("user-data/classic.mov", "classic.mov");
  const Bytes before = readBytes(path);
  TagFile file = openFile(path);
  struct Case {
    const char* what;
    Status status;
  };
  Asset place{.code = "loci", .text = "Nowhere"};
  place.place.latitude = 91;
  Asset rating{.code = "rtng", .text = "x"};
  rating.entity = "BBF";
  rating.criteria = "PG  ";
  Asset badKeyword{.code = "kywd"};
  badKeyword.keywords = {std::string(255, 'k')};
  const Case cases[] = {
      {"a code without ©", file.setUserDataText("name", {{"x", "eng"}})},
      {"an asset code for text", file.setUserDataText("titl", {{"x", "eng"}})},
      {"a language not ISO", file.setUserDataText("\xa9nam", {{"x", "EN"}})},
      {"a NUL", file.setUserDataText("\xa9nam", {{std::string("a\0b", 3), "eng"}})},
      {"not UTF-8", file.setUserDataText("\xa9nam", {{"\xff", "eng"}})},
      {"too long", file.setUserDataText("\xa9nam", {{std::string(65536, 'x'), "eng"}})},
      {"no such track", file.setUserDataText("\xa9nam", {{"x", "eng"}}, 99)},
      {"not an asset", file.setAssets("\xa9nam", {})},
      {"another code", file.setAssets("titl", {Asset{.code = "perf"}})},
      {"latitude past 90", file.setAssets("loci", {place})},
      {"entity of three", file.setAssets("rtng", {rating})},
      {"keyword too long", file.setAssets("kywd", {badKeyword})},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.status.reason, MP4_REASON_INVALID_ARGUMENT) << c.what;
    if (std::string(c.what) != "no such track") {
      EXPECT_FALSE(c.status.detail.empty()) << c.what;
    }
  }
  // A refused code is told which codes there are.
  EXPECT_NE(
      cases[7].status.detail.find("(titl auth perf gnre dscp cprt albm yrrc kywd loci rtng clsf)"),
      std::string::npos)
      << cases[7].status.detail;
  ASSERT_TRUE(file.save());
  EXPECT_EQ(readBytes(path), before);

  TagFile reading = openFile(path, OpenMode::Read);
  EXPECT_EQ(reading.setUserDataText("\xa9nam", {{"x", "eng"}}).reason, MP4_REASON_INVALID_ARGUMENT);
}

}  // namespace
}  // namespace quorvane::testing
