// The XMP packet through the edit API: read from each place it lives, set as a whole in
// moov/udta with every other byte kept, and the top-level packet a save does not rewrite.
#include <gtest/gtest.h>

#include "container/box_builder.h"
#include "edit/edit_files.h"

namespace quorvane::testing {
namespace {

namespace b = boxes;

const std::string kOld = "<?xpacket begin=\"\xef\xbb\xbf\"?><x:xmpmeta>old</x:xmpmeta>";
const std::string kNew = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">new \xe2\x98\x83</x:xmpmeta>";
const Bytes kUuid = {0xbe, 0x7a, 0xcf, 0xcb, 0x97, 0xa9, 0x42, 0xe8,
                     0x9c, 0x71, 0x99, 0x94, 0x91, 0xe3, 0xaf, 0xac};

Bytes xmpBox(const std::string& packet) { return b::box("XMP_", b::str(packet)); }
Bytes uuidBox(const std::string& packet, Bytes usertype = kUuid) {
  return b::box("uuid", b::cat({usertype, b::str(packet)}));
}
const Bytes kOther = b::box("\xa9xyz", b::str("+48.85+002.29/"));

Bytes fileWith(const Bytes& udta, const Bytes& before = {}, const Bytes& after = {}) {
  const Bytes moov = udta.empty() ? b::moov({b::mvhd(), b::trak({300})})
                                  : b::moov({b::mvhd(), b::trak({300}), udta});
  return b::cat({b::ftyp(), before, moov, b::mdat(64), after});
}

std::filesystem::path writeScratch(const ScratchDir& dir, const Bytes& file) {
  const auto path = dir.path() / "xmp.mp4";
  b::writeFile(path.string(), file);
  return path;
}

Bytes udtaOf(const Bytes& file) {
  for (auto& [t, moov] : children(file, 0, file.size())) {
    if (t != "moov") continue;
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
  EXPECT_EQ(openFile(writeScratch(dir, fileWith(b::udta({kOther}))), OpenMode::Read).xmp(),
            std::nullopt);
}

TEST(XmpSave, SetInPlaceOrAddedWithEverythingElseKept) {
  struct Case {
    const char* what;
    Bytes udta;
    Bytes expected;  // the udta after setting kNew
  };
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

TEST(XmpSave, WithTheItemListAndQuickTimeKeysInOneSave) {
  ScratchDir dir;
  const auto path = writeScratch(dir, fileWith(b::udta({xmpBox(kOld)})));
  {
    TagFile f = openFile(path);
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
  // A top-level packet is not rewritten beside the moov: refused, the file untouched.
  const auto path = writeScratch(dir, fileWith(b::udta({kOther}), {}, uuidBox(kOld)));
  const Bytes before = readBytes(path);
  {
    TagFile f = openFile(path);
    const Status set = f.setXmp(kNew);
    EXPECT_EQ(set.reason, MP4_REASON_UNSUPPORTED);
    EXPECT_NE(set.detail.find("outside the moov"), std::string::npos);
    EXPECT_EQ(f.removeXmp().reason, MP4_REASON_UNSUPPORTED);
    EXPECT_EQ(f.setXmp("").reason, MP4_REASON_INVALID_ARGUMENT);
    EXPECT_EQ(f.setXmp(std::string("a\0b", 3)).reason, MP4_REASON_INVALID_ARGUMENT);
    EXPECT_EQ(f.xmp(), kOld);
    ASSERT_TRUE(f.save());
  }
  EXPECT_EQ(readBytes(path), before);
  EXPECT_EQ(openFile(path, OpenMode::Read).setXmp(kNew).reason, MP4_REASON_INVALID_ARGUMENT);
}

}  // namespace
}  // namespace quorvane::testing
