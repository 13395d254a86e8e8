// The XMP packet through the edit API: read from each place it lives, set as a whole in
// moov/udta with every other byte kept, a top-level packet superseded and made free.
#include <gtest/gtest.h>

#include "container/box_builder.h"
#include "edit/edit_files.h"

namespace quorvane::testing {
namespace {

namespace b = boxes;

// The packet files start out with. It carries the xpacket header and its three-byte mark, so an
// equality check on it fails if a read strips or rewrites the wrapper.
const std::string kOld = "<?xpacket begin=\"\xef\xbb\xbf\"?><x:xmpmeta>old</x:xmpmeta>";
// The packet that gets set. It has no xpacket wrapper and ends in a three-byte UTF-8 character, so
// comparing whole boxes shows that the text is stored as given, with nothing put around it.
const std::string kNew = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">new \xe2\x98\x83</x:xmpmeta>";
// The usertype that makes a uuid box count as an XMP packet; with sixteen other bytes in its place
// the box is passed over.
const Bytes kUuid = {0xbe, 0x7a, 0xcf, 0xcb, 0x97, 0xa9, 0x42, 0xe8,
                     0x9c, 0x71, 0x99, 0x94, 0x91, 0xe3, 0xaf, 0xac};

Bytes xmpBox(const std::string& packet) { return b::box("XMP_", b::str(packet)); }
// The usertype comes first in the box and the packet follows it directly. Passing another usertype
// gives a uuid box that must not be taken for XMP.
Bytes uuidBox(const std::string& packet, Bytes usertype = kUuid) {
  return b::box("uuid", b::cat({usertype, b::str(packet)}));
}
// A neighbour that has to survive every edit. The hex escape ends after a9 because x is no hex
// digit, which leaves a four-byte type.
const Bytes kOther = b::box("\xa9xyz", b::str("+48.85+002.29/"));

// Lays the boxes out as ftyp, before, moov, mdat, after. The offsets worked out in later tests
// rest on this order: before starts right behind ftyp, and after is the end of the file. An empty
// udta means a moov with no udta box at all, not one with an empty box.
Bytes fileWith(const Bytes& udta, const Bytes& before = {}, const Bytes& after = {}) {
  const Bytes moov = udta.empty() ? b::moov({b::mvhd(), b::trak({300})})
                                  : b::moov({b::mvhd(), b::trak({300}), udta});
  return b::cat({b::ftyp(), before, moov, b::mdat(64), after});
}

// The name is the same on every call, so one row's file takes the place of the last. Handles on
// the earlier file should be gone by then, which is why the tests open theirs in inner scopes or
// as temporaries.
std::filesystem::path writeScratch(const ScratchDir& dir, const Bytes& file) {
  const auto path = dir.path() / "xmp.mp4";
  b::writeFile(path.string(), file);
  return path;
}

// Gives the first udta found in a moov, header included, so it compares directly with what b::udta
// builds. Empty when there is none.
Bytes udtaOf(const Bytes& file) {
  for (auto& [t, moov] : children(file, 0, file.size())) {
    if (t != "moov") continue;
    // Starts at 8 to step over the moov's own size and type.
    for (auto& [u, udta] : children(moov, 8, moov.size()))
      if (u == "udta") return udta;
  }
  return {};
}

TEST(XmpRead, FromEachPlaceItLives) {
  struct Case {
    const char* what;
    Bytes file;
  };
  // In the third row the uuid box comes first yet the XMP_ box must win: the kind of box decides,
  // not the order. The last row puts a uuid box of sixteen sevens ahead of the real one, so a
  // reader that stops at the first uuid fails.
  const std::vector<Case> cases = {
      {"udta XMP_", fileWith(b::udta({kOther, xmpBox(kOld)}))},
      {"udta uuid", fileWith(b::udta({uuidBox(kOld), kOther}))},
      {"udta XMP_ before its uuid", fileWith(b::udta({uuidBox("uuid"), xmpBox(kOld)}))},
      {"top level before the moov", fileWith({}, uuidBox(kOld))},
      {"top level after the media", fileWith(b::udta({kOther}), {}, uuidBox(kOld))},
      {"another uuid passed over", fileWith({}, uuidBox("not xmp", Bytes(16, 7)), uuidBox(kOld))},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto path = writeScratch(dir, c.file);
    for (OpenMode mode : {OpenMode::Read, OpenMode::Edit}) {
      EXPECT_EQ(openFile(path, mode).xmp(), kOld);
    }
  }
  // A udta without a packet reads as no value, which is distinct from an empty string.
  EXPECT_EQ(openFile(writeScratch(dir, fileWith(b::udta({kOther}))), OpenMode::Read).xmp(),
            std::nullopt);
}

TEST(XmpSave, SetInPlaceOrAddedWithEverythingElseKept) {
  struct Case {
    const char* what;
    Bytes udta;
    Bytes expected;  // the udta after setting kNew
  };
  // An existing packet keeps both its place and its kind of box: XMP_ stays between its two
  // neighbours, and uuid stays uuid. A new one goes last as XMP_. The empty udta of the last row
  // makes fileWith leave the box out, so the save has to create it.
  const std::vector<Case> cases = {
      {"XMP_ replaced", b::udta({kOther, xmpBox(kOld), kOther}),
       b::udta({kOther, xmpBox(kNew), kOther})},
      {"uuid replaced as uuid", b::udta({uuidBox(kOld), kOther}), b::udta({uuidBox(kNew), kOther})},
      {"added last", b::udta({kOther}), b::udta({kOther, xmpBox(kNew)})},
      {"udta made", {}, b::udta({xmpBox(kNew)})},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto path = writeScratch(dir, fileWith(c.udta));
    {
      TagFile f = openFile(path);
      ASSERT_TRUE(f.setXmp(kNew));
      // The handle already answers with the new packet before anything is saved.
      EXPECT_EQ(f.xmp(), kNew);
      ASSERT_TRUE(f.save());
    }
    EXPECT_EQ(udtaOf(readBytes(path)), c.expected);
    EXPECT_EQ(openFile(path, OpenMode::Read).xmp(), kNew);
    // The same packet again writes nothing; removing it leaves the rest.
    const Bytes saved = readBytes(path);
    {
      TagFile f = openFile(path);
      ASSERT_TRUE(f.setXmp(kNew));
      ASSERT_TRUE(f.save());
    }
    EXPECT_EQ(readBytes(path), saved);
    {
      TagFile f = openFile(path);
      ASSERT_TRUE(f.removeXmp());
      EXPECT_EQ(f.xmp(), std::nullopt);
      ASSERT_TRUE(f.save());
    }
    EXPECT_EQ(openFile(path, OpenMode::Read).xmp(), std::nullopt);
  }
}

// A packet in a second udta is read (the first udta holding one counts) and set where it
// lies; the copies other udta boxes hold go, so that no reader keeps an old packet.
TEST(XmpSave, APacketInASecondUdtaIsSetWhereItLies) {
  struct Case {
    const char* what;
    Bytes first, second;
    Bytes firstAfter, secondAfter;  // after setting kNew
  };
  // In the third row the first udta's packet is the one that counts. Setting a new one rewrites it
  // there and takes both the uuid and the XMP_ copy out of the second udta, leaving kOther.
  const std::vector<Case> cases = {
      {"only in the second", b::udta({kOther}), b::udta({xmpBox(kOld), kOther}), b::udta({kOther}),
       b::udta({xmpBox(kNew), kOther})},
      {"a uuid in the second", b::udta({kOther}), b::udta({uuidBox(kOld)}), b::udta({kOther}),
       b::udta({uuidBox(kNew)})},
      {"stale copies in the second", b::udta({xmpBox(kOld)}),
       b::udta({uuidBox("stale"), kOther, xmpBox("stale")}), b::udta({xmpBox(kNew)}),
       b::udta({kOther})},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Built by hand because fileWith takes a single udta.
    const auto path = writeScratch(
        dir,
        b::cat({b::ftyp(), b::moov({b::mvhd(), b::trak({300}), c.first, c.second}), b::mdat(64)}));
    const Bytes before = readBytes(path);
    for (OpenMode mode : {OpenMode::Read, OpenMode::Edit}) {
      EXPECT_EQ(openFile(path, mode).xmp(), kOld);
    }
    {
      TagFile f = openFile(path);
      // Setting the packet that already reads back is no change, so the file must stay identical.
      // That holds for the row with stale copies too: they stay until a different packet is set.
      ASSERT_TRUE(f.setXmp(kOld));
      ASSERT_TRUE(f.save());
    }
    EXPECT_EQ(readBytes(path), before);
    {
      TagFile f = openFile(path);
      ASSERT_TRUE(f.setXmp(kNew));
      ASSERT_TRUE(f.save());
    }
    EXPECT_EQ(movieUdtas(readBytes(path)), (std::vector<Bytes>{c.firstAfter, c.secondAfter}));
    for (OpenMode mode : {OpenMode::Read, OpenMode::Edit}) {
      EXPECT_EQ(openFile(path, mode).xmp(), kNew);
    }
    {
      TagFile f = openFile(path);
      ASSERT_TRUE(f.removeXmp());
      ASSERT_TRUE(f.save());
    }
    EXPECT_EQ(openFile(path, OpenMode::Read).xmp(), std::nullopt);
  }
}

TEST(XmpSave, WithTheItemListAndQuickTimeKeysInOneSave) {
  ScratchDir dir;
  const auto path = writeScratch(dir, fileWith(b::udta({xmpBox(kOld)})));
  {
    TagFile f = openFile(path);
    // Three kinds of metadata are changed on one handle. The checks below use a fresh handle, so
    // they fail if writing one of them drops another.
    ASSERT_TRUE(f.setText("name", "Title"));
    ASSERT_TRUE(f.setQuickTimeValue("com.apple.quicktime.title", std::string("Title")));
    ASSERT_TRUE(f.setXmp(kNew));
    ASSERT_TRUE(f.save());
  }
  TagFile f = openFile(path, OpenMode::Read);
  EXPECT_EQ(f.xmp(), kNew);
  EXPECT_EQ(f.text("name"), "Title");
  EXPECT_EQ(f.quickTimeValue("com.apple.quicktime.title"), QuickTimeValue{std::string("Title")});
}

TEST(XmpSave, Refusals) {
  ScratchDir dir;
  const auto path = writeScratch(dir, fileWith(b::udta({kOther}), {}, uuidBox(kOld)));
  const Bytes before = readBytes(path);
  {
    TagFile f = openFile(path);
    EXPECT_EQ(f.setXmp("").reason, MP4_REASON_INVALID_ARGUMENT);
    // The length is passed so that the zero byte stays in the string; without it the text would
    // end at "a" and there would be nothing to refuse.
    EXPECT_EQ(f.setXmp(std::string("a\0b", 3)).reason, MP4_REASON_INVALID_ARGUMENT);
    EXPECT_EQ(f.xmp(), kOld);
    // The file has a top-level packet that an accepted set would make free, so an empty list shows
    // that the refused calls left no change pending.
    EXPECT_TRUE(f.xmpBoxes().empty());
    ASSERT_TRUE(f.save());
  }
  EXPECT_EQ(readBytes(path), before);
  // The packet itself is fine here; it is the read-only handle that refuses it.
  EXPECT_EQ(openFile(path, OpenMode::Read).setXmp(kNew).reason, MP4_REASON_INVALID_ARGUMENT);
}

// The top-level boxes as (offset, type, size).
std::vector<std::tuple<size_t, std::string, size_t>> layoutOf(const Bytes& file) {
  std::vector<std::tuple<size_t, std::string, size_t>> out;
  // Top-level boxes follow one another without gaps, so an offset is the sum of the sizes before
  // it: ftyp is at 0, the next box at the size of ftyp.
  size_t at = 0;
  for (auto& [type, bytes] : children(file, 0, file.size())) {
    out.emplace_back(at, type, bytes.size());
    at += bytes.size();
  }
  return out;
}

// A packet at the top level: the save puts the new one (or, removed, an empty XMP_ box)
// into moov/udta and types every top-level packet box free, its size and bytes kept; no
// other top-level box moves but the moov.
TEST(XmpSave, ATopLevelPacketIsSupersededAndItsBoxMadeFree) {
  struct Case {
    const char* what;
    Bytes file;
    std::optional<std::string> set;  // none: removed
    Bytes udta;                      // the udta after the save
    std::vector<XmpBox> boxes;       // what xmpBoxes() says before it
  };
  const Bytes front = fileWith({}, uuidBox(kOld));
  const Bytes end = fileWith(b::udta({kOther}), {}, uuidBox(kOld));
  const size_t frontAt = b::ftyp().size();
  // The packet is the last box, so it starts its own length before the end of the file.
  const size_t endAt = end.size() - uuidBox(kOld).size();
  using C = XmpBoxChange;
  // A box in moov/udta is listed with offset 0, a top-level one with its place in the file. The
  // final flag is true where the XMP_ box is left empty by a removal. In the last row the second
  // copy's offset is the size of the same file built without it, since that copy is appended at
  // the end.
  const std::vector<Case> cases = {
      {"set, before the moov",
       front,
       kNew,
       b::udta({xmpBox(kNew)}),
       {{"moov/udta/XMP_", C::Added, 0, false}, {"uuid", C::MadeFree, frontAt, false}}},
      {"set, after the media",
       end,
       kNew,
       b::udta({kOther, xmpBox(kNew)}),
       {{"moov/udta/XMP_", C::Added, 0, false}, {"uuid", C::MadeFree, endAt, false}}},
      {"removed, before the moov",
       front,
       std::nullopt,
       b::udta({xmpBox("")}),
       {{"moov/udta/XMP_", C::Added, 0, true}, {"uuid", C::MadeFree, frontAt, false}}},
      {"removed, after the media",
       end,
       std::nullopt,
       b::udta({kOther, xmpBox("")}),
       {{"moov/udta/XMP_", C::Added, 0, true}, {"uuid", C::MadeFree, endAt, false}}},
      // A stale top-level copy beside moov/udta's packet goes too, so that a removal
      // does not bring it back.
      {"removed beside moov/udta's uuid",
       fileWith(b::udta({uuidBox(kOld)}), uuidBox("stale")),
       std::nullopt,
       b::udta({xmpBox("")}),
       {{"moov/udta/XMP_", C::Rewritten, 0, true}, {"uuid", C::MadeFree, frontAt, false}}},
      {"set beside moov/udta's XMP_, a top-level copy before and after",
       fileWith(b::udta({xmpBox(kOld)}), uuidBox("a"), uuidBox("b")),
       kNew,
       b::udta({xmpBox(kNew)}),
       {{"moov/udta/XMP_", C::Rewritten, 0, false},
        {"uuid", C::MadeFree, frontAt, false},
        {"uuid", C::MadeFree, fileWith(b::udta({xmpBox(kOld)}), uuidBox("a")).size(), false}}},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto path = writeScratch(dir, c.file);
    {
      TagFile f = openFile(path);
      // An absent value picks the removal, and the same value is then what xmp() must return, both
      // before the save and after reopening.
      ASSERT_TRUE(c.set ? f.setXmp(*c.set) : f.removeXmp());
      EXPECT_EQ(f.xmp(), c.set);
      EXPECT_EQ(f.xmpBoxes(), c.boxes);
      ASSERT_TRUE(f.save());
    }
    const Bytes after = readBytes(path);
    EXPECT_EQ(udtaOf(after), c.udta);
    EXPECT_EQ(openFile(path, OpenMode::Read).xmp(), c.set);
    // Each box in place but the moov; the packet boxes typed free, their bytes kept.
    const auto was = layoutOf(c.file);
    const auto now = layoutOf(after);
    for (const auto& [at, type, size] : was) {
      // The moov changes size and may move, so it is left out of the comparison by place.
      if (type == "moov") continue;
      // In these rows the top-level uuid boxes are all packets, so the type alone tells them
      // apart.
      const bool packet = type == "uuid";
      // Looks for the exact offset, type and size, so a box that moved or was resized is not
      // found.
      EXPECT_NE(std::find(now.begin(), now.end(),
                          std::make_tuple(at, std::string(packet ? "free" : type), size)),
                now.end())
          << type << " at " << at;
      // Skips the eight bytes of size and type, as the type turns from uuid to free. Everything
      // behind them must match, including a packet box's usertype.
      EXPECT_TRUE(std::equal(c.file.begin() + long(at + 8), c.file.begin() + long(at + size),
                             after.begin() + long(at + 8)));
    }
    // Nothing to do the second time: the empty box reads as no packet.
    {
      TagFile f = openFile(path);
      ASSERT_TRUE(c.set ? f.setXmp(*c.set) : f.removeXmp());
      EXPECT_TRUE(f.xmpBoxes().empty());
      ASSERT_TRUE(f.save());
    }
    EXPECT_EQ(readBytes(path), after);
  }
}

// The empty box a removal leaves takes the next packet in its place.
TEST(XmpSave, TheBoxARemovalLeavesTakesTheNextPacket) {
  ScratchDir dir;
  const auto path = writeScratch(dir, fileWith(b::udta({kOther}), uuidBox(kOld)));
  {
    TagFile f = openFile(path);
    ASSERT_TRUE(f.removeXmp());
    ASSERT_TRUE(f.save());
  }
  {
    TagFile f = openFile(path);
    EXPECT_EQ(f.xmp(), std::nullopt);
    ASSERT_TRUE(f.setXmp(kNew));
    // Rewritten rather than Added shows that the empty box is reused. There is no second entry
    // because the first save already made the top-level packet free.
    EXPECT_EQ(f.xmpBoxes(),
              (std::vector<XmpBox>{{"moov/udta/XMP_", XmpBoxChange::Rewritten, 0, false}}));
    ASSERT_TRUE(f.save());
  }
  // Whole-box equality also rules out a leftover empty XMP_ box beside the new one.
  EXPECT_EQ(udtaOf(readBytes(path)), b::udta({kOther, xmpBox(kNew)}));
  EXPECT_EQ(openFile(path, OpenMode::Read).xmp(), kNew);
}

}  // namespace
}  // namespace quorvane::testing
