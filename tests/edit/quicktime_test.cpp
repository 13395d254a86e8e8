// QuickTime metadata (mdta keys) through the edit API: every value type read, keys set,
// added and removed with every other byte kept, movie and track level, and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#include "container/box_builder.h"
#include "container/item_list.h"
#include "edit/edit_files.h"

namespace quorvane::testing {
namespace {

namespace b = boxes;

const Bytes kPng = readBytes(fixture("cover.png"));
const Bytes kJpeg = readBytes(fixture("cover.jpg"));

Bytes keysBox(const std::vector<std::string>& names, uint32_t count = 0) {
  Bytes payload(4, 0);
  b::be32(payload, count ? count : uint32_t(names.size()));
  for (const std::string& name : names) {
    b::be32(payload, uint32_t(8 + name.size()));
    b::add(payload, b::str("mdta"));
    b::add(payload, b::str(name));
  }
  return b::box("keys", payload);
}

Bytes keyItem(uint32_t index, std::initializer_list<Bytes> atoms) {
  const std::string code{char(index >> 24), char(index >> 16), char(index >> 8), char(index)};
  return b::item(code, atoms);
}

// A QuickTime meta: plain (no version and flags), as Apple writes it.
Bytes mdtaMeta(const Bytes& keys, std::initializer_list<Bytes> items,
               const Bytes& hdlr = b::hdlr("mdta")) {
  return b::box("meta", {hdlr, keys, b::ilst(items)});
}

// The hdlr of a meta we make: no manufacturer, an empty name.
Bytes madeHdlr() {
  Bytes payload(8, 0);
  b::add(payload, b::str("mdta"));
  payload.resize(payload.size() + 13, 0);
  return b::box("hdlr", payload);
}

Bytes tkhd(uint32_t trackId) {
  Bytes payload(84, 0);
  payload[15] = uint8_t(trackId);
  return b::box("tkhd", payload);
}

Bytes trak(uint32_t trackId, const Bytes& extra = {}) {
  return b::box("trak", b::cat({tkhd(trackId), b::box("mdia", Bytes{}), extra}));
}

Bytes utf16(const std::u16string& s) {
  Bytes out;
  for (char16_t c : s) b::be16(out, uint16_t(c));
  return out;
}

Bytes floatBytes(float f) {
  uint32_t bits = 0;
  std::memcpy(&bits, &f, 4);
  Bytes out;
  b::be32(out, bits);
  return out;
}

Bytes doubleBytes(double d) {
  uint64_t bits = 0;
  std::memcpy(&bits, &d, 8);
  Bytes out;
  b::be64(out, bits);
  return out;
}

const std::vector<std::string> kMovieKeys = {"com.apple.quicktime.make",
                                             "com.apple.quicktime.title",
                                             "int.one",
                                             "int.two",
                                             "int.three",
                                             "uint.three",
                                             "float.32",
                                             "float.64",
                                             "cover.jpeg",
                                             "cover.png",
                                             "odd.type",
                                             "float.short",
                                             "com.apple.quicktime.location.ISO6709",
                                             "sized.s16",
                                             "sized.u64",
                                             "never.used"};

// Every well-known type once; an item whose index no key has; a track's own keys.
Bytes keysFile() {
  const Bytes movie = mdtaMeta(
      keysBox(kMovieKeys),
      {keyItem(1, {b::text("Apple")}), keyItem(2, {b::data(2, utf16(u"T\u00eftle \u2603"))}),
       keyItem(3, {b::data(21, {0xfe})}), keyItem(4, {b::data(21, {0x80, 0x00})}),
       keyItem(5, {b::data(21, {0xff, 0xff, 0xfd})}), keyItem(6, {b::data(22, {0xff, 0xff, 0xfd})}),
       keyItem(7, {b::data(23, floatBytes(1.5f))}), keyItem(8, {b::data(24, doubleBytes(-0.1))}),
       keyItem(9, {b::data(13, kJpeg)}), keyItem(10, {b::data(14, kPng)}),
       keyItem(11, {b::data(99, b::str("odd"), 0x00050006)}), keyItem(12, {b::data(23, {1, 2})}),
       keyItem(13, {b::text("+48.8584+002.2945+035.000/")}),
       keyItem(14, {b::data(66, {0xff, 0xfe})}),
       keyItem(15, {b::data(78, {0, 0, 0, 1, 0, 0, 0, 0})}), keyItem(40, {b::text("no key")})});
  const Bytes trackMeta =
      mdtaMeta(keysBox({"com.apple.quicktime.camera.lens_model"}), {keyItem(1, {b::text("Wide")})});
  return b::cat({b::ftyp(), b::moov({b::mvhd(), trak(1, trackMeta), trak(2), movie}), b::mdat(64)});
}

std::filesystem::path writeScratch(const ScratchDir& dir, const Bytes& file,
                                   const std::string& name = "keys.mov") {
  const auto path = dir.path() / name;
  b::writeFile(path.string(), file);
  return path;
}

// The first child of `type` of the box `parent` (whole), its bytes; empty when none.
Bytes child(const Bytes& parent, const std::string& type, size_t skip = 0) {
  for (auto& [t, bytes] : children(parent, 8 + skip, parent.size())) {
    if (t == type) return bytes;
  }
  return {};
}

Bytes moovOf(const Bytes& file) { return child(b::cat({b::box("root", file)}), "moov"); }

TEST(QuickTimeRead, EveryWellKnownTypeAtMovieAndTrackLevel) {
  ScratchDir dir;
  const auto path = writeScratch(dir, keysFile());
  for (OpenMode mode : {OpenMode::Read, OpenMode::Edit}) {
    SCOPED_TRACE(mode == OpenMode::Read ? "read" : "edit");
    TagFile f = openFile(path, mode);
    EXPECT_EQ(f.quickTimeValue("com.apple.quicktime.make"), QuickTimeValue{std::string("Apple")});
    EXPECT_EQ(f.quickTimeValue("com.apple.quicktime.title"),
              QuickTimeValue{std::string("T\u00eftle \u2603")});
    EXPECT_EQ(f.quickTimeValue("int.one"), QuickTimeValue{int64_t(-2)});
    EXPECT_EQ(f.quickTimeValue("int.two"), QuickTimeValue{int64_t(-32768)});
    EXPECT_EQ(f.quickTimeValue("int.three"), QuickTimeValue{int64_t(-3)});
    EXPECT_EQ(f.quickTimeValue("uint.three"), QuickTimeValue{uint64_t(0xfffffd)});
    EXPECT_EQ(f.quickTimeValue("float.32"), QuickTimeValue{1.5});
    EXPECT_EQ(f.quickTimeValue("float.64"), QuickTimeValue{-0.1});
    EXPECT_EQ(f.quickTimeValue("cover.jpeg"), QuickTimeValue{(Cover{CoverFormat::Jpeg, kJpeg})});
    EXPECT_EQ(f.quickTimeValue("cover.png"), QuickTimeValue{(Cover{CoverFormat::Png, kPng})});
    EXPECT_EQ(f.quickTimeValue("odd.type"),
              QuickTimeValue{(ItemData{99, 0x00050006, b::str("odd")})});
    // A float of the wrong size is kept as its bytes, as is every type we do not know.
    EXPECT_EQ(f.quickTimeValue("float.short"), QuickTimeValue{(ItemData{23, 0, {1, 2}})});
    EXPECT_EQ(f.quickTimeValue("com.apple.quicktime.location.ISO6709"),
              QuickTimeValue{std::string("+48.8584+002.2945+035.000/")});
    EXPECT_EQ(f.quickTimeValue("sized.s16"), QuickTimeValue{int64_t(-2)});
    EXPECT_EQ(f.quickTimeValue("sized.u64"), QuickTimeValue{uint64_t(1) << 32});
    EXPECT_EQ(f.quickTimeValue("never.used"), std::nullopt);
    EXPECT_EQ(f.quickTimeValue("com.apple.quicktime.make", 1), std::nullopt);
    EXPECT_EQ(f.quickTimeValue("com.apple.quicktime.camera.lens_model", 1),
              QuickTimeValue{std::string("Wide")});

    const auto items = f.quickTimeItems();
    // The item whose index no key has is not listed; the track's item comes last.
    ASSERT_EQ(items.size(), 16u);
    EXPECT_EQ(items.front().key, "com.apple.quicktime.make");
    EXPECT_EQ(items.front().keySpace, 0x6d647461u);
    EXPECT_EQ(items.front().trackId, 0u);
    EXPECT_EQ(items.back().trackId, 1u);
    EXPECT_EQ(items.back().data, (std::vector<ItemData>{{1, 0, b::str("Wide")}}));
  }
}

// Each integer type in each width it may come in: signed types as the two's complement
// of the width stored, unsigned ones as they are; a width its type does not take, or
// none of 1 to 8 bytes, keeps the bytes.
TEST(QuickTimeRead, IntegersByTypeAndWidth) {
  const int64_t kMin64 = std::numeric_limits<int64_t>::min();
  const struct {
    uint32_t type;
    std::vector<uint8_t> bytes;
    std::optional<QuickTimeValue> value;  // nothing: kept as its bytes
  } cases[] = {
      {21, {0x7f}, int64_t(127)},
      {21, {0x80}, int64_t(-128)},
      {21, {0xff, 0xfe}, int64_t(-2)},
      {21, {0x80, 0x00, 0x00}, int64_t(-8388608)},
      {21, {0xff, 0xff, 0xff, 0xfd}, int64_t(-3)},
      {21, {0x80, 0, 0, 0, 0, 0, 0, 0}, kMin64},
      {21, {0, 0, 0, 0, 0, 0, 0, 0, 1}, std::nullopt},
      {21, {}, std::nullopt},
      {22, {0xff}, uint64_t(255)},
      {22, {0x80, 0x00, 0x00}, uint64_t(0x800000)},
      {22, std::vector<uint8_t>(8, 0xff), ~uint64_t(0)},
      {22, std::vector<uint8_t>(9, 0), std::nullopt},
      {65, {0xff}, int64_t(-1)},
      {65, {0xff, 0xff}, std::nullopt},
      {66, {0x80, 0x00}, int64_t(-32768)},
      {66, {0x80}, std::nullopt},
      {67, {0xff, 0xff, 0xff, 0xfe}, int64_t(-2)},
      {74, {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}, int64_t(-1)},
      {74, {0xff, 0xff, 0xff, 0xff}, std::nullopt},
      {75, {0xff}, uint64_t(255)},
      {76, {0xff, 0xfe}, uint64_t(65534)},
      {77, {0xff, 0xff, 0xff, 0xfd}, uint64_t(0xfffffffd)},
      {77, {0xff, 0xff}, std::nullopt},
      {78, {0x80, 0, 0, 0, 0, 0, 0, 1}, (uint64_t(1) << 63) | 1},
      {23, {0x3f, 0xc0, 0x00, 0x00}, 1.5},
      {24, {0xbf, 0xb9, 0x99, 0x99, 0x99, 0x99, 0x99, 0x9a}, -0.1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "type " << c.type << ", " << c.bytes.size() << " bytes");
    const ItemData data{c.type, 0, c.bytes};
    EXPECT_EQ(quickTimeValueOf(data), c.value.value_or(QuickTimeValue{data}));
  }
}

TEST(QuickTimeSave, KeysAppendedIndicesAndOtherBytesKept) {
  ScratchDir dir;
  const auto path = writeScratch(dir, keysFile());
  const Bytes before = readBytes(path);
  const Bytes oldMeta = child(moovOf(before), "meta");
  {
    // Values equal to what the file holds change nothing, however they are stored.
    TagFile f = openFile(path);
    EXPECT_TRUE(f.setQuickTimeValue("com.apple.quicktime.title", std::string("T\u00eftle \u2603")));
    EXPECT_TRUE(f.setQuickTimeValue("int.three", int64_t(-3)));
    EXPECT_TRUE(f.setQuickTimeValue("float.32", 1.5));
    EXPECT_TRUE(f.removeQuickTimeKey("no.such.key"));
    EXPECT_TRUE(f.removeQuickTimeKey("never.used"));
    EXPECT_TRUE(f.save());
  }
  EXPECT_EQ(readBytes(path), before);
  {
    TagFile f = openFile(path);
    EXPECT_TRUE(f.setQuickTimeValue("com.apple.quicktime.make", std::string("Canon")));
    EXPECT_TRUE(f.setQuickTimeValue("com.apple.quicktime.model", std::string("EOS R5")));
    EXPECT_TRUE(f.removeQuickTimeKey("int.two"));
    EXPECT_TRUE(
        f.setQuickTimeValue("com.apple.quicktime.camera.lens_model", std::string("Tele"), 1));
    // Several changes of one key before the save: the last counts.
    EXPECT_TRUE(f.setQuickTimeValue("count", int64_t(7)));
    EXPECT_TRUE(f.setQuickTimeValue("count", uint64_t(1) << 40));
    EXPECT_TRUE(f.setText("name", "Item List Title"));
    EXPECT_TRUE(f.save());
  }
  TagFile f = openFile(path, OpenMode::Read);
  EXPECT_EQ(f.quickTimeValue("com.apple.quicktime.make"), QuickTimeValue{std::string("Canon")});
  EXPECT_EQ(f.quickTimeValue("com.apple.quicktime.model"), QuickTimeValue{std::string("EOS R5")});
  EXPECT_EQ(f.quickTimeValue("int.two"), std::nullopt);
  EXPECT_EQ(f.quickTimeValue("count"), QuickTimeValue{uint64_t(1) << 40});
  EXPECT_EQ(f.quickTimeValue("com.apple.quicktime.camera.lens_model", 1),
            QuickTimeValue{std::string("Tele")});
  EXPECT_EQ(f.text("name"), "Item List Title");

  const Bytes moov = moovOf(readBytes(path));
  const Bytes meta = child(moov, "meta");
  // The keys box: the old entries as they were, the two new keys after them.
  const Bytes keys = child(meta, "keys");
  std::vector<std::string> names = kMovieKeys;
  names.push_back("com.apple.quicktime.model");
  names.push_back("count");
  EXPECT_EQ(keys, keysBox(names));
  // Items: the changed one in its place, the removed one gone, the others (the one no key
  // names too) byte for byte, the new ones at the end.
  const auto oldItems = children(child(oldMeta, "ilst"), 8, child(oldMeta, "ilst").size());
  const auto items = children(child(meta, "ilst"), 8, child(meta, "ilst").size());
  ASSERT_EQ(items.size(), oldItems.size() + 1);
  EXPECT_EQ(items[0].second, keyItem(1, {b::text("Canon")}));
  EXPECT_EQ(items[1].second, oldItems[1].second);
  EXPECT_EQ(items[2].second, oldItems[2].second);
  for (size_t i = 3; i + 2 < items.size(); ++i) EXPECT_EQ(items[i].second, oldItems[i + 1].second);
  EXPECT_EQ(items[items.size() - 2].second, keyItem(17, {b::text("EOS R5")}));
  EXPECT_EQ(items.back().second, keyItem(18, {b::data(22, {0, 0, 1, 0, 0, 0, 0, 0})}));
  // Everything else of the moov: the trak without metadata, the hdlr, as it was.
  EXPECT_EQ(child(meta, "hdlr"), child(oldMeta, "hdlr"));
  const auto traks = children(moov, 8, moov.size());
  EXPECT_EQ(traks[2].second, trak(2));
}

TEST(QuickTimeSave, WrittenValueTypes) {
  struct Case {
    QuickTimeValue value;
    Bytes atom;
  };
  const std::vector<Case> cases = {
      {std::string("caf\u00e9"), b::data(1, b::str("caf\u00e9"))},
      {int64_t(-1), b::data(21, {0xff})},
      {int64_t(128), b::data(21, {0x00, 0x80})},
      {int64_t(-40000), b::data(21, {0xff, 0xff, 0x63, 0xc0})},
      {int64_t(1) << 33, b::data(21, {0, 0, 0, 2, 0, 0, 0, 0})},
      {uint64_t(255), b::data(22, {0xff})},
      {uint64_t(65536), b::data(22, {0, 1, 0, 0})},
      {uint64_t(~0ull), b::data(22, Bytes(8, 0xff))},
      {0.25, b::data(23, floatBytes(0.25f))},
      {0.1, b::data(24, doubleBytes(0.1))},
      {Cover{CoverFormat::Png, kPng}, b::data(14, kPng)},
      {ItemData{70, 0x00010002, {1, 2, 3}}, b::data(70, {1, 2, 3}, 0x00010002)},
  };
  ScratchDir dir;
  const auto path = writeScratch(dir, keysFile());
  for (const Case& c : cases) {
    {
      TagFile f = openFile(path);
      ASSERT_TRUE(f.setQuickTimeValue("value", c.value));
      ASSERT_TRUE(f.save());
    }
    TagFile f = openFile(path, OpenMode::Read);
    EXPECT_EQ(f.quickTimeValue("value"), c.value);
    for (const QuickTimeItem& item : f.quickTimeItems()) {
      if (item.key == "value") {
        ASSERT_EQ(item.data.size(), 1u);
        EXPECT_EQ(
            b::data(item.data[0].typeCode, item.data[0].value.toVector(), item.data[0].locale),
            c.atom);
      }
    }
  }
}

TEST(QuickTimeSave, FloatsComparedByTheirBits) {
  const float nan32 = std::numeric_limits<float>::quiet_NaN();
  const double nan64 = std::numeric_limits<double>::quiet_NaN();
  ScratchDir dir;
  const auto path = writeScratch(
      dir, b::cat({b::ftyp(),
                   b::moov({b::mvhd(), mdtaMeta(keysBox({"nan.32", "nan.64", "zero"}),
                                                {keyItem(1, {b::data(23, floatBytes(nan32))}),
                                                 keyItem(2, {b::data(24, doubleBytes(nan64))}),
                                                 keyItem(3, {b::data(24, doubleBytes(0.0))})})}),
                   b::mdat(16)}));
  const Bytes before = readBytes(path);
  {
    // The NaN the file holds is the value set: nothing to write.
    TagFile f = openFile(path);
    const auto held = f.quickTimeValue("nan.32");
    ASSERT_TRUE(held && std::holds_alternative<double>(*held));
    EXPECT_TRUE(f.setQuickTimeValue("nan.32", *held));
    EXPECT_TRUE(f.setQuickTimeValue("nan.64", nan64));
    EXPECT_TRUE(f.setQuickTimeValue("zero", 0.0));
    EXPECT_TRUE(f.save());
  }
  EXPECT_EQ(readBytes(path), before);
  {
    // -0.0 is not the 0.0 held.
    TagFile f = openFile(path);
    EXPECT_TRUE(f.setQuickTimeValue("zero", -0.0));
    EXPECT_TRUE(f.save());
  }
  const auto zero = openFile(path, OpenMode::Read).quickTimeValue("zero");
  ASSERT_TRUE(zero && std::holds_alternative<double>(*zero));
  EXPECT_TRUE(std::signbit(std::get<double>(*zero)));
}

TEST(QuickTimeSave, MetaMadeWhereNoneIsAndFfmpegsPlaceKept) {
  ScratchDir dir;
  // No QuickTime metadata at all: the movie's meta and the track's are made.
  const auto path = writeScratch(
      dir, b::cat({b::ftyp(), b::moov({b::mvhd(), trak(3)}), b::mdat(32)}), "none.mp4");
  {
    TagFile f = openFile(path);
    EXPECT_TRUE(f.setQuickTimeValue("com.apple.quicktime.make", std::string("Apple")));
    EXPECT_TRUE(f.setQuickTimeValue("track.key", int64_t(5), 3));
    EXPECT_TRUE(f.save());
  }
  {
    const Bytes moov = moovOf(readBytes(path));
    const Bytes meta = child(moov, "meta");
    EXPECT_EQ(meta, mdtaMeta(keysBox({"com.apple.quicktime.make"}),
                             {keyItem(1, {b::text("Apple")})}, madeHdlr()));
    EXPECT_EQ(child(child(moov, "trak"), "meta"),
              mdtaMeta(keysBox({"track.key"}), {keyItem(1, {b::data(21, {5})})}, madeHdlr()));
    TagFile f = openFile(path, OpenMode::Read);
    EXPECT_EQ(f.quickTimeValue("track.key", 3), QuickTimeValue{int64_t(5)});
  }

  // ffmpeg's keys live in moov/udta/meta: they are changed there, and the item list
  // beside them is left alone.
  const auto mov = dir.copy("quicktime-keys.mp4");
  {
    TagFile f = openFile(mov);
    EXPECT_EQ(f.quickTimeValue("com.apple.quicktime.model"),
              QuickTimeValue{std::string("iPhone 15 Pro")});
    EXPECT_TRUE(f.setQuickTimeValue("com.apple.quicktime.model", std::string("Pixel 8")));
    EXPECT_TRUE(f.save());
  }
  const Bytes moov = moovOf(readBytes(mov));
  EXPECT_EQ(child(moov, "meta"), Bytes{});
  TagFile f = openFile(mov, OpenMode::Read);
  EXPECT_EQ(f.quickTimeValue("com.apple.quicktime.model"), QuickTimeValue{std::string("Pixel 8")});
  EXPECT_EQ(f.quickTimeValue("com.apple.quicktime.make"), QuickTimeValue{std::string("Apple")});
}

TEST(QuickTimeSave, KeysInASecondUdtaEditedWhereRead) {
  // A udta of other boxes, then one holding the keys (a tool that added its own udta).
  const Bytes firstUdta =
      b::udta({b::box("\xa9"
                      "enc",
                      b::str("tool"))});
  const Bytes keysUdta =
      b::udta({mdtaMeta(keysBox({"com.apple.quicktime.make"}), {keyItem(1, {b::text("Apple")})})});
  ScratchDir dir;
  const auto path = writeScratch(
      dir, b::cat({b::ftyp(), b::moov({b::mvhd(), trak(1), firstUdta, keysUdta}), b::mdat(16)}));
  for (OpenMode mode : {OpenMode::Read, OpenMode::Edit}) {
    EXPECT_EQ(openFile(path, mode).quickTimeValue("com.apple.quicktime.make"),
              QuickTimeValue{std::string("Apple")});
  }
  {
    TagFile f = openFile(path);
    EXPECT_TRUE(f.setQuickTimeValue("com.apple.quicktime.make", std::string("Canon")));
    EXPECT_TRUE(f.save());
  }
  EXPECT_EQ(openFile(path, OpenMode::Read).quickTimeValue("com.apple.quicktime.make"),
            QuickTimeValue{std::string("Canon")});
  // Only the second udta's meta changed: no meta was made beside it.
  const Bytes moov = moovOf(readBytes(path));
  const auto kids = children(moov, 8, moov.size());
  ASSERT_EQ(kids.size(), 4u);
  EXPECT_EQ(kids[1].second, trak(1));
  EXPECT_EQ(kids[2].second, firstUdta);
  EXPECT_EQ(
      kids[3].second,
      b::udta({mdtaMeta(keysBox({"com.apple.quicktime.make"}), {keyItem(1, {b::text("Canon")})})}));
}

// A plain mdta meta of these keys and item boxes, as the movie's meta of a file.
Bytes movieOfKeys(const Bytes& keys, const Bytes& itemBoxes) {
  return b::cat(
      {b::ftyp(),
       b::moov({b::mvhd(), b::box("meta", {b::hdlr("mdta"), keys, b::box("ilst", itemBoxes)})}),
       b::mdat(16)});
}

std::vector<Bytes> itemsOf(const Bytes& meta) {
  const Bytes ilst = child(meta, "ilst");
  std::vector<Bytes> out;
  for (auto& [type, bytes] : children(ilst, 8, ilst.size())) out.push_back(bytes);
  return out;
}

TEST(QuickTimeSave, KeysNamedTwiceAndItemsOfKeysNotYetThere) {
  // "dup" is keys 1 and 3, its first item (in file order) of key 3; an item names key 5,
  // which the box does not hold.
  const Bytes keys = keysBox({"dup", "other", "dup"});
  ScratchDir dir;
  const auto path = writeScratch(
      dir, movieOfKeys(keys, b::cat({keyItem(3, {b::text("B")}), keyItem(1, {b::text("A")}),
                                     keyItem(2, {b::text("O")}), keyItem(5, {b::text("X")})})));
  {
    TagFile f = openFile(path);
    EXPECT_EQ(f.quickTimeValue("dup"), QuickTimeValue{std::string("B")});
    // One item in the place of the first, typed by the first key of the name.
    EXPECT_TRUE(f.setQuickTimeValue("dup", std::string("C")));
    EXPECT_EQ(f.quickTimeValue("dup"), QuickTimeValue{std::string("C")});
    EXPECT_TRUE(f.setQuickTimeValue("new.a", std::string("new a")));
    // Key 5 is new.b's: its item is the one already naming 5, replaced where it lies.
    EXPECT_EQ(f.quickTimeValue("new.b"), std::nullopt);
    EXPECT_TRUE(f.setQuickTimeValue("new.b", std::string("new b")));
    // The retyped item is found under its new key.
    EXPECT_TRUE(f.setQuickTimeValue("dup", std::string("D")));
    EXPECT_TRUE(f.removeQuickTimeKey("other"));
    EXPECT_TRUE(f.setQuickTimeValue("other", std::string("O2")));
    EXPECT_TRUE(f.save());
  }
  const Bytes meta = child(moovOf(readBytes(path)), "meta");
  Bytes expectedKeys = keysBox({"dup", "other", "dup", "new.a", "new.b"});
  EXPECT_EQ(child(meta, "keys"), expectedKeys);
  EXPECT_EQ(itemsOf(meta),
            (std::vector<Bytes>{keyItem(1, {b::text("D")}), keyItem(5, {b::text("new b")}),
                                keyItem(4, {b::text("new a")}), keyItem(2, {b::text("O2")})}));
}

TEST(QuickTimeSave, ManyKeysSetChangedAndRemovedOnOneHandle) {
  ScratchDir dir;
  const auto path = writeScratch(dir, movieOfKeys(keysBox({"make"}), keyItem(1, {b::text("A")})));
  constexpr int kCount = 2000;
  const auto name = [](int i) { return "com.example.key" + std::to_string(i); };
  {
    TagFile f = openFile(path);
    for (int i = 0; i < kCount; ++i) {
      ASSERT_TRUE(f.setQuickTimeValue(name(i), std::string("v") + std::to_string(i)));
    }
    for (int i = 0; i < kCount; i += 3) ASSERT_TRUE(f.setQuickTimeValue(name(i), int64_t(i)));
    for (int i = 0; i < kCount; i += 5) ASSERT_TRUE(f.removeQuickTimeKey(name(i)));
    // Removed, then set again: after every other item.
    ASSERT_TRUE(f.setQuickTimeValue(name(10), std::string("again")));
    ASSERT_TRUE(f.setQuickTimeValue("make", std::string("Canon")));
    ASSERT_TRUE(f.save());
  }
  const Bytes meta = child(moovOf(readBytes(path)), "meta");
  std::vector<std::string> names = {"make"};
  for (int i = 0; i < kCount; ++i) names.push_back(name(i));
  EXPECT_EQ(child(meta, "keys"), keysBox(names));
  std::vector<Bytes> expected = {keyItem(1, {b::text("Canon")})};
  for (int i = 0; i < kCount; ++i) {
    if (i % 5 == 0) continue;
    const Bytes atom =
        i % 3 == 0 ? b::integer(uint64_t(i), i < 128 ? 1 : 2) : b::text("v" + std::to_string(i));
    expected.push_back(keyItem(uint32_t(i) + 2, {atom}));
  }
  expected.push_back(keyItem(12, {b::text("again")}));
  const std::vector<Bytes> items = itemsOf(meta);
  ASSERT_EQ(items.size(), expected.size());
  for (size_t i = 0; i < items.size(); ++i) EXPECT_EQ(items[i], expected[i]) << "item " << i;
}

TEST(QuickTimeSave, TheItemBoundCountsLiveItems) {
  // As many items as one list holds: "a" has all but one of them, "b" the other.
  Bytes itemBoxes = keyItem(2, {b::text("b")});
  for (size_t i = 1; i < container::kMaxItems; ++i) b::add(itemBoxes, keyItem(1, {b::text("a")}));
  ScratchDir dir;
  const auto path = writeScratch(dir, movieOfKeys(keysBox({"a", "b"}), itemBoxes));
  {
    TagFile f = openFile(path);
    EXPECT_EQ(f.setQuickTimeValue("c", std::string("c")).reason, MP4_REASON_TOO_LARGE);
    EXPECT_TRUE(f.setQuickTimeValue("b", std::string("b2")));  // in place: no new item
    EXPECT_TRUE(f.removeQuickTimeKey("b"));
    EXPECT_TRUE(f.setQuickTimeValue("d", std::string("d")));
    EXPECT_EQ(f.setQuickTimeValue("e", std::string("e")).reason, MP4_REASON_TOO_LARGE);
    // One item for "a" in place of all of its: room for more.
    EXPECT_TRUE(f.setQuickTimeValue("a", std::string("a2")));
    EXPECT_TRUE(f.setQuickTimeValue("e", std::string("e")));
    EXPECT_TRUE(f.save());
  }
  const Bytes meta = child(moovOf(readBytes(path)), "meta");
  // No key of a refused call stays.
  EXPECT_EQ(child(meta, "keys"), keysBox({"a", "b", "d", "e"}));
  EXPECT_EQ(itemsOf(meta),
            (std::vector<Bytes>{keyItem(1, {b::text("a2")}), keyItem(3, {b::text("d")}),
                                keyItem(4, {b::text("e")})}));
}

TEST(QuickTimeSave, HostileKeysBoxesKeepTheirBytes) {
  // More keys than are read, no item of them; items of key 0, of a key past those read
  // and of one past the box.
  std::vector<std::string> names;
  for (size_t i = 0; i < 100000; ++i) names.push_back("k" + std::to_string(i));
  const Bytes orphans = b::cat({keyItem(0, {b::text("zero")}), keyItem(70000, {b::text("unread")}),
                                keyItem(200000, {b::text("none")})});
  ScratchDir dir;
  for (const Bytes& items : {Bytes{}, orphans}) {
    SCOPED_TRACE(items.empty() ? "no items" : "items of no key read");
    const auto path = writeScratch(dir, movieOfKeys(keysBox(names), items));
    const Bytes before = readBytes(path);
    const Bytes oldMeta = child(moovOf(before), "meta");
    for (OpenMode mode : {OpenMode::Read, OpenMode::Edit}) {
      TagFile f = openFile(path, mode);
      EXPECT_TRUE(f.quickTimeItems().empty());
      EXPECT_EQ(f.quickTimeValue("k5"), std::nullopt);
    }
    {
      TagFile f = openFile(path);
      EXPECT_TRUE(f.removeQuickTimeKey("k7"));
      EXPECT_TRUE(f.save());
    }
    EXPECT_EQ(readBytes(path), before);
    {
      TagFile f = openFile(path);
      // A key past those read may be in the box: none is added after it.
      EXPECT_EQ(f.setQuickTimeValue("k70000", std::string("x")).reason, MP4_REASON_MALFORMED);
      EXPECT_EQ(f.setQuickTimeValue("new.key", std::string("x")).reason, MP4_REASON_MALFORMED);
      EXPECT_TRUE(f.setQuickTimeValue("k5", std::string("five")));
      EXPECT_TRUE(f.save());
    }
    EXPECT_EQ(openFile(path, OpenMode::Read).quickTimeValue("k5"),
              QuickTimeValue{std::string("five")});
    const Bytes meta = child(moovOf(readBytes(path)), "meta");
    EXPECT_EQ(child(meta, "keys"), child(oldMeta, "keys"));
    std::vector<Bytes> expected = itemsOf(oldMeta);
    expected.push_back(keyItem(6, {b::text("five")}));
    EXPECT_EQ(itemsOf(meta), expected);
  }
}

TEST(QuickTimeSave, Refusals) {
  ScratchDir dir;
  const auto path = writeScratch(dir, keysFile());
  const Bytes before = readBytes(path);
  {
    TagFile f = openFile(path);
    EXPECT_EQ(f.setQuickTimeValue("", std::string("x")).reason, MP4_REASON_INVALID_ARGUMENT);
    EXPECT_EQ(f.setQuickTimeValue(std::string("a\0b", 3), std::string("x")).reason,
              MP4_REASON_INVALID_ARGUMENT);
    EXPECT_EQ(f.setQuickTimeValue("k", std::string("\xff")).reason, MP4_REASON_INVALID_ARGUMENT);
    EXPECT_EQ(f.setQuickTimeValue("k", Cover{CoverFormat::Unknown, {1}}).reason,
              MP4_REASON_INVALID_ARGUMENT);
    EXPECT_EQ(f.setQuickTimeValue("k", std::string("x"), 9).reason, MP4_REASON_INVALID_ARGUMENT);
    EXPECT_TRUE(f.save());
  }
  EXPECT_EQ(readBytes(path), before);
  {
    TagFile f = openFile(path, OpenMode::Read);
    EXPECT_EQ(f.setQuickTimeValue("k", std::string("x")).reason, MP4_REASON_INVALID_ARGUMENT);
    EXPECT_EQ(f.removeQuickTimeKey("int.one").reason, MP4_REASON_INVALID_ARGUMENT);
  }

  // A keys box that does not read to its end (it counts more entries than it holds):
  // its keys' values still change, but no key is added after what could not be read.
  const auto broken = writeScratch(
      dir,
      b::cat({b::ftyp(),
              b::moov({b::mvhd(), mdtaMeta(keysBox({"a.key"}, 3), {keyItem(1, {b::text("A")})})}),
              b::mdat(16)}),
      "broken.mov");
  TagFile f = openFile(broken);
  EXPECT_EQ(f.quickTimeValue("a.key"), QuickTimeValue{std::string("A")});
  EXPECT_EQ(f.setQuickTimeValue("b.key", std::string("B")).reason, MP4_REASON_MALFORMED);
  EXPECT_TRUE(f.setQuickTimeValue("a.key", std::string("A2")));
  EXPECT_TRUE(f.save());
  EXPECT_EQ(openFile(broken, OpenMode::Read).quickTimeValue("a.key"),
            QuickTimeValue{std::string("A2")});
}

}  // namespace
}  // namespace quorvane::testing
