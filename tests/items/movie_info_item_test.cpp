// The movie-info item "iTunMOVI" in files.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "items/freeform_file.h"
#include "platform/plist.h"
#include "quorvane/items.h"
#include "quorvane/metadata.h"

namespace quorvane {
namespace {

using namespace quorvane::testing;
using Names = std::vector<std::string>;

// Checks how movie credits travel between the property lists stored in a file's items and the
// ItemDictionary and MP4Metadata forms. Reading cases start from a fixture or from XML built by
// payload and names, and compare what readMovi or recordOf returns. Writing cases edit a scratch
// copy, then look at it twice: through the reader, and through payloadOf, which parses the stored
// bytes so that keys the reader ignores show up too. Several cases rest on the difference between
// an absent credit, which is null in the record, and an empty list.
const char* const kMovi = "iTunMOVI";

ItemDictionary readMovi(const std::filesystem::path& path) {
  ItemDictionary dictionary;
  read(path, [&](MP4FileHandle handle) { dictionary = MP4ItmfReadItunMOVI(handle); });
  return dictionary;
}

// Starts as false, so a file that can't be opened never counts as written.
bool writeMovi(const std::filesystem::path& path, const ItemDictionary* dictionary) {
  bool result = false;
  modify(path, [&](MP4FileHandle handle) { result = MP4ItmfWriteItunMOVI(handle, dictionary); });
  return result;
}

// Every credit holds "stale" before the read, so a null in the returned record proves that the
// reader cleared that field. The record can then be changed and written back, which is how the
// round-trip cases use it.
std::shared_ptr<MP4Metadata> recordOf(const std::filesystem::path& path) {
  auto record = MP4Metadata::init();
  record->setStudio(makeText("stale"));
  record->setCast(makeNameList({"stale"}));
  record->setDirectors(makeNameList({"stale"}));
  record->setProducers(makeNameList({"stale"}));
  record->setScreenwriters(makeNameList({"stale"}));
  read(path, [&](MP4FileHandle handle) { record->readItmfMOVIOfHandle(handle); });
  return record;
}

// An XML property list around the body of its top-level object.
FreeformItem payload(const std::string& body) {
  // The body goes in as it is, so callers must pass well-formed XML with its special characters
  // already escaped. The item has a single data element; callers that build an item of several
  // elements take it out with [0].
  return {{MP4_ITMF_BT_UTF8,
           bytesOf("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + body +
                   "</plist>")}};
}

// Builds the stored shape of a credit list: names({"X"}) gives an array of one dictionary whose
// key "name" holds X. Names are not escaped, and an empty list gives an empty array.
std::string names(const Names& list) {
  std::string out = "<array>";
  for (const std::string& n : list) out += "<dict><key>name</key><string>" + n + "</string></dict>";
  return out + "</array>";
}

// The one iTunMOVI payload of the file, parsed.
PlistDict payloadOf(const std::filesystem::path& path) {
  auto items = iTunesItems(path, kMovi);
  EXPECT_EQ(items.size(), 1u);
  // ASSERT macros need a function that returns void, so the checks here only record a failure, and
  // this guard keeps the indexing below within range.
  if (items.size() != 1 || items[0].size() != 1) return {};
  EXPECT_EQ(items[0][0].typeCode, MP4_ITMF_BT_UTF8);
  const Bytes& bytes = items[0][0].value;
  // The minimum keeps the prefix inside a value shorter than five bytes, which then fails the
  // comparison instead of being read past its end.
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + std::min<std::size_t>(5, bytes.size())),
            "<?xml");
  auto parsed = parsePlist(bytes.data(), bytes.size());
  EXPECT_TRUE(parsed && parsed->asDict());
  // Returned by value, because the parsed object ends with this call.
  return parsed && parsed->asDict() ? *parsed->asDict() : PlistDict{};
}

// The keys are literals, not the library's constants, so the expectation does not move along with
// them.
const ItemDictionary kFixtureCredits = {
    {"studio", std::string("Example Studio")}, {"cast", Names{"Actor One", "Actor Two"}},
    {"directors", Names{"Director One"}},      {"producers", Names{"Producer One", "Producer Two"}},
    {"screenwriters", Names{"Writer One"}},
};

TEST(MovieInfoItem, XmlAndBinaryPayloadsGiveTheFiveKeysAndNothingElse) {
  // Whole dictionaries are compared, so an additional key in the result would fail as surely as a
  // missing one. The XML and the binary form must give the same result.
  EXPECT_EQ(readMovi(fixture("movi-xml.m4v")), kFixtureCredits);
  EXPECT_EQ(readMovi(fixture("movi-binary.m4v")), kFixtureCredits);

  auto record = recordOf(fixture("movi-xml.m4v"));
  ASSERT_NE(record->studio(), nullptr);
  EXPECT_EQ(*record->studio(), "Example Studio");
  EXPECT_EQ(*record->cast(), (Names{"Actor One", "Actor Two"}));
  EXPECT_EQ(*record->directors(), (Names{"Director One"}));
  EXPECT_EQ(*record->producers(), (Names{"Producer One", "Producer Two"}));
  EXPECT_EQ(*record->screenwriters(), (Names{"Writer One"}));
}

// An unreadable payload is no error for the reader: the dictionary is empty, and the record's
// fields are cleared instead of keeping their old values.
TEST(MovieInfoItem, APayloadThatIsNoPropertyListContributesNothing) {
  EXPECT_TRUE(readMovi(fixture("movi-notplist.m4v")).empty());
  auto record = recordOf(fixture("movi-notplist.m4v"));
  EXPECT_EQ(record->studio(), nullptr);
  EXPECT_EQ(record->cast(), nullptr);
  EXPECT_EQ(record->directors(), nullptr);
  EXPECT_EQ(record->producers(), nullptr);
  EXPECT_EQ(record->screenwriters(), nullptr);
}

TEST(MovieInfoItem, KeysMergeAcrossItemsTheLastCarrierWinning) {
  // Merging works key by key, not item by item. The studio comes from the last item that carries
  // one, while cast and directors survive although another item lacks them.
  ItemDictionary expected = {{"studio", std::string("Second Studio")},
                             {"cast", Names{"Actor One"}},
                             {"directors", Names{"Director One"}}};
  EXPECT_EQ(readMovi(fixture("movi-two.m4v")), expected);

  // Inside one item too, and an unreadable element in between changes nothing.
  ScratchDir dir;
  // Traced through the three elements: the first gives studio A and cast X, the second can't be
  // parsed and is passed over, and the third replaces only the studio. The result is studio B with
  // cast X.
  FreeformItem elements = payload("<dict><key>studio</key><string>A</string><key>cast</key>" +
                                  names({"X"}) + "</dict>");
  elements.push_back({MP4_ITMF_BT_UTF8, bytesOf("garbage")});
  elements.push_back(payload("<dict><key>studio</key><string>B</string></dict>")[0]);
  std::filesystem::path path = withItems(dir, "audio.m4a", kMovi, {elements});
  expected = {{"studio", std::string("B")}, {"cast", Names{"X"}}};
  EXPECT_EQ(readMovi(path), expected);
}

TEST(MovieInfoItem, OnlyTheOtherCastIsAbsentWhenThePayloadHasStudioAndCast) {
  ScratchDir dir;
  // The payload also carries a key that is no credit; it must not disturb the two that are, and
  // the three missing credits must come out null.
  std::filesystem::path path = withItems(
      dir, "audio.m4a", kMovi,
      {payload("<dict><key>studio</key><string>S</string><key>cast</key>" + names({"Ann", "Bob"}) +
               "<key>other</key><string>ignored</string></dict>")});
  auto record = recordOf(path);
  EXPECT_EQ(*record->studio(), "S");
  EXPECT_EQ(*record->cast(), (Names{"Ann", "Bob"}));
  EXPECT_EQ(record->directors(), nullptr);
  EXPECT_EQ(record->producers(), nullptr);
  EXPECT_EQ(record->screenwriters(), nullptr);
}

TEST(MovieInfoItem, NameDictionariesWithoutATextNameAreSkipped) {
  ScratchDir dir;
  // Of these five entries two survive. The second has no name, the third is no dictionary and the
  // fourth has a number as its name, so First and Third remain, in their order.
  const std::string cast =
      "<array><dict><key>name</key><string>First</string></dict>"
      "<dict><key>role</key><string>no name</string></dict>"
      "<string>not a dictionary</string>"
      "<dict><key>name</key><integer>7</integer></dict>"
      "<dict><key>name</key><string>Third</string><key>role</key><string>x</string></dict>"
      "</array>";
  // No entry here has a name, yet the value is an array, so the key is present with an empty list.
  const std::string nobody =
      "<array><dict><key>role</key><string>a</string></dict><integer>1</integer></array>";
  std::filesystem::path path = withItems(
      dir, "audio.m4a", kMovi,
      {payload("<dict><key>cast</key>" + cast + "<key>directors</key>" + nobody + "</dict>")});
  ItemDictionary expected = {{"cast", Names{"First", "Third"}}, {"directors", Names{}}};
  EXPECT_EQ(readMovi(path), expected);
  auto record = recordOf(path);
  ASSERT_NE(record->directors(), nullptr) << "no name at all is an empty list, not absent";
  EXPECT_TRUE(record->directors()->empty());
}

TEST(MovieInfoItem, ShapesOfTheWrongKindContributeNothing) {
  ScratchDir dir;
  // The later items would win if their values were usable. A number as studio and a text as cast
  // are ignored, so "Kept" stays for both. The producers value is an array, though one without
  // name dictionaries, so it counts as an empty list and replaces the earlier one.
  std::filesystem::path path =
      withItems(dir, "audio.m4a", kMovi,
                {payload("<dict><key>studio</key><string>Kept</string><key>cast</key>" +
                         names({"Kept"}) + "<key>producers</key>" + names({"Kept"}) + "</dict>"),
                 // top level not a dictionary
                 payload("<array><dict><key>studio</key><string>Lost</string></dict></array>"),
                 // studio not text, cast not an array, producers an array of texts
                 payload("<dict><key>studio</key><integer>5</integer>"
                         "<key>cast</key><string>Lost</string>"
                         "<key>producers</key><array><string>Lost</string></array></dict>")});
  ItemDictionary expected = {
      {"studio", std::string("Kept")}, {"cast", Names{"Kept"}}, {"producers", Names{}}};
  EXPECT_EQ(readMovi(path), expected);
}

TEST(MovieInfoItem, RecordWithoutCreditsRemovesEveryItem) {
  ScratchDir dir;
  std::filesystem::path path =
      withItems(dir, "audio.m4a", kMovi,
                {payload("<dict><key>studio</key><string>A</string></dict>"),
                 payload("<dict><key>studio</key><string>B</string></dict>")});
  // The record was never read from the file, so it has no credits, while the file has a studio.
  // That difference is what makes the write remove the items.
  auto record = MP4Metadata::init();
  bool result = false;
  modify(path, [&](MP4FileHandle handle) { result = record->writeItmfMOVIOfHandle(handle); });
  EXPECT_TRUE(result);
  EXPECT_TRUE(iTunesItems(path, kMovi).empty());

  const ItemDictionary empty;
  for (const ItemDictionary* dictionary : {static_cast<const ItemDictionary*>(nullptr), &empty}) {
    // A fresh copy for each pass, since the write before it removed the items.
    path = dir.copy("movi-two.m4v");
    EXPECT_TRUE(writeMovi(path, dictionary));
    EXPECT_TRUE(iTunesItems(path, kMovi).empty());
  }
}

TEST(MovieInfoItem, AnEmptyCastIsWrittenAsAnEmptyArrayAndReadBackEmpty) {
  ScratchDir dir;
  std::filesystem::path path = dir.copy("audio.m4a");
  auto record = MP4Metadata::init();
  record->setCast(makeNameList({}));
  bool result = false;
  modify(path, [&](MP4FileHandle handle) { result = record->writeItmfMOVIOfHandle(handle); });
  EXPECT_TRUE(result);
  PlistDict written = payloadOf(path);
  // Credits that are null in the record leave no key behind; only the empty cast is written.
  ASSERT_EQ(written.keys, std::vector<std::string>{"cast"});
  ASSERT_NE(written.values[0].asArray(), nullptr);
  EXPECT_TRUE(written.values[0].asArray()->empty());

  auto back = recordOf(path);
  // Empty must not turn into null on the way back, or a second write would drop the key.
  ASSERT_NE(back->cast(), nullptr);
  EXPECT_TRUE(back->cast()->empty());
  EXPECT_EQ(back->studio(), nullptr);
  EXPECT_EQ(back->directors(), nullptr);
  EXPECT_EQ(back->producers(), nullptr);
  EXPECT_EQ(back->screenwriters(), nullptr);
}

TEST(MovieInfoItem, CreditsComeBackInOrderWithRepeatsAndNonAsciiNames) {
  ScratchDir dir;
  // The fixture starts with two items, so the write also has to bring them down to one.
  std::filesystem::path path = dir.copy("movi-two.m4v");
  auto record = MP4Metadata::init();
  // The texts hold characters with a meaning in XML, and the cast repeats a name, which a reader
  // or writer that treated the list as a set would lose.
  record->setStudio(makeText("Studio <&> \"Ω\""));
  record->setCast(makeNameList({"Zoë", "Ana", "Zoë"}));
  record->setDirectors(makeNameList({"Jean-Luc Godard", "黒澤 明", "A & B"}));
  record->setProducers(makeNameList({"P1", "P2", "P3"}));
  record->setScreenwriters(makeNameList({"W <1>", "W 2", "W 3"}));
  bool result = false;
  modify(path, [&](MP4FileHandle handle) { result = record->writeItmfMOVIOfHandle(handle); });
  EXPECT_TRUE(result);
  EXPECT_EQ(iTunesItems(path, kMovi).size(), 1u);
  auto back = recordOf(path);
  EXPECT_EQ(*back->studio(), *record->studio());
  EXPECT_EQ(*back->cast(), *record->cast());
  EXPECT_EQ(*back->directors(), *record->directors());
  EXPECT_EQ(*back->producers(), *record->producers());
  EXPECT_EQ(*back->screenwriters(), *record->screenwriters());

  PlistDict written = payloadOf(path);
  EXPECT_EQ(written.keys.size(), 5u);
  const PlistValue* cast = written.find("cast");
  ASSERT_TRUE(cast && cast->asArray());
  // Looks at the stored form: an entry made from a plain name is a dictionary with the key "name"
  // and no other.
  const PlistDict* first = cast->asArray()->at(0).asDict();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->keys, std::vector<std::string>{"name"});
}

// Credits read and written back unchanged leave the items as they are, whatever
// their form: other keys beside the credits, a binary property list, two
// items merged, a payload that is no property list.
TEST(MovieInfoItem, CreditsWrittenBackUnchangedKeepTheItems) {
  ScratchDir dir;
  for (const char* name :
       {"movi-xml.m4v", "movi-binary.m4v", "movi-two.m4v", "movi-notplist.m4v"}) {
    SCOPED_TRACE(name);
    std::filesystem::path path = dir.copy(name);
    const Bytes before = readBytes(path);
    auto record = recordOf(path);
    bool result = false;
    modify(path, [&](MP4FileHandle handle) { result = record->writeItmfMOVIOfHandle(handle); });
    EXPECT_TRUE(result);
    // For movi-notplist.m4v this dictionary is empty, yet the item must stay, because no credits
    // is also what the file reads as. In RecordWithoutCreditsRemovesEveryItem the same empty value
    // differs from what the file holds, and so removes the items.
    const ItemDictionary dictionary = readMovi(path);
    EXPECT_TRUE(writeMovi(path, &dictionary));
    EXPECT_EQ(readBytes(path), before);
  }
}

// XML readers turn CR and CR LF into LF; a CR in a name is written as a
// character reference, so it comes back, here and in other readers.
TEST(MovieInfoItem, CarriageReturnsInNamesSurviveTheXML) {
  ScratchDir dir;
  std::filesystem::path path = dir.copy("movi-two.m4v");
  auto record = MP4Metadata::init();
  record->setStudio(makeText("Line one\r\nline two"));
  record->setCast(makeNameList({"A\rB", "C\r"}));
  bool result = false;
  modify(path, [&](MP4FileHandle handle) { result = record->writeItmfMOVIOfHandle(handle); });
  ASSERT_TRUE(result);
  const auto items = iTunesItems(path, kMovi);
  ASSERT_EQ(items.size(), 1u);
  const std::string xml(items[0][0].value.begin(), items[0][0].value.end());
  // No raw CR may be stored at all. Of the pair CR LF only the CR becomes a reference, so the LF
  // still follows it directly.
  EXPECT_EQ(xml.find('\r'), std::string::npos);
  EXPECT_NE(xml.find("Line one&#13;\nline two"), std::string::npos);
  auto back = recordOf(path);
  EXPECT_EQ(*back->studio(), "Line one\r\nline two");
  EXPECT_EQ(*back->cast(), (std::vector<std::string>{"A\rB", "C\r"}));
}

// Gives a comparable text for any property list value. A missing key yields its own marker, so it
// equals only another missing key and never a stored value.
std::string xmlOf(const PlistValue* value) {
  if (!value) return "(absent)";
  return serializePlistXML(*value).value_or("(unserializable)");
}

// A change of one credit keeps every other key of the payload and its value: keys
// beside the credits, and a credit that did not change as it was read (its name
// dictionaries' other keys with it).
TEST(MovieInfoItem, AChangeOfOneCreditKeepsEveryOtherKeyOfThePayload) {
  const std::string assetInfo =
      "<key>asset-info</key><dict><key>file-size</key><integer>123456</integer></dict>"
      "<key>screen-format</key><string>widescreen</string>";
  const std::string cast =
      "<key>cast</key><array><dict><key>name</key><string>Ann</string>"
      "<key>adamId</key><integer>42</integer></dict></array>";
  // The cast entry carries adamId beside the name, which the record has no place for. Whether it
  // survives shows if the cast was kept as read or built again from its names.
  const FreeformItem original =
      payload("<dict>" + assetInfo + cast + "<key>studio</key><string>S</string></dict>");
  struct Case {
    const char* what;
    std::function<void(MP4Metadata&)> change;
    // Must be listed in alphabetical order, because the keys found in the file are sorted before
    // the comparison.
    std::vector<std::string> keys;  // the credits left in the payload
    // True when the stored cast must equal the original with adamId included. It is false both for
    // a changed cast and for a removed one.
    bool castAsRead;
  };
  const Case cases[] = {
      {"studio changed",
       [](MP4Metadata& r) { r.setStudio(makeText("Other")); },
       {"cast", "studio"},
       true},
      {"cast changed",
       [](MP4Metadata& r) { r.setCast(makeNameList({"Bo"})); },
       {"cast", "studio"},
       false},
      {"directors added",
       [](MP4Metadata& r) { r.setDirectors(makeNameList({"D"})); },
       {"cast", "directors", "studio"},
       true},
      {"every credit removed",
       [](MP4Metadata& r) {
         // Both credits of the payload go, but the item must stay, since its other two keys still
         // need it.
         r.setStudio(nullptr);
         r.setCast(nullptr);
       },
       {},
       false},
  };
  ScratchDir dir;
  const auto reference = withItems(dir, "audio.m4a", kMovi, {original});
  // The baseline is parsed from a file that was crafted but not edited, so both sides of each
  // comparison went through the same parser. The name hides the helper function read for the rest
  // of this test.
  const PlistDict read = payloadOf(reference);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto path = withItems(dir, "audio.m4a", kMovi, {original});
    // The record is filled from the file before the change, so the credits that a case leaves
    // alone are written with the values they were read with.
    auto record = recordOf(path);
    c.change(*record);
    bool result = false;
    modify(path, [&](MP4FileHandle handle) { result = record->writeItmfMOVIOfHandle(handle); });
    ASSERT_TRUE(result);
    const PlistDict written = payloadOf(path);
    for (const char* key : {"asset-info", "screen-format"}) {
      EXPECT_EQ(xmlOf(written.find(key)), xmlOf(read.find(key))) << key;
    }
    std::vector<std::string> credits;
    for (const std::string& key : written.keys) {
      if (key != "asset-info" && key != "screen-format") credits.push_back(key);
    }
    std::sort(credits.begin(), credits.end());
    EXPECT_EQ(credits, c.keys);
    // Compares two truth values: whether the cast stayed the same, and whether it should have.
    EXPECT_EQ(xmlOf(written.find("cast")) == xmlOf(read.find("cast")), c.castAsRead);
  }
}

TEST(MovieInfoItem, DictionaryWithoutCreditsAddsAnEmptyTopLevelDictionary) {
  // Only other keys, or the credit keys with values of the wrong kind.
  const std::vector<ItemDictionary> dictionaries = {
      {{MP4ItmfContentRatingKey, std::string("mpaa|R|400|")}},
      {{MP4ItmfStudioKey, Names{"not", "text"}}, {MP4ItmfCastKey, std::string("not a list")}},
  };
  ScratchDir dir;
  // Neither dictionary is empty, so both count as something to write, though no entry is a usable
  // credit. The expected item holds a dictionary without keys; payloadOf itself reports a missing
  // item.
  for (const ItemDictionary& dictionary : dictionaries) {
    std::filesystem::path path = dir.copy("audio.m4a");
    EXPECT_TRUE(writeMovi(path, &dictionary));
    EXPECT_TRUE(payloadOf(path).keys.empty());
  }
}

}  // namespace
}  // namespace quorvane
