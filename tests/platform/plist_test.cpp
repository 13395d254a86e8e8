/*
 * Tests conversion between property list bytes and PlistValue trees: parsePlist reads XML and
 * binary input, serializePlistXML writes XML, and both return an empty optional when they refuse.
 * One sample document is checked by the same helper after an XML parse, a round trip and a binary
 * parse. The remaining tests feed damaged, deeply nested, heavily shared or NUL-holding input,
 * much of it assembled byte by byte, and expect a refusal instead of a crash.
 */
#include "platform/plist.h"

#include <gtest/gtest.h>
#include <plist/plist.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace quorvane {
namespace {

// The studio string mixes decimal, hexadecimal and named character references, so decoding has to
// handle all three. The value under "big" is the largest signed 64-bit integer, and the base64
// text decodes to the bytes 0, 1, 2 and 255.
const char kMovieInfo[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>studio</key>
	<string>Caf&#233; &amp; Fr&#xE8;res &lt;Films&gt;</string>
	<key>cast</key>
	<array>
		<dict><key>name</key><string>Zoë Ångström</string></dict>
		<dict><key>name</key><string>Bo</string></dict>
	</array>
	<key>count</key>
	<integer>-42</integer>
	<key>big</key>
	<integer>9223372036854775807</integer>
	<key>ratio</key>
	<real>2.5</real>
	<key>yes</key>
	<true/>
	<key>no</key>
	<false/>
	<key>when</key>
	<date>2001-01-02T00:00:00Z</date>
	<key>blob</key>
	<data>AAEC/w==</data>
	<key>empty</key>
	<dict/>
</dict>
</plist>
)";

std::optional<PlistValue> parse(const std::string& text) {
  // The length travels with the pointer, so binary input with embedded NUL bytes reaches the
  // parser whole.
  return parsePlist(text.data(), text.size());
}

// Checks every value of the document above.
void expectMovieInfo(const PlistValue& root) {
  const PlistDict* dict = root.asDict();
  // A failed ASSERT leaves only this helper; the calling test runs on.
  ASSERT_TRUE(dict);
  // Keys must come back in document order, not sorted.
  EXPECT_EQ(dict->keys, (std::vector<std::string>{"studio", "cast", "count", "big", "ratio", "yes",
                                                  "no", "when", "blob", "empty"}));
  ASSERT_TRUE(dict->find("studio") && dict->find("studio")->asString());
  EXPECT_EQ(*dict->find("studio")->asString(), "Caf\xC3\xA9 & Fr\xC3\xA8res <Films>");
  const PlistArray* cast = dict->find("cast")->asArray();
  ASSERT_TRUE(cast);
  ASSERT_EQ(cast->size(), 2u);
  EXPECT_EQ(*(*cast)[0].asDict()->find("name")->asString(), "Zo\xC3\xAB \xC3\x85ngstr\xC3\xB6m");
  EXPECT_EQ(*(*cast)[1].asDict()->find("name")->asString(), "Bo");
  EXPECT_EQ(std::get<std::int64_t>(dict->find("count")->value), -42);
  EXPECT_EQ(std::get<std::int64_t>(dict->find("big")->value), INT64_MAX);
  EXPECT_EQ(std::get<double>(dict->find("ratio")->value), 2.5);
  EXPECT_EQ(std::get<bool>(dict->find("yes")->value), true);
  EXPECT_EQ(std::get<bool>(dict->find("no")->value), false);
  // Dates count from the start of 2001, so 2 January is one day: 24 * 3600 = 86400.
  EXPECT_EQ(std::get<PlistDate>(dict->find("when")->value).secondsSince2001, 86400);
  EXPECT_EQ(std::get<std::vector<std::uint8_t>>(dict->find("blob")->value),
            (std::vector<std::uint8_t>{0, 1, 2, 255}));
  ASSERT_TRUE(dict->find("empty")->asDict());
  EXPECT_TRUE(dict->find("empty")->asDict()->keys.empty());
  EXPECT_FALSE(dict->find("missing"));
}

TEST(Plist, ParsesXML) {
  const auto root = parse(kMovieInfo);
  ASSERT_TRUE(root);
  expectMovieInfo(*root);
}

TEST(Plist, XMLRoundTrip) {
  const auto root = parse(kMovieInfo);
  ASSERT_TRUE(root);
  const auto xml = serializePlistXML(*root);
  ASSERT_TRUE(xml);
  EXPECT_TRUE(xml->starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")) << *xml;
  EXPECT_NE(xml->find("<plist version=\"1.0\">"), std::string::npos);
  EXPECT_NE(xml->find("<integer>-42</integer>"), std::string::npos);
  const auto again = parse(*xml);
  ASSERT_TRUE(again);
  expectMovieInfo(*again);
  // Writing is stable: the reparsed tree gives exactly the same text.
  EXPECT_EQ(serializePlistXML(*again), xml);
}

TEST(Plist, ParsesBinary) {
  const auto root = parse(kMovieInfo);
  ASSERT_TRUE(root);
  plist_t tree = nullptr;
  // The array's size includes the terminating NUL, which is not part of the document.
  plist_from_xml(kMovieInfo, sizeof kMovieInfo - 1, &tree);
  ASSERT_TRUE(tree);
  char* binary = nullptr;
  std::uint32_t length = 0;
  plist_to_bin(tree, &binary, &length);
  plist_free(tree);
  ASSERT_TRUE(binary);
  // The bytes are copied so that the library's buffer can go back through its own free function
  // before any later assertion can leave the test.
  const std::string bytes(binary, length);
  plist_to_bin_free(binary);
  ASSERT_TRUE(bytes.starts_with("bplist00"));

  const auto parsed = parse(bytes);
  ASSERT_TRUE(parsed);
  expectMovieInfo(*parsed);

  // A binary list ends in a 32-byte trailer that locates everything else, so each of these cuts
  // damages it, even the one that drops a single byte.
  for (std::size_t cut : {std::size_t{1}, bytes.size() / 2, bytes.size() - 1}) {
    SCOPED_TRACE(cut);
    EXPECT_FALSE(parse(bytes.substr(0, cut)));
  }
}

// The XML form holds whole seconds; a date beyond its range is not written.
TEST(Plist, DatesRoundTripToTheSecond) {
  // The fraction is cut off, not rounded: 86400.75 is written as second 00, not 01.
  const auto xml = serializePlistXML(PlistValue{PlistDate{86400.75}});
  ASSERT_TRUE(xml);
  EXPECT_NE(xml->find("<date>2001-01-02T00:00:00Z</date>"), std::string::npos) << *xml;
  const auto parsed = parse(*xml);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(std::get<PlistDate>(parsed->value).secondsSince2001, 86400);
  // 1e12 seconds is over 31,000 years, which a four-digit year cannot hold.
  EXPECT_FALSE(serializePlistXML(PlistValue{PlistDate{1e12}}));
}

TEST(Plist, RefusesWhatIsNotAPropertyList) {
  EXPECT_FALSE(parsePlist(nullptr, 10));
  EXPECT_FALSE(parsePlist("", 0));
  EXPECT_FALSE(parse("not a property list"));
  // The magic alone is recognisable as binary but has no trailer. The next input is long enough to
  // have one, but it is filled with 0xFF, so its counts and offsets point far outside the data.
  EXPECT_FALSE(parse("bplist00"));
  EXPECT_FALSE(parse(std::string("bplist00") + std::string(40, '\xFF')));
  const std::string xml = kMovieInfo;
  EXPECT_FALSE(parse(xml.substr(0, xml.size() / 2)));
  EXPECT_FALSE(parse("<plist version=\"1.0\"><dict></array></plist>"));
}

std::string nestedArrays(int depth) {
  std::string xml = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
  for (int i = 0; i < depth; ++i) xml += "<array>";
  for (int i = 0; i < depth; ++i) xml += "</array>";
  return xml + "</plist>";
}

PlistValue nestedValue(int depth) {
  // The starting empty array already counts as one level, so the loop begins at 1. nestedValue(65)
  // thus has the same shape as nestedArrays(65).
  PlistValue value{PlistArray{}};
  for (int i = 1; i < depth; ++i) value = PlistValue{PlistArray{value}};
  return value;
}

TEST(Plist, NestingIsBounded) {
  EXPECT_TRUE(parse(nestedArrays(65)));  // the outermost at depth 0, the innermost at 64
  EXPECT_FALSE(parse(nestedArrays(66)));
  EXPECT_FALSE(parse(nestedArrays(2000000)));  // would overflow libplist's stack

  // The writer keeps the same limit as the parser, so a tree that can be written is not too deep
  // to be read back.
  EXPECT_TRUE(serializePlistXML(nestedValue(65)));
  EXPECT_FALSE(serializePlistXML(nestedValue(66)));
}

// Hand-made binary lists: `count` arrays, each referring to the next (twice
// when `shared`), the last one empty. 4-byte offsets and references.
std::string chainedArrays(std::uint32_t count, bool shared) {
  std::string bytes = "bplist00";
  std::vector<std::uint32_t> offsets;
  const auto putU32 = [&](std::uint32_t v) {
    // The format stores numbers with the high byte first: 258 becomes 00 00 01 02.
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<char>(v >> shift));
  };
  for (std::uint32_t i = 0; i < count; ++i) {
    // The offset has to be noted before the object's bytes are added, since it marks where the
    // object starts.
    offsets.push_back(static_cast<std::uint32_t>(bytes.size()));
    if (i + 1 == count) {
      // The high half of an array marker is A and the low half is the entry count: A0 is empty, A1
      // holds one reference and A2 two.
      bytes.push_back('\xA0');
    } else {
      bytes.push_back(shared ? '\xA2' : '\xA1');
      putU32(i + 1);
      if (shared) putU32(i + 1);
    }
  }
  const auto table = static_cast<std::uint32_t>(bytes.size());
  for (std::uint32_t offset : offsets) putU32(offset);
  // The trailer takes 32 bytes: six zero bytes, the width of an offset and of a reference (4
  // each), then three 64-bit numbers, which are the object count, the index of the root object and
  // the start of the offset table.
  bytes.append(6, '\0');
  bytes.push_back(4);
  bytes.push_back(4);
  const auto putU64 = [&](std::uint64_t v) {
    for (int shift = 56; shift >= 0; shift -= 8) bytes.push_back(static_cast<char>(v >> shift));
  };
  putU64(count);
  putU64(0);
  putU64(table);
  return bytes;
}

TEST(Plist, BinaryReferencesAreBounded) {
  EXPECT_TRUE(parse(chainedArrays(65, false)));
  EXPECT_FALSE(parse(chainedArrays(66, false)));
  EXPECT_FALSE(parse(chainedArrays(200000, false)));  // would overflow libplist's stack
  // 17 levels, 2^17 - 1 objects once expanded: accepted. 40 levels: refused unexpanded.
  const auto wide = parse(chainedArrays(17, true));
  ASSERT_TRUE(wide);
  EXPECT_EQ(wide->asArray()->size(), 2u);
  // Sharing makes the size explode: about 550 bytes of input would expand to 2^40 - 1 arrays, so
  // the refusal has to come before expansion.
  EXPECT_FALSE(parse(chainedArrays(40, true)));

  std::string cycle = chainedArrays(2, false);
  cycle[9 + 4] = 0;  // the second array refers back to the first
  cycle[8 + 5] = '\xA1';
  EXPECT_FALSE(parse(cycle));
}

// libplist aborts the process on a string holding a NUL; such documents are
// refused before it sees them.
TEST(Plist, RefusesStringsHoldingNUL) {
  EXPECT_FALSE(parse(std::string("<plist version=\"1.0\"><string>a\0b</string></plist>", 42)));
  // "a\0b" as an ASCII string (libplist would cut it short) and as UTF-16 (it
  // would abort).
  const auto binary = [](std::string object) {
    // Wraps one object in a minimal binary list. The magic fills bytes 0 to 7, so the object
    // starts at 8 and the one-byte offset table follows it directly.
    std::string bytes = "bplist00" + object;
    bytes.push_back(8);  // offset table: one object at 8
    bytes.append(6, '\0');
    bytes += {1, 1};
    bytes.append(7, '\0');
    bytes.push_back(1);
    bytes.append(16, '\0');
    // Of the last 16 bytes, the first eight are the root index, 0, and the rest the table's start.
    // Setting the low byte is enough for small objects: one of 4 bytes puts the table at 12.
    bytes.back() = static_cast<char>(8 + object.size());
    return bytes;
  };
  // This control case shows that the hand-made frame is valid, so the refusal after it is due to
  // the NUL. Marker 0x53 means a 3-character ASCII string. The literal is split because a
  // hexadecimal escape would otherwise swallow the letters a, b and c as further digits.
  EXPECT_TRUE(
      parse(binary(std::string("\x53"
                               "abc",
                               4))));
  EXPECT_FALSE(
      parse(binary(std::string("\x53"
                               "a\0b",
                               4))));
  // Marker 0x62 announces two UTF-16 units: 00 61 is "a" and 00 00 is the NUL.
  EXPECT_FALSE(parse(binary(std::string("\x62\0a\0\0", 5))));
}

TEST(Plist, RefusesKeyedArchiveIdentifiers) {
  plist_t tree = plist_new_array();
  // libplist can write a UID into a binary list, but parsePlist turns down the whole list instead
  // of skipping that element.
  plist_array_append_item(tree, plist_new_uid(7));
  char* binary = nullptr;
  std::uint32_t length = 0;
  plist_to_bin(tree, &binary, &length);
  plist_free(tree);
  ASSERT_TRUE(binary);
  EXPECT_FALSE(parsePlist(binary, length));
  plist_to_bin_free(binary);
}

TEST(PlistDict, SetReplacesInPlaceAndAppendsNewKeys) {
  PlistDict dict;
  dict.set("a", PlistValue{std::string("1")});
  dict.set("b", PlistValue{std::int64_t{2}});
  // The new value may be of another type, here a boolean over a string, and the key keeps its
  // first position.
  dict.set("a", PlistValue{true});
  EXPECT_EQ(dict.keys, (std::vector<std::string>{"a", "b"}));
  ASSERT_TRUE(dict.find("a"));
  EXPECT_EQ(std::get<bool>(dict.find("a")->value), true);
  EXPECT_EQ(std::get<std::int64_t>(dict.find("b")->value), 2);
  EXPECT_FALSE(dict.find("c"));
}

}  // namespace
}  // namespace quorvane
