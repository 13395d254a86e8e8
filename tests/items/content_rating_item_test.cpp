// The content-rating item "iTunEXTC" in files.
#include <gtest/gtest.h>

#include <string>

#include "items/freeform_file.h"
#include "quorvane/items.h"
#include "quorvane/metadata.h"

namespace quorvane {
namespace {

using namespace quorvane::testing;

// Checks how the content rating travels between a file's freeform items and the two forms callers
// see, an ItemDictionary and the MP4Metadata record. Cases that change a file work on a copy in a
// scratch directory, often with hand-made items appended first. The library calls run inside a
// callback on a handle that read or modify opens and closes around it. Results are then checked by
// opening the file again, because modify commits only when it closes its handle.
const char* const kExtc = "iTunEXTC";

// The handle is valid only inside the callback, so the result leaves through a captured local. If
// the file can't be opened, read records a fatal failure and returns without running the callback,
// and the dictionary stays empty.
ItemDictionary readExtc(const std::filesystem::path& path) {
  ItemDictionary dictionary;
  read(path, [&](MP4FileHandle handle) { dictionary = MP4ItmfReadItunEXTC(handle); });
  return dictionary;
}

// The result speaks for the library call alone; modify checks the commit with its own assertion.
// It stays false when the file can't be opened.
bool writeExtc(const std::filesystem::path& path, const ItemDictionary* dictionary) {
  bool result = false;
  modify(path, [&](MP4FileHandle handle) { result = MP4ItmfWriteItunEXTC(handle, dictionary); });
  return result;
}

std::string labelOf(const ItemDictionary& dictionary) {
  auto found = dictionary.find(MP4ItmfContentRatingKey);
  if (found == dictionary.end()) return "<none>";
  return std::get<std::string>(found->second);
}

TEST(ContentRatingItem, KeyConstantsHoldTheirTexts) {
  EXPECT_STREQ(MP4ItmfContentRatingKey, "contentRating");
  EXPECT_STREQ(MP4ItmfCastKey, "cast");
  EXPECT_STREQ(MP4ItmfStudioKey, "studio");
  EXPECT_STREQ(MP4ItmfDirectorsKey, "directors");
  EXPECT_STREQ(MP4ItmfProducersKey, "producers");
  EXPECT_STREQ(MP4ItmfScreenwritersKey, "screenwriters");
  EXPECT_STREQ(MP4ItmfAssetInfoKey, "asset-info");
  EXPECT_STREQ(MP4ItmfScreenFormatKey, "screen-format");
}

TEST(ContentRatingItem, NoItemGivesAnEmptyDictionaryAndClearsTheField) {
  ScratchDir dir;
  std::filesystem::path path = dir.copy("audio.m4a");
  EXPECT_TRUE(readExtc(path).empty());
  auto record = MP4Metadata::init();
  // An old value is set first, so a null afterwards proves that the read cleared the field.
  record->setContentRating(makeText("old"));
  read(path, [&](MP4FileHandle handle) { record->readItmfEXTCOfHandle(handle); });
  EXPECT_EQ(record->contentRating(), nullptr);
}

TEST(ContentRatingItem, FirstValidUtf8ElementWins) {
  // The fixture's first item is not valid UTF-8, its second is.
  EXPECT_EQ(labelOf(readExtc(fixture("extc-two.m4v"))), "mpaa|PG-13|300|");

  ScratchDir dir;
  // Three valid texts compete here, two inside the first item and one in a second item. The first
  // in file order wins, so neither a later element nor a later item replaces it.
  std::filesystem::path two = withItems(
      dir, "audio.m4a", kExtc,
      {{{MP4_ITMF_BT_UTF8, bytesOf("mpaa|R|400|")}, {MP4_ITMF_BT_UTF8, bytesOf("second")}},
       {{MP4_ITMF_BT_UTF8, bytesOf("mpaa|G|100|")}}});
  EXPECT_EQ(labelOf(readExtc(two)), "mpaa|R|400|");
}

TEST(ContentRatingItem, InvalidBytesInsideOneItemAreSkippedTooAndTypeIsNotLookedAt) {
  ScratchDir dir;
  // 0xc3 opens a two-byte UTF-8 sequence, but 0x28 is no continuation byte, so the first element
  // is invalid. The second is declared implicit, not UTF-8, and still supplies "ok".
  std::filesystem::path path =
      withItems(dir, "audio.m4a", kExtc,
                {{{MP4_ITMF_BT_UTF8, Bytes{0xc3, 0x28}}, {MP4_ITMF_BT_IMPLICIT, bytesOf("ok")}}});
  EXPECT_EQ(labelOf(readExtc(path)), "ok");
}

// Zero bytes are valid UTF-8, so the empty element wins over the later "x". The record then holds
// an empty text, which differs from null, the sign of no rating.
TEST(ContentRatingItem, AnEmptyFirstElementGivesTheEmptyText) {
  ScratchDir dir;
  std::filesystem::path path = withItems(
      dir, "audio.m4a", kExtc, {{{MP4_ITMF_BT_UTF8, Bytes{}}}, {{MP4_ITMF_BT_UTF8, bytesOf("x")}}});
  EXPECT_EQ(labelOf(readExtc(path)), "");
  auto record = MP4Metadata::init();
  read(path, [&](MP4FileHandle handle) { record->readItmfEXTCOfHandle(handle); });
  ASSERT_NE(record->contentRating(), nullptr);
  EXPECT_EQ(*record->contentRating(), "");
}

TEST(ContentRatingItem, WritingReplacesEveryItemWithOne) {
  ScratchDir dir;
  std::filesystem::path path = withItems(dir, "audio.m4a", kExtc,
                                         {{{MP4_ITMF_BT_UTF8, bytesOf("a")}},
                                          {{MP4_ITMF_BT_UTF8, bytesOf("b")}},
                                          {{MP4_ITMF_BT_UTF8, bytesOf("c")}}});
  auto record = MP4Metadata::init();
  record->setContentRating(makeText("de|FSK 12|200|"));
  bool result = false;
  modify(path, [&](MP4FileHandle handle) { result = record->writeItmfEXTCOfHandle(handle); });
  EXPECT_TRUE(result);
  // The raw items are counted as well as read back: the reader stops at the first valid text and
  // would not show items left over behind it.
  auto items = iTunesItems(path, kExtc);
  ASSERT_EQ(items.size(), 1u);
  ASSERT_EQ(items[0].size(), 1u);
  EXPECT_EQ(items[0][0].typeCode, MP4_ITMF_BT_UTF8);
  EXPECT_EQ(items[0][0].value, bytesOf("de|FSK 12|200|"));
  EXPECT_EQ(labelOf(readExtc(path)), "de|FSK 12|200|");
}

TEST(ContentRatingItem, AbsentRatingOrNoDictionaryRemovesEveryItem) {
  ScratchDir dir;
  const std::vector<FreeformItem> two = {{{MP4_ITMF_BT_UTF8, bytesOf("a")}},
                                         {{MP4_ITMF_BT_UTF8, bytesOf("b")}}};
  std::filesystem::path byRecord = withItems(dir, "audio.m4a", kExtc, two);
  // A record straight from init has no rating, and writing it must take both items out.
  auto record = MP4Metadata::init();
  bool result = false;
  modify(byRecord, [&](MP4FileHandle handle) { result = record->writeItmfEXTCOfHandle(handle); });
  EXPECT_TRUE(result);
  EXPECT_TRUE(iTunesItems(byRecord, kExtc).empty());

  const ItemDictionary empty;
  // The cast gives both entries of the braced list one type, without which the loop could not
  // deduce it. Null and an empty dictionary must behave alike.
  for (const ItemDictionary* dictionary : {static_cast<const ItemDictionary*>(nullptr), &empty}) {
    // The items are crafted anew in each pass because the write under test removes them.
    std::filesystem::path path = withItems(dir, "audio.m4a", kExtc, two);
    EXPECT_TRUE(writeExtc(path, dictionary));
    EXPECT_TRUE(iTunesItems(path, kExtc).empty());
  }
}

// Only an empty or null dictionary means removal. One that holds any entry leads to an item, even
// when it has no usable rating.
TEST(ContentRatingItem, ValuesWithoutTextStillAddAnItemWithoutBytes) {
  // The empty text, a dictionary with other keys only, and a label that is not
  // text all give one element of no value bytes.
  const std::vector<ItemDictionary> dictionaries = {
      {{MP4ItmfContentRatingKey, std::string()}},
      {{MP4ItmfStudioKey, std::string("Studio")}},
      {{MP4ItmfContentRatingKey, std::vector<std::string>{"not", "text"}}},
  };
  ScratchDir dir;
  for (const ItemDictionary& dictionary : dictionaries) {
    std::filesystem::path path = dir.copy("audio.m4a", "empty.m4a");
    EXPECT_TRUE(writeExtc(path, &dictionary));
    auto items = iTunesItems(path, kExtc);
    ASSERT_EQ(items.size(), 1u);
    ASSERT_EQ(items[0].size(), 1u);
    EXPECT_TRUE(items[0][0].value.empty());
  }
  // The loop leaves the type code unchecked; this last write pins it to UTF-8 for the empty text.
  std::filesystem::path path = dir.copy("audio.m4a", "empty.m4a");
  const ItemDictionary emptyText = {{MP4ItmfContentRatingKey, std::string()}};
  EXPECT_TRUE(writeExtc(path, &emptyText));
  EXPECT_EQ(iTunesItems(path, kExtc).at(0).at(0).typeCode, MP4_ITMF_BT_UTF8);
}

TEST(ContentRatingItem, TextIsStoredUpToItsFirstNul) {
  ScratchDir dir;
  std::filesystem::path path = dir.copy("audio.m4a");
  // The explicit length of 12 carries the NUL and the five characters after it into the string;
  // without it the constructor itself would stop at the NUL. Six bytes, "mpaa|R", are expected in
  // the file.
  const ItemDictionary dictionary = {{MP4ItmfContentRatingKey, std::string("mpaa|R\0|400|", 12)}};
  EXPECT_TRUE(writeExtc(path, &dictionary));
  EXPECT_EQ(iTunesItems(path, kExtc).at(0).at(0).value, bytesOf("mpaa|R"));
}

// A label read and written back unchanged leaves the items as they are, in
// whatever form they hold it.
TEST(ContentRatingItem, ALabelWrittenBackUnchangedKeepsTheItems) {
  const Bytes utf16 = {0xfe, 0xff, 0, 'm', 0, 'p', 0, 'a', 0, 'a', 0, '|', 0, 'R', 0, '|'};
  // Skips the two bytes of the mark, 0xfe 0xff, and keeps the same big-endian text.
  const Bytes utf16NoMark(utf16.begin() + 2, utf16.end());
  const struct {
    const char* what;
    std::vector<FreeformItem> items;
  } cases[] = {
      {"type 0, trailing NUL",
       {{{MP4_ITMF_BT_IMPLICIT, bytesOf(std::string("mpaa|R|400|\0", 12))}}}},
      {"UTF-16 with a byte-order mark", {{{MP4_ITMF_BT_UTF16, utf16}}}},
      {"UTF-16 without one", {{{MP4_ITMF_BT_UTF16, utf16NoMark}}}},
      {"three items",
       {{{MP4_ITMF_BT_UTF8, bytesOf("a")}},
        {{MP4_ITMF_BT_UTF8, bytesOf("b")}},
        {{MP4_ITMF_BT_UTF8, bytesOf("c")}}}},
      {"invalid, then valid",
       {{{MP4_ITMF_BT_UTF8, {'m', 0xff, '|'}}, {MP4_ITMF_BT_UTF8, bytesOf("b")}}}},
  };
  ScratchDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::path path = withItems(dir, "audio.m4a", kExtc, c.items);
    // Taken after the items are crafted, so the comparison covers the whole file. A rewrite with
    // the same text but another type code or item count would fail it.
    const Bytes before = readBytes(path);
    auto record = MP4Metadata::init();
    read(path, [&](MP4FileHandle handle) { record->readItmfEXTCOfHandle(handle); });
    bool result = false;
    modify(path, [&](MP4FileHandle handle) { result = record->writeItmfEXTCOfHandle(handle); });
    EXPECT_TRUE(result);
    // The second write goes through the dictionary functions, on the file as the record's write
    // left it, so both ways of writing are covered.
    const ItemDictionary dictionary = readExtc(path);
    EXPECT_TRUE(writeExtc(path, &dictionary));
    EXPECT_EQ(readBytes(path), before);
  }
}

TEST(ContentRatingItem, OtherFreeformItemsAreLeftAlone) {
  ScratchDir dir;
  std::filesystem::path path = dir.copy("freeform.m4a");
  // The two neighbours test both halves of an item's identity: one has another mean, the other
  // shares the mean "com.apple.iTunes" and differs only in its name.
  auto before = itemsOf(path, "com.example", "custom");
  auto smpb = iTunesItems(path, "iTunSMPB");
  const ItemDictionary dictionary = {{MP4ItmfContentRatingKey, std::string("uk-movie|15|350|")}};
  EXPECT_TRUE(writeExtc(path, &dictionary));
  ASSERT_EQ(before.size(), 1u);
  EXPECT_EQ(itemsOf(path, "com.example", "custom").at(0).at(0).value, before[0][0].value);
  ASSERT_EQ(smpb.size(), 1u);
  EXPECT_EQ(iTunesItems(path, "iTunSMPB").at(0).at(0).value, smpb[0][0].value);
  EXPECT_EQ(labelOf(readExtc(path)), "uk-movie|15|350|");
}

}  // namespace
}  // namespace quorvane

namespace quorvane {
namespace {

using namespace quorvane::testing;

// A handle open for reading only cannot take the new item: the writers say so.
TEST(FreeformItemWriters, AnAddThatFailsIsReported) {
  auto record = MP4Metadata::init();
  record->setContentRating(makeText("mpaa|R|400|"));
  // The studio gives the movie-info writer something to add; without any credit its failure could
  // not be provoked this way.
  record->setStudio(makeText("Studio"));
  const ItemDictionary empty;
  read(fixture("extc-two.m4v"), [&](MP4FileHandle handle) {
    EXPECT_FALSE(record->writeItmfEXTCOfHandle(handle));
    EXPECT_FALSE(record->writeItmfMOVIOfHandle(handle));
    // An empty dictionary adds no item, so this call succeeds even on the read-only handle.
    EXPECT_TRUE(MP4ItmfWriteItunEXTC(handle, &empty)) << "nothing to add";
  });
}

}  // namespace
}  // namespace quorvane
