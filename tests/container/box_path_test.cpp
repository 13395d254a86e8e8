// findPath over the forms other taggers write, in memory and in the file.
#include "container/box_path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "container/box_builder.h"
#include "container/memory_file.h"

using namespace boxes;
using namespace quorvane::container;

namespace {

// `box` with its 32-bit size field set to `size`.
Bytes sized(Bytes box, uint32_t size) {
  // Big-endian, so 0x1000 is stored as 00 00 10 00. The content keeps its length, which lets a
  // case claim more or fewer bytes than are there.
  for (int i = 0; i < 4; ++i) box[size_t(i)] = uint8_t(size >> (24 - 8 * i));
  return box;
}

// 38 bytes: 8 of header around a 30-byte item. A case holds it at most once, because the expected
// offset is found by searching for these bytes.
const Bytes kIlst = ilst({textItem("\xa9nam", "target")});

// The path names the types below the top box, not the top box's own type.
struct PathCase {
  std::string name;
  Bytes top;  // the box the walk starts at
  std::vector<FourCC> path;
  Bytes want;  // the box the walk ends at; empty: none
};

std::vector<PathCase> cases() {
  const std::vector<FourCC> items(kItemListPath.begin(), kItemListPath.end());
  const std::vector<FourCC> chapters(kNeroChapterPath.begin(), kNeroChapterPath.end());
  const std::vector<FourCC> tables(kSampleTablePath.begin(), kSampleTablePath.end());
  const Bytes chpl = box("chpl", Bytes(9, 1));
  const Bytes stbl = box("stbl", {box("stsd", Bytes(8, 0)), box("stco", Bytes(8, 0))});
  // meta as QuickTime writes it: no version and flags, the ilst first.
  const Bytes plainIlstFirst = box("meta", {kIlst, hdlr()});
  // Full-box meta whose first child is the ilst.
  const Bytes fullIlstFirst = box("meta", cat({Bytes(4, 0), kIlst}));
  // The damaged rows change only a size field inside the moov, never the moov's own. The ilst that
  // claims 39 bytes instead of 38 is the meta's last child, so it overruns by one byte. The hdlr
  // claiming 4 bytes is shorter than its own 8-byte header, and the intact ilst after it must not
  // be found.
  return {
      {"full-box meta", moov({mvhd(), udta({meta(kIlst)})}), items, kIlst},
      {"plain meta", moov({udta({meta(kIlst, true)})}), items, kIlst},
      {"plain meta, ilst first", moov({udta({plainIlstFirst})}), items, kIlst},
      {"full-box meta, ilst first", moov({udta({fullIlstFirst})}), items, kIlst},
      {"64-bit udta and meta",
       moov({largeBox("udta", largeBox("meta", cat({Bytes(4, 0), hdlr(), kIlst})))}), items, kIlst},
      {"boxes before the one taken", moov({box("free", Bytes(3, 0)), udta({chpl, meta(kIlst)})}),
       items, kIlst},
      {"no udta", moov({mvhd()}), items, {}},
      {"no meta", moov({udta({chpl})}), items, {}},
      {"no ilst", moov({udta({box("meta", cat({Bytes(4, 0), hdlr()}))})}), items, {}},
      {"udta past the moov's end", moov({sized(udta({meta(kIlst)}), 0x1000)}), items, {}},
      {"ilst past the meta's end",
       moov({udta(
           {box("meta", cat({Bytes(4, 0), hdlr(), sized(kIlst, uint32_t(kIlst.size() + 1))}))})}),
       items,
       {}},
      {"size smaller than a header",
       moov({udta({box("meta", cat({Bytes(4, 0), sized(hdlr(), 4), kIlst}))})}),
       items,
       {}},
      {"nero chapters", moov({udta({meta(kIlst), chpl})}), chapters, chpl},
      {"no walk into a box that holds no boxes",
       moov({udta({box("chpl", cat({Bytes(4, 0), hdlr(), kIlst}))})}),
       {fourcc("udta"), fourcc("chpl"), fourcc("ilst")},
       {}},
      {"sample tables",
       box("trak", {box("tkhd", Bytes(84, 0)),
                    box("mdia", {box("hdlr", Bytes(24, 0)), box("minf", {stbl})})}),
       tables, stbl},
      {"sample tables without minf", box("trak", {box("mdia", {stbl})}), tables, {}},
  };
}

// Where `want` lies in `bytes`, when it lies there once.
size_t onlyPlace(const Bytes& bytes, const Bytes& want) {
  const auto at = std::search(bytes.begin(), bytes.end(), want.begin(), want.end());
  EXPECT_NE(at, bytes.end());
  // Starting one byte after the first match also catches a second match that overlaps it. A
  // repeated box would make the expected offset ambiguous.
  EXPECT_EQ(std::search(at + 1, bytes.end(), want.begin(), want.end()), bytes.end());
  return size_t(at - bytes.begin());
}

// Walks each case twice, over the bytes in memory and through a BlockReader, and holds both to the
// same offset and size.
TEST(BoxPath, FindsTheBoxOnThePathOrNothing) {
  for (const PathCase& c : cases()) {
    SCOPED_TRACE(c.name);
    const auto top = wholeBox(c.top, 0, c.top.size());
    ASSERT_TRUE(top);
    const auto found = findPath(c.top, *top, c.path);

    // A copy, because MemoryFile takes a pointer to bytes it can change and the case is const.
    Bytes file = c.top;
    MemoryFile io(&file);
    BlockReader reader(io, file.size());
    // The file walk starts from the header parsed in memory, so both walks begin at the same box.
    const FileBox fileTop{0, top->size, uint32_t(top->headerSize), top->type};
    const auto inFile = findPath(reader, fileTop, c.path);

    if (c.want.empty()) {
      EXPECT_FALSE(found);
      EXPECT_FALSE(inFile);
      // An empty box must not reach onlyPlace: an empty search matches at every position, so its
      // check for a single match would fail.
      continue;
    }
    const size_t at = onlyPlace(c.top, c.want);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->offset, at);
    EXPECT_EQ(found->size, c.want.size());
    ASSERT_TRUE(inFile);
    EXPECT_EQ(inFile->offset, at);
    EXPECT_EQ(inFile->size, c.want.size());
  }
}

// A box whose children cannot be read must give no result, as distinct from a list with no
// children.
TEST(BoxPath, AReadErrorIsNoEmptyBox) {
  Bytes file = moov({udta({meta(kIlst)})});
  MemoryFile io(&file);
  BlockReader reader(io, file.size() + 64);  // the file says it is longer than it reads
  for (FourCC type : {fourcc("moov"), fourcc("meta")}) {
    // The box starts 8 bytes past the real end but within the length the reader was given, so the
    // failure comes from the read.
    EXPECT_FALSE(fileChildren(reader, FileBox{file.size() + 8, 64, 8, type}));
  }
  // With the true length the same bytes read well, and the moov's one child is the udta.
  BlockReader whole(io, file.size());
  const auto kids = fileChildren(whole, FileBox{0, file.size(), 8, fourcc("moov")});
  ASSERT_TRUE(kids);
  EXPECT_EQ(kids->size(), 1u);
}

}  // namespace
