// printAll: the exact entries it logs.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "quorvane/log.h"
#include "quorvane/metadata.h"

namespace quorvane {
namespace {

// Captures what printAll sends to the log and compares it entry by entry. SetUp installs a sink
// that appends to entries_, and TearDown puts back the sink that was there before. Between the
// two, a test sets fields, calls printAll and looks at entries_, where index 0 is the header and
// the fields follow in a fixed order, one entry each.
class RecordDump : public ::testing::Test {
 protected:
  void SetUp() override {
    // The entry arrives as a view, so it is stored as a string of its own that outlives the call.
    previous_ = setLogSink([this](std::string_view entry) { entries_.emplace_back(entry); });
  }
  // The sink captures this, so it must be replaced before the fixture is destroyed. GoogleTest
  // runs TearDown even after a failed ASSERT in the test body.
  void TearDown() override { setLogSink(previous_); }

  std::vector<std::string> entries_;

 private:
  LogSink previous_;
};

// After the tab, label and padding fill 15 columns: "name:" takes 5 and gets 10 spaces,
// "screenwriters:" takes 14 and gets one.
const std::vector<std::string> kFreshRecord = {
    "MP4Metadata :",           "\tname:          (null)", "\tartist:        (null)",
    "\talbumArtist:   (null)", "\talbum:         (null)", "\tgrouping:      (null)",
    "\tcomposer:      (null)", "\tcomments:      (null)", "\tgenre:         (null)",
    "\tgenreType:     (null)", "\treleaseDate:   (null)", "\ttvShow:        (null)",
    "\ttvNetwork:     (null)", "\ttvEpisodeID:   (null)", "\ttvSeason:      (null)",
    "\ttvEpisode:     (null)", "\tshortDesc:     (null)", "\tlongDesc:      (null)",
    "\tlyrics:        (null)", "\tartwork:       (null)", "\tcopyright:     (null)",
    "\tencodingTool:  (null)", "\tencodedBy:     (null)", "\tpurchaseDate:  (null)",
    "\tpodcast:       (null)", "\tkeywords:      (null)", "\tcategory:      (null)",
    "\thdVideo:       (null)", "\tmediaType:     (null)", "\trating:        (null)",
    "\tcontentID:     (null)", "\tartistID:      (null)", "\tplaylistID:    (null)",
    "\tgenreID:       (null)", "\tcomposerID:    (null)", "\tcontentRating: (null)",
    "\tstudio:        (null)", "\tcast:          (null)", "\tdirectors:     (null)",
    "\tscreenwriters: (null)", "\tproducers:     (null)",
};

TEST_F(RecordDump, FreshRecordGivesHeaderAndFortyAbsentEntries) {
  MP4Metadata::init()->printAll();
  EXPECT_EQ(entries_, kFreshRecord);
}

TEST_F(RecordDump, EveryKindIsShownOnItsOwnLine) {
  auto record = MP4Metadata::init();
  // Percent sequences must come out unchanged, which fails if a value is ever used as a format
  // string.
  record->setName(makeText("%@ %s %n"));
  record->setArtist(makeText("100% \"quoted\""));
  record->setAlbumArtist(makeText(""));
  record->setAlbum(makeText("caf\xC3\xA9"));
  record->setGenreType(Number::numberWithUnsignedChar(12));
  // Zero is a present value and prints as 0, not as (null).
  record->setTvSeason(Number::numberWithUnsignedInt(0));
  record->setTvEpisode(Number::numberWithLongLong(-3));
  // The largest unsigned 64-bit value; printed through a signed type it would show as -1.
  record->setContentID(Number::numberWithUnsignedLongLong(18446744073709551615ull));
  auto image = std::make_shared<Image>(ImageSize{1500, 1500});
  // The bitmap is 1x1 while the image is 1500x1500, so the expected entry shows that the image's
  // own size is printed.
  image->addRepresentation(BitmapRep::withPixels(1, 1, {0, 0, 0, 0}));
  record->setArtwork(image);
  record->setContentRating(makeText("us-tv|TV-MA|600|"));
  record->setCast(makeNameList({"Ann", "Bob Smith"}));
  record->setDirectors(makeNameList({}));
  // Inside lists, quotes and backslashes are escaped, whereas the artist text above keeps its
  // quotes bare.
  record->setScreenwriters(makeNameList({"say \"hi\"", "back\\slash", "%@"}));
  // A list holding one empty name prints as (""), distinct from the empty list's ().
  record->setProducers(makeNameList({""}));
  record->printAll();

  const std::vector<std::string> expected = {
      "MP4Metadata :",
      "\tname:          %@ %s %n",
      "\tartist:        100% \"quoted\"",
      "\talbumArtist:   ",
      "\talbum:         caf\xC3\xA9",
      "\tgrouping:      (null)",
      "\tcomposer:      (null)",
      "\tcomments:      (null)",
      "\tgenre:         (null)",
      "\tgenreType:     12",
      "\treleaseDate:   (null)",
      "\ttvShow:        (null)",
      "\ttvNetwork:     (null)",
      "\ttvEpisodeID:   (null)",
      "\ttvSeason:      0",
      "\ttvEpisode:     -3",
      "\tshortDesc:     (null)",
      "\tlongDesc:      (null)",
      "\tlyrics:        (null)",
      "\tartwork:       <Image 1500x1500, 1 representation>",
      "\tcopyright:     (null)",
      "\tencodingTool:  (null)",
      "\tencodedBy:     (null)",
      "\tpurchaseDate:  (null)",
      "\tpodcast:       (null)",
      "\tkeywords:      (null)",
      "\tcategory:      (null)",
      "\thdVideo:       (null)",
      "\tmediaType:     (null)",
      "\trating:        (null)",
      "\tcontentID:     18446744073709551615",
      "\tartistID:      (null)",
      "\tplaylistID:    (null)",
      "\tgenreID:       (null)",
      "\tcomposerID:    (null)",
      "\tcontentRating: us-tv|TV-MA|600|",
      "\tstudio:        (null)",
      "\tcast:          (\"Ann\", \"Bob Smith\")",
      "\tdirectors:     ()",
      "\tscreenwriters: (\"say \\\"hi\\\"\", \"back\\\\slash\", \"%@\")",
      "\tproducers:     (\"\")",
  };
  EXPECT_EQ(entries_, expected);
}

TEST_F(RecordDump, EmptyNameEndsWithTheTenSpaces) {
  auto record = MP4Metadata::init();
  record->setName(makeText(""));
  record->printAll();
  // Stops the test here if entries are lacking, before entries_[1] is read.
  ASSERT_EQ(entries_.size(), 41u);
  EXPECT_EQ(entries_[1], "\tname:" + std::string(10, ' '));
}

TEST_F(RecordDump, PrintingTwiceListsTwiceAndChangesNothing) {
  auto record = MP4Metadata::init();
  record->setTvShow(makeText("Show"));
  record->setHdVideo(Number::numberWithUnsignedChar(1));
  auto before = record->metadataCopy();
  record->printAll();
  record->printAll();
  // Two dumps of 41 entries each: the first fills indexes 0 to 40, the second 41 to 81.
  ASSERT_EQ(entries_.size(), 82u);
  EXPECT_EQ(std::vector<std::string>(entries_.begin(), entries_.begin() + 41),
            std::vector<std::string>(entries_.begin() + 41, entries_.end()));
  EXPECT_EQ(entries_[11], "\ttvShow:        Show");
  EXPECT_EQ(entries_[27], "\thdVideo:       1");
  // The copy was taken before printing, so this shows that neither dump altered a field.
  EXPECT_TRUE(record->isEqualToMetadata(before));
}

}  // namespace
}  // namespace quorvane
