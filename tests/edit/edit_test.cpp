// The edit API on crafted files: reading what others write, change-only saves, covers,
// freeform items, and its failures.
#include <gtest/gtest.h>

#include "container/box_builder.h"
#include "edit/edit_files.h"
#include "platform/plist.h"
#include "quorvane/metadata.h"
#include "quorvane/url.h"

namespace quorvane::testing {
namespace {

namespace b = boxes;

// Each test builds a small MP4 file in memory, writes it to a scratch directory and edits it
// through a TagFile handle. The setters change only what the handle holds; the file changes at
// save, and a handle that has saved takes no further edit. The tests therefore open a handle in
// its own block for each round of changes, then read the file again through rawItems or a new
// handle. Expected items come from the same box builders as the input, so comparisons cover whole
// boxes byte for byte, and their order in the list counts too.
Bytes utf16(const std::u16string& s) {
  Bytes out;
  for (char16_t c : s) {
    // The high byte goes first, so U+2603 becomes 0x26 0x03. The loop runs over code units, so a
    // character beyond U+FFFF would go out as its two surrogates, and no byte order mark is
    // written.
    out.push_back(uint8_t(c >> 8));
    out.push_back(uint8_t(c));
  }
  return out;
}

// The four images are read once, when the program's statics are initialised. They are real images
// because a cover given without a known format is told by its leading bytes.
const Bytes kPng = readBytes(fixture("cover.png"));
const Bytes kJpeg = readBytes(fixture("cover.jpg"));
const Bytes kBmp = readBytes(fixture("cover.bmp"));
const Bytes kGif = readBytes(fixture("cover.gif"));

// A freeform item whose name comes before its mean, and one without a name.
const Bytes kNameFirst =
    b::box("----", b::cat({b::fullText("name", "NAMEFIRST"), b::fullText("mean", "com.example"),
                           b::text("name first")}));
// A freeform item with a mean and no name cannot be looked up by the pair of both, yet it must be
// listed and must survive saves of other items.
const Bytes kNoName =
    b::box("----", b::cat({b::fullText("mean", "com.example"), b::text("no name")}));
// An item whose code no catalogue row names, with an unusual type code and a locale. Many tests
// put it beside the item they change to show that a save leaves it alone.
const Bytes kOddType = b::item("zzzz", {b::data(99, b::str("odd"), 0x00050006)});

// Items as other taggers write them.
std::vector<Bytes> othersItems() {
  // The order matters: tests refer to items by index, 1 for the artist, 2 for the second name
  // item, 17 for the freeform item without a name and 19 for the odd type. An item added in the
  // middle shifts them. The second argument of b::integer is the width in bytes, the third the
  // type code.
  return {
      b::item("\xa9nam", {b::text("One"), b::data(2, utf16(u"Two \u2603")), b::integer(5, 1)}),
      b::item("\xa9"
              "ART",
              {b::data(1, b::str("Localized"), 0x00550409)}),
      b::textItem("\xa9nam", "Three"),
      b::item("tmpo", {b::integer(120, 1)}),
      b::item("tvsn", {b::integer(70000, 3)}),
      b::item("cnID", {b::integer(6769556940, 8)}),
      b::item("atID", {b::integer(0xffffffff, 4)}),
      b::item("geID", {b::integer(0xffffffff, 4, 22)}),
      b::item("plID", {b::integer(0x8000000000000001, 8, 22)}),
      b::item("trkn", {b::data(0, {0, 0, 0, 4, 0, 10})}),
      b::item("disk", {b::data(0, {0, 0, 0, 2, 0, 3, 0, 0})}),
      b::item("cpil", {b::integer(1, 2)}),
      b::item("pgap", {b::integer(0, 1)}),
      b::item("purl", {b::data(0, b::str("http://example.com/feed"))}),
      b::item("gnre", {b::integer(9, 2, 0)}),
      b::item("covr", {b::data(0, kJpeg), b::data(14, kPng)}),
      kNameFirst,
      kNoName,
      b::freeform("com.apple.iTunes", "iTunSMPB", {b::text(" 00000000 00000840")}),
      kOddType,
  };
}

// The moov stands directly before the mdat with no free box between them, so a moov that grows has
// no spare room there. The items are joined as plain bytes without a check, which lets a caller
// pass something that is no box; an empty vector gives an empty ilst.
Bytes fileWith(const std::vector<Bytes>& items) {
  Bytes list;
  for (const Bytes& i : items) b::add(list, i);
  return b::cat({b::ftyp(),
                 b::moov({b::mvhd(), b::trak({300}), b::udta({b::meta(b::box("ilst", list))})}),
                 b::mdat(200)});
}

// The default name is the same on every call, so tests that go through several layouts in one
// directory write each over the one before.
std::filesystem::path writeScratch(const ScratchDir& dir, const Bytes& file,
                                   const std::string& name = "f.m4a") {
  const auto path = dir.path() / name;
  b::writeFile(path.string(), file);
  return path;
}

TEST(EditRead, WhatOthersWrite) {
  ScratchDir dir;
  // Opened for reading only: this test is about how stored forms are interpreted, so nothing is
  // set or saved.
  const TagFile f = openFile(writeScratch(dir, fileWith(othersItems())), OpenMode::Read);
  // Three texts come from two separate ©nam items. The first holds a UTF-8 text, a UTF-16 text and
  // an integer; the integer is passed over, and the later item's "Three" follows in file order.
  EXPECT_EQ(f.texts("name"), (std::vector<std::string>{"One", "Two \u2603", "Three"}));
  // The key spells © in UTF-8 as two bytes, while the item code in the file is the single byte
  // 0xa9; lookup takes either. The literal is split before "ART" because A is a hex digit and
  // would otherwise be read as part of the escape.
  EXPECT_EQ(f.text("\xc2\xa9"
                   "ART"),
            "Localized");
  // Stored in one byte although the tempo row writes two, so reading has to follow the length of
  // the value and not the width of the row.
  EXPECT_EQ(f.integer("tempo"), 120);
  // 70000 is 0x011170, held here in three bytes, a width that no row writes.
  EXPECT_EQ(f.integer("tvsn"), 70000);
  EXPECT_EQ(f.integer("contentID"), 6769556940);
  // Unsigned in the stored width, whatever the type code says.
  EXPECT_EQ(f.integer("artist-id"), 0xffffffffu);
  EXPECT_EQ(f.integer("geID"), 0xffffffffu);
  // The top bit is set, so a signed reading would turn this into a negative number.
  EXPECT_EQ(f.integer("plID"), 0x8000000000000001u);
  // The track value has six bytes and the disc value eight. In both, the first two bytes are
  // skipped and two big-endian 16-bit numbers follow: 0 4 0 10 gives 4 of 10. The two trailing
  // bytes may be absent.
  EXPECT_EQ(f.pair("track"), (NumberPair{4, 10}));
  EXPECT_EQ(f.pair("disc"), (NumberPair{2, 3}));
  EXPECT_EQ(f.boolean("compilation"), true);
  // A stored 0 reads as false, which differs from the empty optional of an item that is not there.
  EXPECT_EQ(f.boolean("gapless"), false);
  EXPECT_EQ(f.text("podcastUrl"), "http://example.com/feed");
  // The number is given as stored, and the line after checks that it is not turned into a genre
  // text.
  EXPECT_EQ(f.integer("genreType"), 9);
  EXPECT_TRUE(f.texts("genre").empty());
  // The first cover has type code 0, which names no format, so Jpeg must come from the image
  // bytes. The second is named by its code, 14.
  EXPECT_EQ(f.covers(), (std::vector<Cover>{{CoverFormat::Jpeg, kJpeg}, {CoverFormat::Png, kPng}}));
  EXPECT_EQ(f.freeformTexts("com.example", "NAMEFIRST"), std::vector<std::string>{"name first"});
  EXPECT_EQ(f.freeformTexts("com.apple.iTunes", "iTunSMPB"),
            std::vector<std::string>{" 00000000 00000840"});
  // ItemData takes type code, locale, value, whereas b::data takes type code, value, locale.
  EXPECT_EQ(f.data("zzzz"), (std::vector<ItemData>{{99, 0x00050006, b::str("odd")}}));

  const auto items = f.items();
  // One entry for each item box, repeated codes not merged. The check is an ASSERT because the
  // lines below index up to 19.
  ASSERT_EQ(items.size(), othersItems().size());
  EXPECT_EQ(items[0].code, "\xa9nam");
  // All three data atoms are listed here, the integer included that texts() leaves out.
  EXPECT_EQ(items[0].data.size(), 3u);
  EXPECT_EQ(items[0].data[1], (ItemData{2, 0, utf16(u"Two \u2603")}));
  const FileItem& noName = items[17];
  EXPECT_EQ(noName.mean, "com.example");
  // A missing name is reported as nullopt, so it can be told from a name that is present but
  // empty.
  EXPECT_EQ(noName.name, std::nullopt);
  EXPECT_EQ(items[19].code, "zzzz");
}

// Setting every value to what was read, and covers and freeform items to theirs,
// leaves the file as it was: widths, UTF-16, locales and type codes survive.
TEST(EditSave, WritingBackWhatWasReadChangesNothing) {
  ScratchDir dir;
  const auto path = writeScratch(dir, fileWith(othersItems()));
  const Bytes before = readBytes(path);
  {
    TagFile f = openFile(path);
    // Walking the whole catalogue brings in each kind of row through its own getter and setter.
    // Rows the file has no item for are skipped, since setting them would add items and the final
    // comparison would fail.
    for (const ItemRow& row : itemCatalogue()) {
      SCOPED_TRACE(std::string(row.name));
      switch (row.kind) {
        case ItemKind::Text:
        case ItemKind::TextList:
          if (auto t = f.texts(row.code); !t.empty()) {
            EXPECT_TRUE(f.setTexts(row.code, t));
          }
          break;
        case ItemKind::Integer:
        case ItemKind::GenreId:
          // The condition asks whether a value is present, not whether it differs from zero.
          if (auto v = f.integer(row.code)) {
            EXPECT_TRUE(f.setInteger(row.code, *v));
          }
          break;
        case ItemKind::Boolean:
          // The same presence test matters more here: the gapless item holds false, and testing
          // the value itself would leave it out of the round trip.
          if (auto v = f.boolean(row.code)) {
            EXPECT_TRUE(f.setBoolean(row.code, *v));
          }
          break;
        case ItemKind::NumberPair:
          if (auto v = f.pair(row.code)) {
            EXPECT_TRUE(f.setPair(row.code, *v));
          }
          break;
        case ItemKind::CoverList: {
          const auto covers = f.covers();
          // The first cover is read as Jpeg though its atom has type code 0. Replacing it by an
          // equal cover must keep that 0; writing 13 instead would change the file.
          for (size_t i = 0; i < covers.size(); ++i) EXPECT_TRUE(f.replaceCover(i, covers[i]));
          break;
        }
        case ItemKind::Freeform:
          // The item has its name before its mean. Setting equal data must keep that order rather
          // than rebuild the box with the mean first.
          EXPECT_TRUE(
              f.setFreeform("com.example", "NAMEFIRST", f.freeform("com.example", "NAMEFIRST")));
          break;
      }
    }
    // No catalogue row leads to this code, so the loop above has not covered it.
    EXPECT_TRUE(f.setData("zzzz", f.data("zzzz")));
    ASSERT_TRUE(f.save());
  }
  // The whole file is compared, not only its items, so a save without a real change may not move
  // the moov or touch any other box either.
  EXPECT_EQ(readBytes(path), before);
}

TEST(EditSave, OneChangeLeavesEveryOtherItemByteIdentical) {
  ScratchDir dir;
  const auto path = writeScratch(dir, fileWith(othersItems()));
  const std::vector<Bytes> before = rawItems(path);
  {
    TagFile f = openFile(path);
    ASSERT_TRUE(f.setText("artist", "New Artist"));  // replaced where it stands
    ASSERT_TRUE(f.setText("album", "New Album"));    // appended
    ASSERT_TRUE(f.save());
  }
  const std::vector<Bytes> after = rawItems(path);
  // Only the album adds an item; the artist takes the place of the old one, so 20 items become 21.
  ASSERT_EQ(after.size(), before.size() + 1);
  for (size_t i = 0; i < before.size(); ++i) {
    // Index 1 is the artist, the one item meant to differ; it is checked by itself below.
    if (i == 1) continue;
    EXPECT_EQ(after[i], before[i]) << "item " << i;
  }
  // The new item equals one built afresh, so the locale 0x00550409 of the old text is not carried
  // over to a changed one.
  EXPECT_EQ(after[1], b::textItem("\xa9"
                                  "ART",
                                  "New Artist"));
  EXPECT_EQ(after.back(), b::textItem("\xa9"
                                      "alb",
                                      "New Album"));
  // A text list replaces every item of its code: the second ©nam goes.
  {
    TagFile f = openFile(path);
    ASSERT_TRUE(f.setTexts("name", {"A", "B"}));
    ASSERT_TRUE(f.save());
  }
  const std::vector<Bytes> last = rawItems(path);
  // The list had 21 items. Both new names go into one item at the first one's place and the other
  // ©nam is dropped, which leaves 20.
  EXPECT_EQ(last.size(), after.size() - 1);
  EXPECT_EQ(last[0], b::item("\xa9nam", {b::text("A"), b::text("B")}));
  EXPECT_EQ(last[1], after[1]);
  // The dropped item stood at index 2, so what follows lies one place earlier: last[2] is compared
  // with after[3], and so on to the end.
  EXPECT_EQ(std::vector<Bytes>(last.begin() + 2, last.end()),
            std::vector<Bytes>(after.begin() + 3, after.end()));
}

// Each number row takes 0 to its maximum, written unsigned in its own width; one past
// is refused with the range named, and the file keeps what it held.
TEST(EditSave, NumbersAreWrittenInTheirRowsWidthAndRangeOnly) {
  // The key to set, the largest value its row takes and the number of bytes it is written in.
  struct Case {
    const char* key;
    uint64_t top;
    size_t width;
  };
  const Case cases[] = {
      {"tempo", 0xffff, 2},           {"tvSeason", 0xffffffff, 4},
      {"tvEpisode", 0xffffffff, 4},   {"contentID", 0xffffffff, 4},
      {"artistID", 0xffffffff, 4},    {"genreID", 0xffffffff, 4},
      {"composerID", 0xffffffff, 4},  {"itunesCountry", 0xffffffff, 4},
      {"playlistID", ~0ull, 8},       {"hdVideo", 0xff, 1},
      {"mediaType", 0xff, 1},         {"rating", 0xff, 1},
      {"itunesAccountType", 0xff, 1}, {"showMovement", 0xff, 1},
      {"movementNumber", 0xffff, 2},  {"genreType", 0xffff, 2},
  };
  ScratchDir dir;
  const auto path = writeScratch(dir, fileWith({}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // Zero has to be written as an item, not treated as a removal. The maximum comes second so
    // that the file holds it when the refusal below is tried.
    for (uint64_t value : {uint64_t(0), c.top}) {
      {
        TagFile f = openFile(path);
        ASSERT_TRUE(f.setInteger(c.key, value));
        ASSERT_TRUE(f.save());
      }
      const TagFile f = openFile(path, OpenMode::Read);
      EXPECT_EQ(f.integer(c.key), value);
      const auto d = f.data(c.key);
      ASSERT_EQ(d.size(), 1u);
      Bytes stored;
      // Builds the big-endian bytes. The index is compared before it is decremented, so the body
      // sees width - 1 down to 0 and the unsigned counter ends the loop without wrapping into it.
      // For 0xffff in width 2 this gives ff ff.
      for (size_t i = c.width; i-- > 0;) stored.push_back(uint8_t(value >> (8 * i)));
      EXPECT_EQ(d[0].value, stored);
      // The numeric genre is written with type code 0, every other row of the table with 21.
      EXPECT_EQ(d[0].typeCode, std::string(c.key) == "genreType" ? 0u : 21u);
    }
    // One past the 64-bit maximum wraps to 0, which is a valid value, so this row has no value to
    // refuse.
    if (c.top == ~0ull) continue;
    const Bytes before = readBytes(path);
    TagFile f = openFile(path);
    const Status s = f.setInteger(c.key, c.top + 1);
    EXPECT_EQ(s.reason, MP4_REASON_INVALID_ARGUMENT);
    // The message is put together from the name in the row and the limit, for tempo "tempo takes a
    // whole number from 0 to 65535".
    EXPECT_EQ(s.detail, std::string(findItemRow(c.key)->name) + " takes a whole number from 0 to " +
                            std::to_string(c.top));
    // The refused call leaves the handle's value as it was, and the save that follows writes
    // nothing new.
    EXPECT_EQ(f.integer(c.key), c.top);
    ASSERT_TRUE(f.save());
    EXPECT_EQ(readBytes(path), before);
  }
}

// A value past the row's range that another program stored (in a wider item) reads
// as stored and writes back unchanged; any other such value is refused.
TEST(EditSave, AStoredValuePastTheRangeWritesBackAsItIs) {
  ScratchDir dir;
  // 6769556940 needs more than 32 bits, while the contentID row goes up to 4294967295 and is
  // written in four bytes.
  const auto path = writeScratch(dir, fileWith({b::item("cnID", {b::integer(6769556940, 8)})}));
  const Bytes before = readBytes(path);
  TagFile f = openFile(path);
  ASSERT_EQ(f.integer("contentID"), 6769556940u);
  // Accepted only because it equals what is stored; the next line asks for one more and is
  // refused, although it would fit the eight bytes just as well.
  EXPECT_TRUE(f.setInteger("contentID", 6769556940));
  EXPECT_EQ(f.setInteger("contentID", 6769556941).reason, MP4_REASON_INVALID_ARGUMENT);
  ASSERT_TRUE(f.save());
  EXPECT_EQ(readBytes(path), before);
}

// Every field, the credits with the rows, written back through setValue as value()
// read it: nothing changes.
TEST(EditValues, EveryFieldWritesBackAsItWasRead) {
  ScratchDir dir;
  const auto path = writeScratch(dir, fileWith(othersItems()));
  const Bytes before = readBytes(path);
  {
    TagFile f = openFile(path);
    // The credits have no row of their own in the catalogue, so their keys are added by hand.
    std::vector<std::string> keys = {"contentRating", "studio", "cast", "directors"};
    for (const ItemRow& row : itemCatalogue()) {
      // Rows of the freeform kind are left out here; the round trip of a freeform item is covered
      // through setFreeform in the test above.
      if (row.kind != ItemKind::Freeform) keys.emplace_back(row.name);
    }
    for (const std::string& key : keys) {
      SCOPED_TRACE(key);
      // An absent field reads as nullopt, and setting nullopt means removal, so for those fields
      // the call removes something that is not there and must still succeed.
      EXPECT_TRUE(f.setValue(key, f.value(key)));
    }
    ASSERT_TRUE(f.save());
  }
  EXPECT_EQ(readBytes(path), before);
}

// The credits are fields of the edit API; a change of one keeps every other key of its
// item, those no field models included.
TEST(EditValues, CreditsAreFieldsAndAChangeKeepsTheRestOfTheirItem) {
  ScratchDir dir;
  const auto path = dir.copy("movi-xml.m4v");
  // Opens its own handle on each call, so it gives what is on disk at that moment and not what an
  // open edit handle holds. Data that does not parse to a dictionary gives an empty one, which the
  // checks on its keys then report.
  const auto payload = [&] {
    const TagFile f = openFile(path, OpenMode::Read);
    const auto data = f.freeform("com.apple.iTunes", "iTunMOVI");
    EXPECT_EQ(data.size(), 1u);
    auto parsed = parsePlist(data.at(0).value.data(), data.at(0).value.size());
    return parsed && parsed->asDict() ? *parsed->asDict() : PlistDict{};
  };
  const PlistDict read = payload();
  // The fixture must hold a key that no field stands for, otherwise the loop at the end would
  // prove nothing about such keys.
  ASSERT_NE(read.find("asset-info"), nullptr);
  {
    TagFile f = openFile(path);
    EXPECT_EQ(f.value("cast"), TagValue(std::vector<std::string>{"Actor One", "Actor Two"}));
    EXPECT_EQ(f.value("studio"), TagValue(std::vector<std::string>{"Example Studio"}));
    // The same field as contentRating above in another spelling of the key; the fixture has no
    // value for it.
    EXPECT_EQ(f.value("content-rating"), std::nullopt);
    // A value of the wrong shape is refused with a message that says what the field takes. Neither
    // this call nor the next may leave a trace in the saved item.
    const Status several = f.setValue("studio", std::vector<std::string>{"A", "B"});
    EXPECT_EQ(several.reason, MP4_REASON_INVALID_ARGUMENT);
    EXPECT_EQ(several.detail, "studio takes one text");
    const Status number = f.setValue("tempo", std::vector<std::string>{"fast"});
    EXPECT_EQ(number.detail, "tempo takes a whole number from 0 to 65535");
    ASSERT_TRUE(f.setValue("studio", std::vector<std::string>{"Other Studio"}));
    // Setting nullopt takes the key out of the dictionary, rather than leaving it with an empty
    // list.
    ASSERT_TRUE(f.setValue("directors", std::nullopt));
    ASSERT_TRUE(f.save());
  }
  const PlistDict written = payload();
  for (const std::string& key : read.keys) {
    SCOPED_TRACE(key);
    if (key == "studio" || key == "directors") continue;
    ASSERT_NE(written.find(key), nullptr);
    // Comparing the serialized XML compares a nested value as a whole, with its inner dictionaries
    // and lists.
    EXPECT_EQ(serializePlistXML(*written.find(key)), serializePlistXML(*read.find(key)));
  }
  EXPECT_EQ(*written.find("studio")->asString(), "Other Studio");
  EXPECT_EQ(written.find("directors"), nullptr);
}

// A file keeps one of the two genre forms at a time: setting the number drops the text, and
// setting texts drops the number. The final list has the genre before the odd item, where "Rock"
// stood, so each form takes over the other's place instead of going to the end.
TEST(EditSave, GenreIdAndGenreTextReplaceEachOther) {
  ScratchDir dir;
  const auto path = writeScratch(dir, fileWith({b::textItem("\xa9gen", "Rock"), kOddType}));
  {
    TagFile f = openFile(path);
    ASSERT_TRUE(f.setInteger("genreType", 9));
    EXPECT_TRUE(f.texts("genre").empty());
    ASSERT_TRUE(f.setTexts("genre", {"Jazz", "Blues"}));
    EXPECT_EQ(f.integer("genreType"), std::nullopt);
    ASSERT_TRUE(f.save());
  }
  EXPECT_EQ(
      rawItems(path),
      (std::vector<Bytes>{b::item("\xa9gen", {b::text("Jazz"), b::text("Blues")}), kOddType}));
}

TEST(EditCovers, MixedFormatsKeptInOrderAndByteIdentical) {
  ScratchDir dir;
  const auto path = writeScratch(dir, fileWith({kOddType}));
  {
    TagFile f = openFile(path);
    ASSERT_TRUE(f.addCover({CoverFormat::Png, kPng}));
    ASSERT_TRUE(f.addCover({CoverFormat::Jpeg, kJpeg}));
    ASSERT_TRUE(f.addCover({CoverFormat::Bmp, kBmp}));
    ASSERT_TRUE(f.addCover({CoverFormat::Gif, kGif}));
    ASSERT_TRUE(f.addCover({CoverFormat::Unknown, kJpeg}));  // the magic bytes decide
    ASSERT_TRUE(f.save());
  }
  // The stored type codes are checked beside the covers because a Cover carries only the format
  // and the bytes, and a format may have been found from the image itself.
  auto typesOf = [](const TagFile& f) {
    std::vector<uint32_t> out;
    for (const ItemData& d : f.data("covr")) out.push_back(d.typeCode);
    return out;
  };
  std::vector<Bytes> atomsBefore;
  {
    const TagFile f = openFile(path, OpenMode::Read);
    EXPECT_EQ(f.covers(), (std::vector<Cover>{{CoverFormat::Png, kPng},
                                              {CoverFormat::Jpeg, kJpeg},
                                              {CoverFormat::Bmp, kBmp},
                                              {CoverFormat::Gif, kGif},
                                              {CoverFormat::Jpeg, kJpeg}}));
    // PNG is 14, JPEG 13, BMP 27 and GIF 12. The last cover was added as Unknown and got 13 from
    // its bytes.
    EXPECT_EQ(typesOf(f), (std::vector<uint32_t>{14, 13, 27, 12, 13}));
  }
  {
    TagFile f = openFile(path);
    // A format that is given is not compared with the image, unlike Unknown, which is worked out
    // from it.
    ASSERT_TRUE(f.replaceCover(1, {CoverFormat::Png, kGif}));  // stored as given
    ASSERT_TRUE(f.removeCover(0));
    // Five covers less one leaves indexes 0 to 3, so 4 is the first one past the end. The indexes
    // count the covers as the handle holds them now, not as the file does.
    EXPECT_EQ(f.removeCover(4).reason, MP4_REASON_INVALID_ARGUMENT);
    EXPECT_EQ(f.replaceCover(9, {CoverFormat::Png, kPng}).reason, MP4_REASON_INVALID_ARGUMENT);
    ASSERT_TRUE(f.save());
  }
  {
    const TagFile f = openFile(path, OpenMode::Read);
    EXPECT_EQ(f.covers(), (std::vector<Cover>{{CoverFormat::Png, kGif},
                                              {CoverFormat::Bmp, kBmp},
                                              {CoverFormat::Gif, kGif},
                                              {CoverFormat::Jpeg, kJpeg}}));
    EXPECT_EQ(typesOf(f), (std::vector<uint32_t>{14, 27, 12, 13}));
  }
  {
    TagFile f = openFile(path);
    ASSERT_TRUE(f.removeCovers());
    ASSERT_TRUE(f.save());
  }
  // With the last cover gone the covr item goes too; no empty item is left behind.
  EXPECT_EQ(rawItems(path), std::vector<Bytes>{kOddType});
}

// Format names go both ways, in any case, for the formats with a type code only.
TEST(EditCovers, FormatNamesAndTypeCodes) {
  // The list runs in rising order of type code: 12, 13, 14, 27.
  EXPECT_EQ(coverFormats(), (std::vector<CoverFormat>{CoverFormat::Gif, CoverFormat::Jpeg,
                                                      CoverFormat::Png, CoverFormat::Bmp}));
  for (CoverFormat format : coverFormats()) {
    EXPECT_EQ(coverFormatNamed(coverFormatName(format)), format) << coverFormatName(format);
  }
  // The tool and Python find a cover's format by the name of its image's format.
  const std::pair<ImageFormat, CoverFormat> kImageFormats[] = {
      {ImageFormat::GIF, CoverFormat::Gif},
      {ImageFormat::JPEG, CoverFormat::Jpeg},
      {ImageFormat::PNG, CoverFormat::Png},
      {ImageFormat::BMP, CoverFormat::Bmp},
  };
  for (const auto& [image, cover] : kImageFormats) {
    EXPECT_STREQ(coverFormatName(cover), imageFormatName(image));
  }
  // TIFF is an image format the library can name, but no cover format goes with it.
  EXPECT_EQ(coverFormatNamed(imageFormatName(ImageFormat::TIFF)), std::nullopt);
  EXPECT_EQ(coverFormatNamed("jpeg"), CoverFormat::Jpeg);
  EXPECT_STREQ(coverFormatName(CoverFormat::Png), "PNG");
  // Unknown has a name for printing, yet the loop below checks that this name does not lead back
  // to a format.
  EXPECT_STREQ(coverFormatName(CoverFormat::Unknown), "unknown");
  // "JPEGS" and "PN" would pass if only a prefix were compared, and the empty name would match any
  // format that way.
  for (const char* name : {"TIFF", "unknown", "", "JPEGS", "PN"}) {
    EXPECT_EQ(coverFormatNamed(name), std::nullopt) << name;
  }
}

// A cover that stays keeps its data atom, type code 0 and locale included.
TEST(EditCovers, UntouchedCoverKeepsItsDataAtom) {
  ScratchDir dir;
  const Bytes odd = b::data(0, kJpeg, 0x00010002);
  const auto path = writeScratch(dir, fileWith({b::item("covr", {b::data(14, kPng), odd})}));
  {
    TagFile f = openFile(path);
    // Taking out the PNG forces the covr item to be rewritten, and the atom that stays has to be
    // copied as it is. Rebuilding it from format and image would give type code 13 and no locale.
    ASSERT_TRUE(f.removeCover(0));
    ASSERT_TRUE(f.save());
  }
  EXPECT_EQ(rawItems(path), std::vector<Bytes>{b::item("covr", {odd})});
}

// Covers and data read from a file are views of the one buffer the read holds, not
// copies, and stay valid after the file is closed and after an edit replaces them.
TEST(EditCovers, ReadBytesShareTheReadsBufferAndOutliveTheFile) {
  ScratchDir dir;
  const auto path = writeScratch(
      dir, fileWith({b::item("covr", {b::data(13, kJpeg)}), b::textItem("\xa9nam", "Song")}));
  std::vector<Cover> covers;
  std::vector<FileItem> items;
  {
    TagFile f = openFile(path);
    covers = f.covers();
    items = f.items();
    const std::vector<ItemData> data = f.data("covr");
    ASSERT_EQ(covers.size(), 1u);
    ASSERT_EQ(items.size(), 2u);
    ASSERT_EQ(data.size(), 1u);
    // Equal addresses show that covers(), items() and data() hand out the same bytes, since a copy
    // would lie elsewhere.
    EXPECT_EQ(covers[0].bytes.data(), items[0].data[0].value.data());
    EXPECT_EQ(covers[0].bytes.data(), data[0].value.data());
    // The cover and the title lie at different places, so here it is the owner that is compared:
    // both keep the one buffer alive.
    EXPECT_EQ(covers[0].bytes.owner(), items[1].data[0].value.owner());
    // The edit happens while the earlier views are still held. The new values must go into storage
    // of their own and not overwrite the shared buffer.
    ASSERT_TRUE(f.replaceCover(0, {CoverFormat::Png, kPng}));
    ASSERT_TRUE(f.setText("name", "Other"));
    EXPECT_EQ(f.covers()[0].bytes, kPng);
    ASSERT_TRUE(f.save());
  }
  // By now the handle is destroyed and the file on disk holds the PNG, so the old bytes can come
  // only from the buffer that the views keep.
  EXPECT_EQ(covers[0].bytes, kJpeg);
  EXPECT_EQ(items[1].data[0].value, b::str("Song"));
  EXPECT_EQ(openFile(path, OpenMode::Read).covers()[0].bytes, kPng);
}

TEST(EditFreeform, AddedChangedAndRemovedBesideUntouchedOnes) {
  ScratchDir dir;
  const Bytes smpb = b::freeform("com.apple.iTunes", "iTunSMPB", {b::text(" 0000")});
  const Bytes mood1 = b::freeform("org.example", "MOOD", {b::text("calm")});
  const Bytes mood2 = b::freeform("org.example", "MOOD", {b::text("sad")});
  const auto path =
      writeScratch(dir, fileWith({kNameFirst, mood1, smpb, kNoName, mood2, kOddType}));
  {
    TagFile f = openFile(path);
    EXPECT_EQ(f.freeformTexts("org.example", "MOOD"), (std::vector<std::string>{"calm", "sad"}));
    // Both MOOD items are replaced by one, which stands where the first was; the second, further
    // down the list, disappears.
    ASSERT_TRUE(f.setFreeformTexts("org.example", "MOOD", {"happy"}));
    ASSERT_TRUE(f.removeFreeform("com.apple.iTunes", "iTunSMPB"));
    ASSERT_TRUE(f.setFreeformTexts("com.apple.iTunes", "MusicBrainz Track Id", {"abc-123"}));
    // One item with two data atoms of different type codes; each entry gives type code, locale and
    // bytes.
    ASSERT_TRUE(f.setFreeform("com.example", "BINARY", {{0, 0, {1, 2, 3}}, {21, 0, {7}}}));
    ASSERT_TRUE(f.save());
  }
  const Bytes mood = b::freeform("org.example", "MOOD", {b::text("happy")});
  const Bytes mbid = b::freeform("com.apple.iTunes", "MusicBrainz Track Id", {b::text("abc-123")});
  const Bytes binary =
      b::freeform("com.example", "BINARY", {b::data(0, {1, 2, 3}), b::data(21, {7})});
  // Changed items keep their place, removed ones leave no gap, and the two new ones follow in the
  // order they were set.
  EXPECT_EQ(rawItems(path),
            (std::vector<Bytes>{kNameFirst, mood, kNoName, kOddType, mbid, binary}));
  const TagFile f = openFile(path, OpenMode::Read);
  EXPECT_EQ(f.freeform("com.example", "BINARY"),
            (std::vector<ItemData>{{0, 0, {1, 2, 3}}, {21, 0, {7}}}));
}

// Many freeform items on one handle, looked up by mean and name after every kind of
// change: each lands where it lies, or after the others when it is new.
TEST(EditFreeform, ManyOnOneHandleFoundAfterEveryChange) {
  ScratchDir dir;
  const Bytes mood1 = b::freeform("org.example", "MOOD", {b::text("calm")});
  const Bytes mood2 = b::freeform("org.example", "MOOD", {b::text("sad")});
  const auto path = writeScratch(dir, fileWith({kNameFirst, mood1, kNoName, mood2}));
  constexpr int kCount = 300;
  const auto name = [](int i) { return "N" + std::to_string(i); };
  {
    TagFile f = openFile(path);
    // Looked up once before any change, so that an answer remembered from this moment would show
    // as stale in the checks below.
    EXPECT_EQ(f.freeformTexts("org.example", "MOOD"), (std::vector<std::string>{"calm", "sad"}));
    for (int i = 0; i < kCount; ++i) {
      ASSERT_TRUE(f.setFreeformTexts("com.example", name(i), {"v" + std::to_string(i)}));
    }
    ASSERT_TRUE(f.setFreeformTexts("org.example", "MOOD", {"happy"}));
    EXPECT_EQ(f.freeformTexts("org.example", "MOOD"), (std::vector<std::string>{"happy"}));
    // Removing N5 and setting it again makes it a new item at the end, whereas N7, set again
    // without a removal, stays where it is.
    ASSERT_TRUE(f.removeFreeform("com.example", name(5)));
    EXPECT_TRUE(f.freeformTexts("com.example", name(5)).empty());
    ASSERT_TRUE(f.setFreeformTexts("com.example", name(5), {"again"}));
    ASSERT_TRUE(f.setFreeformTexts("com.example", name(7), {"seven"}));
    // The name-first item is the same mean and name as any other.
    EXPECT_EQ(f.freeformTexts("com.example", "NAMEFIRST"),
              (std::vector<std::string>{"name first"}));
    // A named field can be stored as a freeform item; the lookup by mean and name has to find what
    // setValue wrote.
    ASSERT_TRUE(f.setValue("musicbrainzTrackId", TagValue{std::vector<std::string>{"abc"}}));
    EXPECT_EQ(f.freeformTexts("com.apple.iTunes", "MusicBrainz Track Id"),
              (std::vector<std::string>{"abc"}));
    ASSERT_TRUE(f.save());
  }
  std::vector<Bytes> expected = {kNameFirst, b::freeform("org.example", "MOOD", {b::text("happy")}),
                                 kNoName};
  for (int i = 0; i < kCount; ++i) {
    // N5 is skipped here and expected after N299, because it was removed and added again.
    if (i == 5) continue;
    const std::string value = i == 7 ? "seven" : "v" + std::to_string(i);
    expected.push_back(b::freeform("com.example", name(i), {b::text(value)}));
  }
  expected.push_back(b::freeform("com.example", name(5), {b::text("again")}));
  expected.push_back(b::freeform("com.apple.iTunes", "MusicBrainz Track Id", {b::text("abc")}));
  const std::vector<Bytes> items = rawItems(path);
  ASSERT_EQ(items.size(), expected.size());
  for (size_t i = 0; i < items.size(); ++i) EXPECT_EQ(items[i], expected[i]) << "item " << i;

  // Every item removed, then one set again: only the new one is found.
  TagFile f = openFile(path);
  EXPECT_EQ(f.freeformTexts("com.example", name(1)), (std::vector<std::string>{"v1"}));
  // Clearing the list must also clear what lookups rely on: N1 may not be found afterwards, and
  // setting it must add an item instead of replacing one that is gone.
  ASSERT_TRUE(f.removeEveryItem());
  EXPECT_TRUE(f.freeformTexts("com.example", name(1)).empty());
  ASSERT_TRUE(f.setFreeformTexts("com.example", name(1), {"only"}));
  EXPECT_EQ(f.freeformTexts("com.example", name(1)), (std::vector<std::string>{"only"}));
  ASSERT_TRUE(f.save());
  EXPECT_EQ(rawItems(path),
            (std::vector<Bytes>{b::freeform("com.example", name(1), {b::text("only")})}));
}

// Many items of codes no row names on one handle, looked up by code after every kind of
// change, beside items the text rows write.
TEST(EditSave, ManyItemsOfPlainCodesFoundAfterEveryChange) {
  // Makes a four-byte code for each number: a letter for the hundreds and two digits, so 5 gives
  // "xa05" and 123 gives "xb23". All 300 are different.
  const auto code = [](int i) {
    return std::string("x") + char('a' + i / 100) + char('0' + i / 10 % 10) + char('0' + i % 10);
  };
  // The form in which a plain text is stored: one data atom of type code 1 with locale 0.
  const auto text = [](const std::string& s) {
    return std::vector<ItemData>{{1, 0, Bytes(s.begin(), s.end())}};
  };
  constexpr int kCount = 300;
  ScratchDir dir;
  const Bytes odd2 = b::item("zzzz", {b::text("second")});
  const auto path = writeScratch(dir, fileWith({kOddType, kNameFirst, odd2}));
  {
    TagFile f = openFile(path);
    EXPECT_EQ(f.data("zzzz").size(), 2u);
    for (int i = 0; i < kCount; ++i) ASSERT_TRUE(f.setData(code(i), text("v" + std::to_string(i))));
    ASSERT_TRUE(f.setData("zzzz", text("one")));  // in the first's place, the second gone
    EXPECT_EQ(f.data("zzzz"), text("one"));
    ASSERT_TRUE(f.remove(code(5)));
    EXPECT_TRUE(f.data(code(5)).empty());
    ASSERT_TRUE(f.setData(code(5), text("again")));
    ASSERT_TRUE(f.setData(code(7), text("seven")));
    // Written through the row's name and read by its raw code on the next line, so both ways must
    // arrive at the same item.
    ASSERT_TRUE(f.setText("name", "Title"));
    EXPECT_EQ(f.data("\xa9nam"), text("Title"));
    ASSERT_TRUE(f.save());
  }
  std::vector<Bytes> expected = {b::item("zzzz", {b::text("one")}), kNameFirst};
  for (int i = 0; i < kCount; ++i) {
    if (i != 5)
      expected.push_back(b::item(code(i), {b::text(i == 7 ? "seven" : "v" + std::to_string(i))}));
  }
  // The item removed and set again comes after the other plain codes, and the title, set last,
  // after that.
  expected.push_back(b::item(code(5), {b::text("again")}));
  expected.push_back(b::textItem("\xa9nam", "Title"));
  const std::vector<Bytes> items = rawItems(path);
  ASSERT_EQ(items.size(), expected.size());
  for (size_t i = 0; i < items.size(); ++i) EXPECT_EQ(items[i], expected[i]) << "item " << i;

  TagFile f = openFile(path);
  EXPECT_EQ(f.data(code(1)), text("v1"));
  ASSERT_TRUE(f.removeEveryItem());
  EXPECT_TRUE(f.data(code(1)).empty());
  ASSERT_TRUE(f.setData(code(1), text("only")));
  EXPECT_EQ(f.data(code(1)), text("only"));
}

// The item list read and edited in the udta that holds its meta, not the first udta; with
// none anywhere a new one goes into the first, as in a file of one udta.
TEST(EditSave, TheItemListOfASecondUdtaIsEditedWhereItLies) {
  const std::string nam = "\xa9nam";
  const Bytes enc = b::box(
      "\xa9"
      "enc",
      Bytes{0, 4, 0x15, 0xc7, 't', 'o', 'o', 'l'});
  const Bytes other = b::box("XYZW", Bytes{1, 2});
  // The first udta is the same in each case and holds no item list. An empty title stands for a
  // file in which no item list exists.
  struct Case {
    const char* what;
    Bytes second;  // the second udta
    std::vector<std::string> title;
    Bytes firstAfter;  // both after setting the title to "New"
    Bytes secondAfter;
  };
  const std::vector<Case> cases = {
      {"in the second",
       b::udta({b::meta(b::ilst({b::textItem(nam, "Old")})), other}),
       {"Old"},
       b::udta({enc}),
       b::udta({b::meta(b::ilst({b::textItem(nam, "New")})), other})},
      {"none anywhere",
       b::udta({other}),
       {},
       b::udta({enc, b::meta(b::ilst({b::textItem(nam, "New")}))}),
       b::udta({other})},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto path = writeScratch(
        dir, b::cat({b::ftyp(), b::moov({b::mvhd(), b::trak({300}), b::udta({enc}), c.second}),
                     b::mdat(64)}));
    const Bytes before = readBytes(path);
    // Both modes are checked, since reading and editing have to agree on which udta holds the
    // list.
    for (OpenMode mode : {OpenMode::Read, OpenMode::Edit}) {
      EXPECT_EQ(openFile(path, mode).texts(nam), c.title);
    }
    {
      TagFile f = openFile(path);
      // Without a title there is nothing to write back, and the save runs on an untouched handle.
      // Either way the file has to stay as it was, with no empty item list added.
      if (!c.title.empty()) {
        ASSERT_TRUE(f.setTexts(nam, c.title));
      }
      ASSERT_TRUE(f.save());
    }
    EXPECT_EQ(readBytes(path), before);
    {
      TagFile f = openFile(path);
      ASSERT_TRUE(f.setTexts(nam, {"New"}));
      ASSERT_TRUE(f.save());
    }
    // Comparing both udta boxes whole shows that the list did not move to the other one and that
    // the boxes beside it were kept. When there was none, the new meta follows what the first udta
    // already held.
    EXPECT_EQ(movieUdtas(readBytes(path)), (std::vector<Bytes>{c.firstAfter, c.secondAfter}));
    for (OpenMode mode : {OpenMode::Read, OpenMode::Edit}) {
      EXPECT_EQ(openFile(path, mode).texts(nam), std::vector<std::string>{"New"});
    }
  }
}

// A read of a moov cut short inside the second udta's item list: the items wholly inside.
TEST(EditRead, TheItemListOfACutSecondUdta) {
  const std::string nam = "\xa9nam", art =
                                         "\xa9"
                                         "ART";
  // The moov is placed last and the artist is its last item, so bytes cut from the end of the file
  // come out of that item.
  const Bytes file = b::cat(
      {b::ftyp(), b::mdat(64),
       b::moov({b::mvhd(), b::udta({b::box("XYZW", Bytes{1, 2})}),
                b::udta({b::meta(b::ilst({b::textItem(nam, "Old"), b::textItem(art, "Cut")}))})})});
  ScratchDir dir;
  // Two bytes fewer leave only the "C" of "Cut", and the sizes of the artist item and of each box
  // around it now reach past the end of the file.
  const auto path = writeScratch(dir, Bytes(file.begin(), file.end() - 2));
  TagFile f = openFile(path, OpenMode::Read);
  EXPECT_EQ(f.texts(nam), std::vector<std::string>{"Old"});
  // The artist is left out altogether rather than given as a shortened text.
  EXPECT_EQ(f.texts(art), std::vector<std::string>{});
}

TEST(EditClose, WithoutSavingLeavesTheFileAsItWas) {
  ScratchDir dir;
  const auto path = writeScratch(dir, fileWith(othersItems()));
  const Bytes before = readBytes(path);
  {
    TagFile f = openFile(path);
    ASSERT_TRUE(f.setText("name", "Changed"));
    // Two kinds of change are pending when the handle is closed, and both must be dropped.
    ASSERT_TRUE(f.removeCovers());
    f.close();
    EXPECT_FALSE(f.isOpen());
  }
  {
    TagFile f = openFile(path);
    ASSERT_TRUE(f.setText("name", "Changed"));
  }  // the destructor does not save either
  EXPECT_EQ(readBytes(path), before);
}

// Whether the moov comes before the media, as the open found the file, in both modes;
// a save that appends the moov makes the next open say no.
TEST(EditRead, MetadataFirstIsTheLayoutAsOpened) {
  ScratchDir dir;
  // The item list is there but empty, so each layout differs only in where the moov stands.
  const Bytes moov = b::moov({b::mvhd(), b::trak({300}), b::udta({b::meta(b::box("ilst", {}))})});
  const struct {
    const char* layout;
    Bytes file;
    bool first;
  } cases[] = {
      {"ftyp moov mdat", b::cat({b::ftyp(), moov, b::mdat(200)}), true},
      {"ftyp free moov mdat", b::cat({b::ftyp(), b::freeBox(64), moov, b::mdat(200)}), true},
      {"ftyp moov", b::cat({b::ftyp(), moov}), true},
      {"ftyp mdat moov", b::cat({b::ftyp(), b::mdat(200), moov}), false},
      {"ftyp mdat free moov mdat",
       b::cat({b::ftyp(), b::mdat(100), b::freeBox(16), moov, b::mdat(100)}), false},
  };
  // A file without media counts as metadata first, and a single mdat before the moov is enough for
  // no, even when more media follows it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.layout);
    const auto path = writeScratch(dir, c.file);
    for (OpenMode mode : {OpenMode::Read, OpenMode::Edit}) {
      TagFile f = openFile(path, mode);
      EXPECT_EQ(f.metadataFirst(), c.first);
      f.close();
      // A closed handle answers no, also for the layouts that had just answered yes.
      EXPECT_FALSE(f.metadataFirst());
    }
  }
  const auto path = writeScratch(dir, cases[0].file);
  {
    TagFile f = openFile(path);
    // In this layout the mdat follows the moov at once, and a title of 1000 bytes cannot fit in
    // between.
    ASSERT_TRUE(f.setText("name", std::string(1000, 'x')));  // no room in front: appended
    ASSERT_TRUE(f.save());
  }
  EXPECT_FALSE(openFile(path, OpenMode::Read).metadataFirst());
}

// Every child of the item list goes, those no key names included: freeform items
// without a data atom, without mean and name, named by NULs, and bytes after the last
// item.
TEST(EditSave, RemovingEveryItemLeavesAnEmptyItemList) {
  ScratchDir dir;
  std::vector<Bytes> items = othersItems();
  items.push_back(
      b::box("----", b::cat({b::fullText("mean", "com.example"), b::fullText("name", "NODATA")})));
  items.push_back(b::box("----", b::text("neither mean nor name")));
  items.push_back(b::freeform("com.apple.iTunes", std::string(8, '\0'), {b::text("nul name")}));
  // Four loose bytes, too few for even a box header, put after the last item.
  items.push_back(b::str("junk"));  // no item box
  const auto path = writeScratch(dir, fileWith(items));
  {
    TagFile f = openFile(path);
    ASSERT_TRUE(f.removeEveryItem());
    EXPECT_TRUE(f.items().empty());
    ASSERT_TRUE(f.save());
  }
  const Bytes file = readBytes(path);
  EXPECT_TRUE(rawItems(file).empty());
  // The new moov is appended; the old one, before it, is typed free now.
  const auto ilst =
      std::find_end(file.begin(), file.end(), std::begin("ilst"), std::end("ilst") - 1);
  // The search takes the last match, which lies in the appended moov, because the old item list is
  // still in the file further up. The minus one leaves out the NUL that ends the literal.
  ASSERT_NE(ilst, file.end());
  // The size of a box is the four bytes before its type, and 8 is the header alone.
  EXPECT_EQ(be32(file, size_t(ilst - file.begin()) - 4), 8u);  // nothing inside
}

// A path holding a NUL would name the file before the NUL: refused, for reading too.
TEST(EditErrors, APathHoldingANulIsRefused) {
  ScratchDir dir;
  const auto path = writeScratch(dir, fileWith({kOddType}));
  const Bytes before = readBytes(path);
  for (OpenMode mode : {OpenMode::Read, OpenMode::Edit}) {
    // The NUL is made with the count constructor because a literal "\0" would be taken as an empty
    // string. Cut at the NUL, the path would name the file that exists, and the open would
    // succeed.
    const auto opened = TagFile::open(path.string() + std::string(1, '\0') + ".bak", mode);
    EXPECT_FALSE(opened.ok());
    EXPECT_EQ(opened.reason, MP4_REASON_INVALID_ARGUMENT);
  }
  // The record interface has no result object, so it reports a refusal by returning null and
  // leaving the reason for MP4GetLastReason.
  const auto record = MP4Metadata::initWithFileURL(FileURL::fromPath(path.string() + '\0'));
  EXPECT_EQ(record, nullptr);
  EXPECT_EQ(MP4GetLastReason(), MP4_REASON_INVALID_ARGUMENT);
  EXPECT_EQ(readBytes(path), before);
}

TEST(EditErrors, RefusedWithAReason) {
  ScratchDir dir;
  const auto path = writeScratch(dir, fileWith({kOddType}));
  const Bytes before = readBytes(path);
  // A reading and an editing handle are open on the same file together.
  TagFile reader = openFile(path, OpenMode::Read);
  TagFile f = openFile(path);
  // The calls are lambdas that capture the two handles by reference, so the handles must be
  // declared before the table and outlive it.
  struct Case {
    const char* what;
    std::function<Status()> call;
    MP4Reason reason;
  };
  const Case cases[] = {
      {"read-only handle", [&] { return reader.setText("name", "x"); },
       MP4_REASON_INVALID_ARGUMENT},
      {"unknown key", [&] { return f.setText("nope", "x"); }, MP4_REASON_INVALID_ARGUMENT},
      {"wrong kind", [&] { return f.setInteger("name", 1); }, MP4_REASON_INVALID_ARGUMENT},
      {"bool on an integer row", [&] { return f.setBoolean("tempo", true); },
       MP4_REASON_INVALID_ARGUMENT},
      {"invalid UTF-8", [&] { return f.setText("name", "\xff\xfe"); }, MP4_REASON_INVALID_ARGUMENT},
      {"uuid as an item code",
       [&] {
         return f.setData("uuid", {{0, 0, {1}}});
       },
       MP4_REASON_INVALID_ARGUMENT},
      {"freeform through setData",
       [&] {
         return f.setData("----", {{1, 0, {1}}});
       },
       MP4_REASON_INVALID_ARGUMENT},
      {"no four-byte code",
       [&] {
         return f.setData("abcde", {{1, 0, {1}}});
       },
       MP4_REASON_INVALID_ARGUMENT},
      {"type code past 24 bits",
       [&] {
         // 1 << 24 is 16777216, the first number that does not fit in 24 bits.
         return f.setData("zzzz", {{1u << 24, 0, {1}}});
       },
       MP4_REASON_INVALID_ARGUMENT},
      {"freeform without a name", [&] { return f.setFreeformTexts("com.example", "", {"x"}); },
       MP4_REASON_INVALID_ARGUMENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Status s = c.call();
    EXPECT_FALSE(s);
    EXPECT_EQ(s.reason, c.reason);
    // The reason is given twice, in the returned Status and as the last reason, and the two must
    // agree.
    EXPECT_EQ(MP4GetLastReason(), c.reason);
  }
  // After all the refusals the handle can still be saved, and the unchanged file shows that no
  // refused call left a pending change.
  ASSERT_TRUE(f.save());
  // A save ends the editing on a handle, even one that had nothing to write: a later change and a
  // second save are both refused.
  EXPECT_EQ(f.setText("name", "after save").reason, MP4_REASON_INVALID_ARGUMENT);
  EXPECT_EQ(f.save().reason, MP4_REASON_INVALID_ARGUMENT);
  EXPECT_EQ(readBytes(path), before);

  const auto missing = TagFile::open((dir.path() / "missing.m4a").string(), OpenMode::Read);
  EXPECT_FALSE(missing.ok());
  EXPECT_EQ(missing.reason, MP4_REASON_NOT_FOUND);
  const auto text = TagFile::open(fixture("text.mp4").string(), OpenMode::Read);
  EXPECT_FALSE(text.ok());
  // Only that a reason is given is checked here, not which one.
  EXPECT_NE(text.reason, MP4_REASON_NONE);
}

}  // namespace
}  // namespace quorvane::testing
