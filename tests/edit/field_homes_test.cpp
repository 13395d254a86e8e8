// Fields of several families through the edit API: read from the first family that
// holds them, written to every family the file holds and to no other, as the host
// chooses; the conversions of dates, keywords and places; refusals.
#include <gtest/gtest.h>

#include "edit/edit_files.h"

namespace quorvane::testing {
namespace {

// Gives the first string of the first text whose code matches, by value, so the result outlives
// the data. An absent code yields "(none)", which makes a failed comparison readable. A matching
// text must hold at least one string, because front() on an empty list is undefined.
std::string textBox(const UserData& data, const std::string& code) {
  for (const UserDataText& t : data.texts) {
    if (t.code == code) return t.strings.front().text;
  }
  return "(none)";
}

// The pointer refers into data.assets, so the UserData must outlive it; the tests keep theirs in a
// named local for that reason. Null means that no asset has the code.
const Asset* assetOf(const UserData& data, const std::string& code) {
  for (const Asset& a : data.assets) {
    if (a.code == code) return &a;
  }
  return nullptr;
}

TEST(FieldHomes, ReadsFromTheFirstFamilyThatHoldsTheField) {
  struct Case {
    const char* file;
    const char* field;
    const char* value;
    Family family;
  };
  const Case cases[] = {
      {"user-data/families.mov", "title", "Item Title", Family::ItemList},
      {"user-data/families.mov", "album", "Movie Album", Family::UserData},
      {"user-data/families.mov", "make", "Canon", Family::UserData},
      {"user-data/assets.3gp", "title", "Asset Title", Family::Assets},
      {"user-data/assets.3gp", "date", "2021", Family::Assets},
      {"user-data/crafted.3gp", "keywords", "one, two", Family::Assets},
      {"user-data/crafted.3gp", "location", "+48.8577+002.2950+035.000/", Family::Assets},
      {"quicktime-keys.mov", "model", "iPhone 15 Pro", Family::QuickTimeKeys},
  };
  for (const Case& c : cases) {
    TagFile file = openFile(fixture(c.file), OpenMode::Read);
    const auto found = file.field(c.field);
    // Must be an ASSERT, since the next lines dereference the result.
    ASSERT_TRUE(found) << c.file << " " << c.field;
    EXPECT_EQ(found->value, c.value) << c.file << " " << c.field;
    EXPECT_EQ(found->family, c.family) << c.file << " " << c.field;
  }
  TagFile file = openFile(fixture("user-data/families.mov"), OpenMode::Read);
  EXPECT_EQ(file.fieldEverywhere("title").size(), 3u) << "item list, text box, asset";
  // A field that no family in the file holds comes back empty.
  EXPECT_FALSE(file.field("software"));
}

TEST(FieldHomes, WritesEveryFamilyTheFileHoldsAndMakesNone) {
  ScratchDir dir;
  const auto mov = dir.copy("user-data/families.mov", "families.mov");
  const auto gp = dir.copy("user-data/crafted.3gp", "crafted.3gp");
  const auto keys = dir.copy("quicktime-keys.mov", "keys.mov");
  // The same two edits go to three files that hold different families, so the differences checked
  // below come from the files alone.
  for (const auto& path : {mov, gp, keys}) {
    TagFile file = openFile(path);
    ASSERT_TRUE(file.setField("title", "New Title"));
    ASSERT_TRUE(file.setField("date", "2024-05-06T10:00:00Z"));
    ASSERT_TRUE(file.save());
  }
  {
    TagFile file = openFile(mov, OpenMode::Read);
    const UserData data = *file.userData().value;
    EXPECT_EQ(file.text("name"), "New Title");
    EXPECT_EQ(textBox(data, "\xa9nam"), "New Title");
    EXPECT_EQ(assetOf(data, "titl")->text, "New Title");
    EXPECT_EQ(assetOf(data, "titl")->language, "eng") << "its language kept";
    // This asset carries only a year, so "2024-05-06T10:00:00Z" is cut down to 2024.
    EXPECT_EQ(assetOf(data, "yrrc")->year, 2024);
    EXPECT_TRUE(file.quickTimeItems().empty()) << "no QuickTime keys made";
    // The literal is split because a hex escape takes every hex digit that follows: unsplit, the
    // "a" of "alb" would join \xa9. "\xa9nam" needs no split, as "n" is not a hex digit.
    EXPECT_EQ(textBox(data,
                      "\xa9"
                      "alb"),
              "Movie Album")
        << "other fields stay";
  }
  {
    TagFile file = openFile(gp, OpenMode::Read);
    const UserData data = *file.userData().value;
    EXPECT_EQ(assetOf(data, "titl")->text, "New Title");
    EXPECT_EQ(textBox(data, "\xa9nam"), "New Title");
    EXPECT_EQ(file.text("name"), "New Title");
  }
  {
    TagFile file = openFile(keys, OpenMode::Read);
    EXPECT_EQ(file.quickTimeValue("com.apple.quicktime.title"),
              std::optional<QuickTimeValue>(std::string("New Title")));
    EXPECT_TRUE(file.userData().value->empty()) << "no user data made";
  }
}

TEST(FieldHomes, TheHostChoosesTheFamiliesAndRemovals) {
  ScratchDir dir;
  const auto path = dir.copy("user-data/crafted.3gp", "crafted.3gp");
  {
    TagFile file = openFile(path);
    // The mask limits this edit to the item list, so the asset further down must still read "Asset
    // Title".
    ASSERT_TRUE(file.setField("title", "Only Items", familyBit(Family::ItemList)));
    // The text gives latitude and longitude but no body or place name, so the asset's existing
    // "earth" and "Paris" must survive.
    ASSERT_TRUE(file.setField("location", "-33.8568+151.2153/"));
    // The uneven spacing is deliberate: splitting at commas and trimming must give exactly "red",
    // "green" and "blue".
    ASSERT_TRUE(file.setField("keywords", "red , green,blue"));
    // A nullopt value removes the field instead of setting it.
    ASSERT_TRUE(file.setField("genre", std::nullopt));
    ASSERT_TRUE(file.save());
  }
  TagFile file = openFile(path, OpenMode::Read);
  const UserData data = *file.userData().value;
  EXPECT_EQ(file.text("name"), "Only Items");
  EXPECT_EQ(assetOf(data, "titl")->text, "Asset Title");
  const Asset* loci = assetOf(data, "loci");
  ASSERT_TRUE(loci);
  // The asset stores coordinates as 16.16 fixed point, in steps of about 0.000015, so the decimal
  // value returns only approximately and needs a tolerance.
  EXPECT_NEAR(loci->place.latitude, -33.8568, 1e-4);
  EXPECT_NEAR(loci->place.longitude, 151.2153, 1e-4);
  EXPECT_EQ(loci->place.body, "earth") << "what the text does not say is kept";
  EXPECT_EQ(loci->text, "Paris");
  // The text box keeps the location as a string, so it can be compared exactly.
  EXPECT_EQ(textBox(data, "\xa9xyz"), "-33.8568+151.2153/");
  EXPECT_EQ(assetOf(data, "kywd")->keywords, (std::vector<std::string>{"red", "green", "blue"}));
  EXPECT_FALSE(assetOf(data, "gnre"));
  EXPECT_FALSE(file.field("genre"));
}

TEST(FieldHomes, RefusesWhatNoFamilyCanHold) {
  ScratchDir dir;
  const auto path = dir.copy("no-metadata.mp4", "none.mp4");
  // Taken before any edit, as the reference for the byte comparison at the end.
  const Bytes before = readBytes(path);
  TagFile file = openFile(path);
  // Each pair is refused for its own cause; "north" is not a coordinate string, for instance, and
  // the byte 0xff can never occur in UTF-8.
  for (const auto& [field, value] : std::vector<std::pair<const char*, std::string>>{
           {"make", "Canon"}, {"location", "north"}, {"colour", "red"}, {"title", "a\xff"}}) {
    const Status s = file.setField(field, value);
    EXPECT_EQ(s.reason, MP4_REASON_INVALID_ARGUMENT) << field;
    EXPECT_FALSE(s.detail.empty()) << field;
  }
  // Saving after nothing but refusals must succeed and leave the file byte for byte the same,
  // which shows that a refused edit leaves nothing pending.
  ASSERT_TRUE(file.save());
  EXPECT_EQ(readBytes(path), before);
}

}  // namespace
}  // namespace quorvane::testing
