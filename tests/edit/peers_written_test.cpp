// Files that mutagen, AtomicParsley and exiftool wrote (scripts/make-edit-fixtures.sh)
// read back with their values.
#include <gtest/gtest.h>

#include <variant>

#include "edit/edit_files.h"

namespace quorvane::testing {
namespace {

using Texts = std::vector<std::string>;
using Value = std::variant<Texts, int64_t, bool, NumberPair>;

// One expected reading, where the type held by value also chooses the TagFile reader that
// expectValues calls. For example, int64_t{128} under "tempo" is compared with integer("tempo"),
// while true under "compilation" is compared with boolean("compilation"). A table entry must
// therefore use the type the API reads that key as, not merely an equal number.
struct Expected {
  const char* key;
  Value value;
};

void expectValues(const TagFile& f, const std::vector<Expected>& table) {
  for (const Expected& e : table) {
    SCOPED_TRACE(e.key);
    // get_if gives null for any type but the one held, so exactly one branch runs for each entry.
    // An empty Texts is still a check: it demands that the key has no texts.
    if (auto* texts = std::get_if<Texts>(&e.value)) {
      EXPECT_EQ(f.texts(e.key), *texts);
    } else if (auto* number = std::get_if<int64_t>(&e.value)) {
      EXPECT_EQ(f.integer(e.key), *number);
    } else if (auto* flag = std::get_if<bool>(&e.value)) {
      EXPECT_EQ(f.boolean(e.key), *flag);
    } else {
      // The last branch takes whatever is left. If Value gains another type without a branch
      // above, std::get throws here instead of letting the entry pass.
      EXPECT_EQ(f.pair(e.key), std::get<NumberPair>(e.value));
    }
  }
}

// The covers in the peers' files are compared with these images byte for byte, so the fixtures and
// the two image files have to be regenerated together.
const Bytes kPng = readBytes(fixture("cover.png"));
const Bytes kJpeg = readBytes(fixture("cover.jpg"));
Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST(EditPeersWritten, Mutagen) {
  const TagFile f = openFile(fixture("edit-mutagen.m4a"), OpenMode::Read);
  // Lists are compared in order, so "Artist One" must come before "Artist Two". The contentID is
  // larger than 32 bits can hold and shows that the full width is read.
  expectValues(f, {
                      {"name", Texts{"Mutagen Title"}},
                      {"artist", Texts{"Artist One", "Artist Two"}},
                      {"genre", Texts{"Rock", "Pop"}},
                      {"work", Texts{"The Work"}},
                      {"movementName", Texts{"The Movement"}},
                      {"movementNumber", int64_t{2}},
                      {"movementCount", int64_t{4}},
                      {"showMovement", int64_t{1}},
                      {"tempo", int64_t{128}},
                      {"track", NumberPair{3, 12}},
                      {"disc", NumberPair{1, 2}},
                      {"compilation", true},
                      {"gapless", false},
                      {"contentID", int64_t{6769556940}},
                      {"itunesCountry", int64_t{143441}},
                      {"sortArtist", Texts{"Sort Artist"}},
                      {"podcastUrl", Texts{"http://example.com/feed"}},
                      {"podcastGuid", Texts{"guid-1234"}},
                  });
  EXPECT_EQ(f.covers(), (std::vector<Cover>{{CoverFormat::Jpeg, kJpeg}, {CoverFormat::Png, kPng}}));
  EXPECT_EQ(f.freeformTexts("com.apple.iTunes", "MusicBrainz Track Id"), Texts{"0a1b2c3d-track"});
  EXPECT_EQ(f.freeformTexts("com.apple.iTunes", "replaygain_track_gain"), Texts{"-6.50 dB"});
  // Two values under a single mean and name come back as two texts in their stored order.
  EXPECT_EQ(f.freeformTexts("com.apple.iTunes", "MOOD"), (Texts{"calm", "warm"}));
  // This value is not text, so it is checked as raw data: type 0, locale 0 and the three bytes 0,
  // 1, 2.
  EXPECT_EQ(f.freeform("org.example", "BINARY"), (std::vector<ItemData>{{0, 0, {0, 1, 2}}}));
}

TEST(EditPeersWritten, AtomicParsley) {
  const TagFile f = openFile(fixture("edit-atomicparsley.m4a"), OpenMode::Read);
  // The genre is stored only as an id here. It is read as the integer genreType, and genre stays
  // empty because the id is not turned into a text.
  expectValues(f, {
                      {"name", Texts{"AP Title"}},
                      {"artist", Texts{"AP Artist"}},
                      {"genreType", int64_t{9}},  // "Jazz" as an ID3v1 genre id
                      {"genre", Texts{}},
                      {"track", NumberPair{3, 12}},
                      {"disc", NumberPair{1, 2}},
                      {"tempo", int64_t{128}},
                      {"compilation", true},
                      {"gapless", true},
                      {"podcastUrl", Texts{"http://example.com/feed"}},  // type 0
                      {"podcastGuid", Texts{"guid-1234"}},
                      {"sortArtist", Texts{"Sort Artist"}},
                      {"contentID", int64_t{123456789}},
                  });
  // The podcastUrl above was read as text although its atom carries type 0. This line pins that
  // type, so the case keeps testing an untyped text if the fixture is made again.
  EXPECT_EQ(f.data("purl").at(0).typeCode, 0u);
  EXPECT_EQ(f.covers(), (std::vector<Cover>{{CoverFormat::Jpeg, kJpeg}, {CoverFormat::Png, kPng}}));
  EXPECT_EQ(f.freeformTexts("org.example", "MOOD"), Texts{"calm"});
}

TEST(EditPeersWritten, Exiftool) {
  const TagFile f = openFile(fixture("edit-exiftool.m4a"), OpenMode::Read);
  expectValues(f, {
                      {"name", Texts{"Exif Title"}},
                      {"artist", Texts{"Exif Artist"}},
                      {"genre", Texts{"Exif Genre"}},
                      {"work", Texts{"The Work"}},
                      {"movementName", Texts{"The Movement"}},
                      {"movementNumber", int64_t{2}},
                      {"movementCount", int64_t{4}},
                      {"showMovement", int64_t{1}},
                      {"tempo", int64_t{128}},
                      {"track", NumberPair{3, 12}},
                      {"disc", NumberPair{1, 2}},
                      {"compilation", true},
                      {"podcastUrl", Texts{"http://example.com/feed"}},
                  });
  // With a single picture, covers() is still a list, here of one element.
  EXPECT_EQ(f.covers(), (std::vector<Cover>{{CoverFormat::Jpeg, kJpeg}}));
  // An item the catalogue has no row for is listed and readable as data.
  const auto narrator = f.data("\xc2\xa9nrt");
  ASSERT_EQ(narrator.size(), 1u);
  // Comparing bytes leaves text decoding out of the check, as data() hands back the value as
  // stored.
  EXPECT_EQ(narrator[0].value, bytesOf("The Narrator"));
}

}  // namespace
}  // namespace quorvane::testing
