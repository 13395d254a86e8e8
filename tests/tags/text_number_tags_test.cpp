// The text and number tag functions, row by row, on in-memory tag records.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "quorvane/tags.h"

namespace quorvane {
namespace {

// Lets unique_ptr release the record on every way out of a test, a failed ASSERT included. The
// tests also reset a record early to show that values read from it live on.
struct TagsFree {
  void operator()(const MP4Tags* tags) const { MP4TagsFree(tags); }
};
using TagRecord = std::unique_ptr<const MP4Tags, TagsFree>;

// A failed allocation is recorded but not fatal here, since ASSERT can't be used in a function
// that returns a value.
TagRecord newTags() {
  TagRecord tags(MP4TagsAlloc());
  EXPECT_TRUE(tags);
  return tags;
}

// ---- text rows --------------------------------------------------------------

struct TextRow {
  const char* field;
  // The reader under test: a null Text stands for a null member, and an empty Text for an empty
  // string.
  Text (*read)(const MP4Tags*);
  // The writer under test: a null Text removes the tag.
  bool (*write)(const MP4Tags*, const Text&);
  // Lets a test look into the record directly, so that a writer is checked without relying on the
  // reader.
  const char* MP4Tags::*member;
  // The setter of libmp4v2 itself, so that a reader is checked without relying on the writer.
  bool (*set)(const MP4Tags*, const char*);
};

// Field is pasted into the names of the reader and the writer. The member and setter are given
// apart because they can differ from it: ShortDesc goes with description and
// MP4TagsSetDescription.
#define TEXT_ROW(Field, member, setter) \
  TextRow { #Field, MP4TagsRead##Field, MP4TagsWrite##Field, &MP4Tags::member, setter }

const std::vector<TextRow>& textRows() {
  // Built once and never changed, so a row keeps its address and the tests can tell rows apart by
  // comparing addresses.
  static const std::vector<TextRow> rows = {
      TEXT_ROW(Name, name, MP4TagsSetName),
      TEXT_ROW(Artist, artist, MP4TagsSetArtist),
      TEXT_ROW(AlbumArtist, albumArtist, MP4TagsSetAlbumArtist),
      TEXT_ROW(Album, album, MP4TagsSetAlbum),
      TEXT_ROW(Grouping, grouping, MP4TagsSetGrouping),
      TEXT_ROW(Composer, composer, MP4TagsSetComposer),
      TEXT_ROW(Comments, comments, MP4TagsSetComments),
      TEXT_ROW(Genre, genre, MP4TagsSetGenre),
      TEXT_ROW(ReleaseDate, releaseDate, MP4TagsSetReleaseDate),
      TEXT_ROW(TVShow, tvShow, MP4TagsSetTVShow),
      TEXT_ROW(TVNetwork, tvNetwork, MP4TagsSetTVNetwork),
      TEXT_ROW(TVEpisodeID, tvEpisodeID, MP4TagsSetTVEpisodeID),
      TEXT_ROW(ShortDesc, description, MP4TagsSetDescription),
      TEXT_ROW(LongDesc, longDescription, MP4TagsSetLongDescription),
      TEXT_ROW(Lyrics, lyrics, MP4TagsSetLyrics),
      TEXT_ROW(Copyright, copyright, MP4TagsSetCopyright),
      TEXT_ROW(EncodingTool, encodingTool, MP4TagsSetEncodingTool),
      TEXT_ROW(EncodedBy, encodedBy, MP4TagsSetEncodedBy),
      TEXT_ROW(PurchaseDate, purchaseDate, MP4TagsSetPurchaseDate),
      TEXT_ROW(Keywords, keywords, MP4TagsSetKeywords),
      TEXT_ROW(Category, category, MP4TagsSetCategory),
  };
  return rows;
}

TEST(TextTags, EveryRowReadsItsOwnMemberAndOnlyIt) {
  // A new row has to be counted here as well, so that one can't drop out of the table unnoticed.
  ASSERT_EQ(textRows().size(), 21u);
  for (const TextRow& row : textRows()) {
    SCOPED_TRACE(row.field);
    TagRecord tags = newTags();
    EXPECT_EQ(row.read(tags.get()), nullptr) << "a null member reads as absent";

    // The field name makes the value differ from row to row, and the non-ASCII characters show
    // that the bytes pass unchanged.
    const std::string value = std::string("Ünïcødé ") + row.field + " \xe2\x9c\x93";
    ASSERT_TRUE(row.set(tags.get(), value.c_str()));
    Text read = row.read(tags.get());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(*read, value);
    // Only one member is set, so a reader wired to the wrong member shows up here as a value where
    // none should be.
    for (const TextRow& other : textRows()) {
      if (&other != &row) {
        EXPECT_EQ(other.read(tags.get()), nullptr) << other.field;
      }
    }

    tags.reset();  // the value outlives the tag record
    EXPECT_EQ(*read, value);
  }
}

TEST(TextTags, EmptyTextIsNotAbsent) {
  for (const TextRow& row : textRows()) {
    SCOPED_TRACE(row.field);
    TagRecord tags = newTags();
    ASSERT_TRUE(row.set(tags.get(), ""));
    Text read = row.read(tags.get());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(*read, "");

    // ... and written back it stays a tag.
    TagRecord again = newTags();
    EXPECT_TRUE(row.write(again.get(), read));
    // A null member would mean that the tag was removed, so the pointer is checked before the
    // empty string it leads to.
    ASSERT_NE(again.get()->*row.member, nullptr);
    EXPECT_STREQ(again.get()->*row.member, "");
  }
}

TEST(TextTags, WriterSetsAndRemovesTheMember) {
  for (const TextRow& row : textRows()) {
    SCOPED_TRACE(row.field);
    TagRecord tags = newTags();
    EXPECT_TRUE(row.write(tags.get(), makeText("première")));
    ASSERT_NE(tags.get()->*row.member, nullptr);
    EXPECT_STREQ(tags.get()->*row.member, "première");

    // The member holds a value at this point, so null has something to remove.
    EXPECT_TRUE(row.write(tags.get(), nullptr));
    EXPECT_EQ(tags.get()->*row.member, nullptr);
  }
}

TEST(TextTags, TextStopsAtItsFirstNul) {
  TagRecord tags = newTags();
  // The explicit length of 12 (6 + 1 + 5) keeps the NUL and what follows it; without it the string
  // would already end at "before" and the test would prove nothing.
  EXPECT_TRUE(MP4TagsWriteName(tags.get(), makeText(std::string("before\0after", 12))));
  EXPECT_STREQ(tags->name, "before");
}

// ---- number rows ------------------------------------------------------------

struct NumberRow {
  const char* field;
  NumberRef (*read)(const MP4Tags*);
  bool (*write)(const MP4Tags*, const NumberRef&);
  // The width of the member in bits. It has to agree with the T given to NUMBER_ROW, as maxOf()
  // and the expected values are derived from it.
  int bits;
  // The kind that a number read from this member must report.
  Number::Kind kind;
  // Sets the member through libmp4v2's setter, from the low `bits` of v.
  bool (*set)(const MP4Tags*, std::uint64_t v);
  // The member's value, or absent.
  std::optional<std::uint64_t> (*get)(const MP4Tags*);
};

// Gives setters that take pointers to integers of different widths one common signature, so that
// they fit in the table.
template <class T, auto Member, auto Setter>
bool setMember(const MP4Tags* tags, std::uint64_t v) {
  // Keeps the low bits only: 300 as an eight-bit value becomes 44.
  T bits = static_cast<T>(v);
  return Setter(tags, &bits);
}

// Widens the member to 64 bits. A null member gives nullopt, so an absent tag is not mistaken for
// a stored 0.
template <auto Member>
std::optional<std::uint64_t> getMember(const MP4Tags* tags) {
  if (!(tags->*Member)) return std::nullopt;
  return *(tags->*Member);
}

// Builds the reader and writer names from Field, and puts Number::Kind:: before the kind. The
// setter and getter are template instances, which convert to plain function pointers.
#define NUMBER_ROW(Field, member, T, bits, kind, setter)                                      \
  NumberRow {                                                                                 \
#Field, MP4TagsRead##Field, MP4TagsWrite##Field, bits, Number::Kind::kind, setMember < T, \
        &MP4Tags::member, setter>, getMember < &MP4Tags::member>                              \
  }

const std::vector<NumberRow>& numberRows() {
  static const std::vector<NumberRow> rows = {
      NUMBER_ROW(GenreType, genreType, std::uint16_t, 16, UnsignedShort, MP4TagsSetGenreType),
      NUMBER_ROW(TVSeason, tvSeason, std::uint32_t, 32, UnsignedInt, MP4TagsSetTVSeason),
      NUMBER_ROW(TVEpisode, tvEpisode, std::uint32_t, 32, UnsignedInt, MP4TagsSetTVEpisode),
      NUMBER_ROW(Podcast, podcast, std::uint8_t, 8, UnsignedChar, MP4TagsSetPodcast),
      NUMBER_ROW(HDVideo, hdVideo, std::uint8_t, 8, UnsignedChar, MP4TagsSetHDVideo),
      NUMBER_ROW(MediaType, mediaType, std::uint8_t, 8, UnsignedChar, MP4TagsSetMediaType),
      NUMBER_ROW(ContentRating, contentRating, std::uint8_t, 8, UnsignedChar,
                 MP4TagsSetContentRating),
      NUMBER_ROW(ContentID, contentID, std::uint32_t, 32, UnsignedInt, MP4TagsSetContentID),
      NUMBER_ROW(ArtistID, artistID, std::uint32_t, 32, UnsignedInt, MP4TagsSetArtistID),
      NUMBER_ROW(PlaylistID, playlistID, std::uint64_t, 64, UnsignedLongLong, MP4TagsSetPlaylistID),
      NUMBER_ROW(GenreID, genreID, std::uint32_t, 32, UnsignedInt, MP4TagsSetGenreID),
      NUMBER_ROW(ComposerID, composerID, std::uint32_t, 32, UnsignedInt, MP4TagsSetComposerID),
  };
  return rows;
}

std::uint64_t maxOf(int bits) {
  // Shifting a 64-bit value by 64 is undefined, so that width is handled apart. For 16 bits the
  // result is 65535.
  return bits == 64 ? std::numeric_limits<std::uint64_t>::max() : (1ull << bits) - 1;
}

TEST(NumberTags, EveryRowReadsItsOwnMemberAtItsWidth) {
  ASSERT_EQ(numberRows().size(), 12u);
  for (const NumberRow& row : numberRows()) {
    SCOPED_TRACE(row.field);
    TagRecord tags = newTags();
    EXPECT_EQ(row.read(tags.get()), nullptr) << "a null member reads as absent";

    // Zero must read as a present number. The largest value has its top bit set, so a reader that
    // took the member as signed would show a negative number.
    for (std::uint64_t value : {std::uint64_t{0}, std::uint64_t{7}, maxOf(row.bits)}) {
      ASSERT_TRUE(row.set(tags.get(), value));
      NumberRef read = row.read(tags.get());
      ASSERT_NE(read, nullptr);
      EXPECT_EQ(read->kind(), row.kind);
      EXPECT_FALSE(read->isNegative());
      EXPECT_EQ(read->unsignedLongLongValue(), value);
    }
    for (const NumberRow& other : numberRows()) {
      if (&other != &row) {
        EXPECT_EQ(other.read(tags.get()), nullptr) << other.field;
      }
    }
    NumberRef kept = row.read(tags.get());
    tags.reset();  // the value outlives the tag record
    // The loop above set the largest value last, so that is what the kept number must still hold.
    EXPECT_EQ(kept->unsignedLongLongValue(), maxOf(row.bits));
  }
}

TEST(NumberTags, WritersNarrowThroughIntValue) {
  // Every row but playlistID keeps the low bits of the value's low 32 bits;
  // playlistID keeps all 64.
  const std::vector<std::int64_t> values = {65537, -1, 256, 300, 4294967295ll, 5000000000ll, 0};
  for (const NumberRow& row : numberRows()) {
    SCOPED_TRACE(row.field);
    // Each value gets a fresh record, so that a writer that stored nothing can't pass on the value
    // before it.
    for (std::int64_t value : values) {
      SCOPED_TRACE(value);
      TagRecord tags = newTags();
      ASSERT_TRUE(row.write(tags.get(), Number::numberWithLongLong(value)));
      std::uint64_t bits = static_cast<std::uint64_t>(value);
      // Follows the two cuts, first to 32 bits and then to the width of the tag. 5000000000 leaves
      // 705032704 in 32 bits, 61952 in 16 and 0 in 8.
      std::uint64_t expected = row.bits == 64 ? bits : (bits & 0xffffffffull) & maxOf(row.bits);
      // Comparing with the optional also fails when the writer left the member null.
      EXPECT_EQ(row.get(tags.get()), expected);
    }
  }
}

TEST(NumberTags, TheNarrowingCasesOfTheTagWidths) {
  TagRecord tags = newTags();
  // 65537 is 65536 + 1, so 16 bits keep 1. In eight bits -1 becomes 255, 256 becomes 0 and 300
  // becomes 44.
  MP4TagsWriteGenreType(tags.get(), Number::numberWithLongLong(65537));
  MP4TagsWritePodcast(tags.get(), Number::numberWithLongLong(-1));
  MP4TagsWriteHDVideo(tags.get(), Number::numberWithLongLong(256));
  MP4TagsWriteMediaType(tags.get(), Number::numberWithLongLong(300));
  // The largest 32-bit value comes through with all its bits, although as a signed int it would be
  // -1.
  MP4TagsWriteTVSeason(tags.get(), Number::numberWithUnsignedInt(4294967295u));
  MP4TagsWritePlaylistID(tags.get(), Number::numberWithLongLong(5000000000ll));
  EXPECT_EQ(*tags->genreType, 1);
  EXPECT_EQ(*tags->podcast, 255);
  EXPECT_EQ(*tags->hdVideo, 0);
  EXPECT_EQ(*tags->mediaType, 44);
  EXPECT_EQ(*tags->tvSeason, 4294967295u);
  EXPECT_EQ(*tags->playlistID, 5000000000ull);
}

TEST(NumberTags, ValuesReadComeBackWithTheSameBits) {
  for (const NumberRow& row : numberRows()) {
    SCOPED_TRACE(row.field);
    TagRecord source = newTags();
    // With every bit of the width set, a bit lost in either the reader or the writer changes the
    // result.
    ASSERT_TRUE(row.set(source.get(), maxOf(row.bits)));
    NumberRef read = row.read(source.get());
    TagRecord target = newTags();
    ASSERT_TRUE(row.write(target.get(), read));
    EXPECT_EQ(row.get(target.get()), maxOf(row.bits));
  }
}

TEST(NumberTags, AbsentRemovesTheTagExceptTheMediaTypeWhichBecomesNine) {
  for (const NumberRow& row : numberRows()) {
    SCOPED_TRACE(row.field);
    TagRecord tags = newTags();
    // The tag starts out as 1, so neither a missing member nor the 9 of the media type can be left
    // over from the setup.
    ASSERT_TRUE(row.set(tags.get(), 1));
    EXPECT_TRUE(row.write(tags.get(), nullptr));
    // The row is recognised by its reader; the table has no field for this exception.
    if (row.read == MP4TagsReadMediaType) {
      EXPECT_EQ(row.get(tags.get()), 9u);
    } else {
      EXPECT_EQ(row.get(tags.get()), std::nullopt);
    }
  }
}

}  // namespace
}  // namespace quorvane

namespace quorvane {
namespace {

// The engine refuses a tag record it did not allocate: its setters return
// false, and so must every writer, absent values included.
TEST(TagWriters, ReturnTheSettersResult) {
  const MP4Tags foreign{};
  TagRecord tags = newTags();
  for (const TextRow& row : textRows()) {
    SCOPED_TRACE(row.field);
    EXPECT_EQ(row.write(&foreign, makeText("x")), row.set(&foreign, "x"));
    // The comparison above would also hold if both calls returned true, so the refusal is checked
    // by itself.
    EXPECT_FALSE(row.write(&foreign, makeText("x")));
    EXPECT_FALSE(row.write(&foreign, nullptr));
    // On a record of the engine's own, removing a tag that isn't there counts as success.
    EXPECT_TRUE(row.write(tags.get(), nullptr));
  }
  for (const NumberRow& row : numberRows()) {
    SCOPED_TRACE(row.field);
    EXPECT_EQ(row.write(&foreign, Number::numberWithUnsignedChar(1)), row.set(&foreign, 1));
    EXPECT_FALSE(row.write(&foreign, Number::numberWithUnsignedChar(1)));
    EXPECT_FALSE(row.write(&foreign, nullptr));
    EXPECT_TRUE(row.write(tags.get(), Number::numberWithUnsignedChar(1)));
  }
}

}  // namespace
}  // namespace quorvane
