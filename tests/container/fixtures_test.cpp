// The engine over the committed real-world fixtures (tests/data, see its README).
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "container/box_builder.h"
#include "container/temp_dir.h"
#include "quorvane/mp4.h"

namespace {

// Checks the MP4 tag and item API against sample files on disk, both by reading known values and
// by rewriting copies. The helpers flatten a file into comparable values: its title, its items as
// strings, and its media payload bytes. kNames pairs files with the title expected from each and
// drives the broad read test and the rename test. The two rewriting tests copy a fixture into a
// temporary directory, record its state first, and compare that with the result, so the samples
// stay unchanged.
std::string fixture(const std::string& name) {
  return std::string(QUORVANE_TEST_DATA) + "/" + name;
}

// Ties the tag structure to a scope: the constructor allocates and fills it from an open handle,
// and the destructor frees it, also when a failing ASSERT leaves the test early. It owns the
// pointer but not the handle, which the caller closes. Keep it a local and don't copy it, since
// each copy would free the same pointer.
struct Tags {
  explicit Tags(MP4FileHandle h) : tags(MP4TagsAlloc()) { MP4TagsFetch(tags, h); }
  ~Tags() { MP4TagsFree(tags); }
  const MP4Tags* tags;
};

std::string nameIn(const std::string& path) {
  MP4FileHandle h = MP4Read(path.c_str());
  // The two marker strings keep apart a file that does not open and one that opens without a name.
  if (!h) return "<no handle>";
  Tags t(h);
  // Copies the text into a string of its own, so the result outlives both the tags and the handle.
  std::string out = t.tags->name ? t.tags->name : "<null>";
  MP4Close(h, 0);
  return out;
}

// Every item as comparable text, in file order.
std::vector<std::string> itemsIn(const std::string& path) {
  std::vector<std::string> out;
  MP4FileHandle h = MP4Read(path.c_str());
  // A file that does not open gives an empty list, the same as a file without items.
  if (!h) return out;
  MP4ItmfItemList* list = MP4ItmfGetItems(h);
  for (uint32_t i = 0; list && i < list->size; ++i) {
    const MP4ItmfItem& item = list->elements[i];
    std::string s = item.code;
    // An absent mean or name becomes an empty field, so the bars keep their places. A plain item
    // with one value of type 1 and locale 0 reads "code|||1:0:Changed".
    s.append("|").append(item.mean ? item.mean : "").append("|").append(item.name ? item.name : "");
    for (uint32_t d = 0; d < item.dataList.size; ++d) {
      const MP4ItmfData& e = item.dataList.elements[d];
      s.append("|").append(std::to_string(e.typeCode)).append(":");
      s.append(std::to_string(e.locale)).append(":");
      // The explicit length keeps zero bytes inside binary values such as images, where a C string
      // append would stop early.
      s.append(reinterpret_cast<char*>(e.value), e.valueSize);
    }
    out.push_back(s);
  }
  MP4ItmfItemListFree(list);
  MP4Close(h, 0);
  return out;
}

// The payloads of every top-level mdat, joined.
boxes::Bytes mediaIn(const boxes::Bytes& file) {
  boxes::Bytes out;
  size_t at = 0;
  while (at + 8 <= file.size()) {
    uint64_t size =
        (uint32_t(file[at]) << 24) | (file[at + 1] << 16) | (file[at + 2] << 8) | file[at + 3];
    size_t header = 8;
    // A 32-bit size of 1 means the real size follows the type as eight big-endian bytes, which
    // makes the header 16 bytes long instead of 8.
    if (size == 1) {
      size = 0;
      for (int i = 0; i < 8; ++i) size = (size << 8) | file[at + 8 + i];
      header = 16;
    }
    // Size 0 means the box runs to the end of the file.
    if (size == 0) size = file.size() - at;
    // A box smaller than its own header or reaching past the end stops the walk, keeping what was
    // gathered so far. A size of 5, for instance, ends it here.
    if (size < header || at + size > file.size()) break;
    if (std::string(file.begin() + ptrdiff_t(at + 4), file.begin() + ptrdiff_t(at + 8)) == "mdat") {
      // Only the payload is taken, so a moved mdat or one with a different header length still
      // compares equal.
      out.insert(out.end(), file.begin() + ptrdiff_t(at + header),
                 file.begin() + ptrdiff_t(at + size));
    }
    at += size;
  }
  return out;
}

// Expected titles are UTF-8 bytes; "<null>" and "<no handle>" are the markers from nameIn. An
// entry added here also goes through the rename test unless it is marked "<no handle>".
const std::map<std::string, std::string> kNames = {
    {"audio.m4a", "FFmpeg Title"},
    {"video.m4v", "FFmpeg Title"},
    {"faststart.mp4", "FFmpeg Title"},
    {"moov-last.mp4", "FFmpeg Title"},
    {"fragmented.mp4", "FFmpeg Title"},
    {"fragmented-slot.mp4", "FFmpeg Title"},
    {"co64.mp4", "Co64 Title"},
    {"largesize.mp4", "Largesize Title"},
    {"largesize-moov.mp4", "Large Moov Title"},
    {"size0.mp4", "Size Zero Title"},
    {"free-slot.mp4", "Free Slot Title"},
    {"no-metadata.mp4", "<null>"},
    {"quicktime.mov", "QuickTime Title"},
    {"quicktime-plain-meta.mov", "Plain Meta Title"},
    {"udta-terminator.mov", "Terminated Title"},
    {"many-tags-ap.m4a", "Title \xc3\xbc"},
    {"many-tags-mutagen.m4a", "Title \xc3\xbc"},
    {"freeform.m4a", "Freeform"},
    {"covers.m4a", "Covers"},
    {"covr-name.m4a", "Cover Name"},
    {"extc-two.m4v", "Two EXTC"},
    {"movi-xml.m4v", "MOVI XML"},
    {"movi-binary.m4v", "MOVI Binary"},
    {"movi-notplist.m4v", "MOVI Not Plist"},
    {"movi-two.m4v", "MOVI Two"},
    {"cnid64.m4v", "Big cnID"},
    {"trkn6.m4a", "Short Track"},
    {"utf16.m4a", "UTF-16 T\xc3\xaftle \xe2\x98\x83"},
    {"locale.m4a", "Localized Title"},
    {"short-data.m4a", "Before Short"},
    {"nested-10000.mp4", "<null>"},
    {"meta-no-hdlr.m4a", "No Hdlr Title"},
    {"truncated-moov.mp4", "<null>"},  // cut short: read, but holds no items
    {"size-too-big.mp4", "<null>"},
    {"zero-length.mp4", "<no handle>"},
    {"text.mp4", "<no handle>"},
    {"largesize-small.mp4", "<no handle>"},
};

}  // namespace

TEST(ContainerFixtures, ReadsEveryFixture) {
  if (!std::filesystem::exists(fixture("audio.m4a"))) GTEST_SKIP() << "no fixtures";
  for (const auto& [file, name] : kNames) EXPECT_EQ(nameIn(fixture(file)), name) << file;
}

TEST(ContainerFixtures, ReadsThePeersTags) {
  // Both files must yield the same values, so one set of expectations serves for the two.
  for (const char* file : {"many-tags-ap.m4a", "many-tags-mutagen.m4a"}) {
    SCOPED_TRACE(file);
    MP4FileHandle h = MP4Read(fixture(file).c_str());
    ASSERT_NE(h, MP4_INVALID_FILE_HANDLE);
    Tags t(h);
    const MP4Tags* m = t.tags;
    ASSERT_NE(m->track, nullptr);
    EXPECT_EQ(m->track->index, 3);
    EXPECT_EQ(m->track->total, 12);
    ASSERT_NE(m->disk, nullptr);
    EXPECT_EQ(m->disk->total, 2);
    ASSERT_NE(m->tempo, nullptr);
    EXPECT_EQ(*m->tempo, 120);
    ASSERT_NE(m->mediaType, nullptr);
    EXPECT_EQ(*m->mediaType, 10);
    ASSERT_NE(m->contentID, nullptr);
    EXPECT_EQ(*m->contentID, 123456789u);
    ASSERT_NE(m->genreID, nullptr);
    EXPECT_EQ(*m->genreID, 4401u);
    EXPECT_STREQ(m->xid, "vendor:isrc:ABC123");
    EXPECT_STREQ(m->sortTVShow, "Sort TV Show");
    ASSERT_EQ(m->artworkCount, 1u);
    EXPECT_EQ(m->artwork[0].type, MP4_ART_PNG);
    const boxes::Bytes png = boxes::readFile(fixture("cover.png"));
    // The sizes must match before memcmp, which reads png.size() bytes from both sides.
    ASSERT_EQ(m->artwork[0].size, png.size());
    EXPECT_EQ(0, memcmp(m->artwork[0].data, png.data(), png.size()));
    MP4Close(h, 0);
  }
  MP4FileHandle h = MP4Read(fixture("many-tags-mutagen.m4a").c_str());
  Tags t(h);
  ASSERT_NE(t.tags->playlistID, nullptr);
  // This value needs more than 32 bits: cut to the low 32 it would read 1912276171.
  EXPECT_EQ(*t.tags->playlistID, 1234567890123ull);
  ASSERT_NE(t.tags->iTunesCountry, nullptr);
  EXPECT_EQ(*t.tags->iTunesCountry, 143441u);
  MP4Close(h, 0);
}

TEST(ContainerFixtures, ReadsCraftedItems) {
  {
    MP4FileHandle h = MP4Read(fixture("covr-name.m4a").c_str());
    ASSERT_NE(h, MP4_INVALID_FILE_HANDLE);
    Tags t(h);
    ASSERT_EQ(t.tags->artworkCount, 2u);
    EXPECT_EQ(t.tags->artwork[0].type, MP4_ART_JPEG);
    EXPECT_EQ(t.tags->artwork[1].type, MP4_ART_GIF);
    MP4Close(h, 0);
  }
  {
    MP4FileHandle h = MP4Read(fixture("trkn6.m4a").c_str());
    Tags t(h);
    ASSERT_NE(t.tags->track, nullptr);
    EXPECT_EQ(t.tags->track->index, 4);
    EXPECT_EQ(t.tags->track->total, 10);
    ASSERT_NE(t.tags->disk, nullptr);
    EXPECT_EQ(t.tags->disk->index, 2);
    EXPECT_EQ(t.tags->disk->total, 3);
    MP4Close(h, 0);
  }
  {
    MP4FileHandle h = MP4Read(fixture("cnid64.m4v").c_str());
    Tags t(h);
    // The field stays null although the file's name still reads, as kNames expects.
    EXPECT_EQ(t.tags->contentID, nullptr);
    MP4Close(h, 0);
  }
  {
    MP4FileHandle h = MP4Read(fixture("short-data.m4a").c_str());
    Tags t(h);
    // The unreadable artist is left null, and the album is still picked up.
    EXPECT_EQ(t.tags->artist, nullptr);
    EXPECT_STREQ(t.tags->album, "After Short");
    MP4Close(h, 0);
  }
  {
    MP4FileHandle h = MP4Read(fixture("freeform.m4a").c_str());
    // With a null name the lookup goes by meaning alone, so both differently named items come
    // back, in the order checked below.
    MP4ItmfItemList* list = MP4ItmfGetItemsByMeaning(h, "com.apple.iTunes", nullptr);
    ASSERT_EQ(list->size, 2u);
    EXPECT_STREQ(list->elements[0].name, "iTunSMPB");
    EXPECT_STREQ(list->elements[1].name, "iTunNORM");
    MP4ItmfItemListFree(list);
    MP4Close(h, 0);
  }
}

// A name change on every fixture that opens: the new name reads back, every other
// item and the media stay as they were; fragmented files without padding refuse.
TEST(ContainerFixtures, ChangingTheNameKeepsEverythingElse) {
  TempDir dir;
  for (const auto& [file, name] : kNames) {
    if (name == "<no handle>") continue;
    SCOPED_TRACE(file);
    const std::string path = dir.file(file);
    std::filesystem::copy_file(fixture(file), path);
    // The bytes and items must be taken before MP4Modify, because the copy is changed in place.
    const boxes::Bytes before = boxes::readFile(path);
    std::vector<std::string> items = itemsIn(path);
    MP4FileHandle h = MP4Modify(path.c_str(), 0);
    // These two open for reading, and kNames lists them with "<null>", but opening them for
    // modification is refused with a reason.
    if (file == "truncated-moov.mp4" || file == "size-too-big.mp4") {
      EXPECT_EQ(h, MP4_INVALID_FILE_HANDLE);
      EXPECT_EQ(MP4GetLastReason(), MP4_REASON_CUT_SHORT);
      continue;
    }
    ASSERT_NE(h, MP4_INVALID_FILE_HANDLE);
    {
      Tags t(h);
      MP4TagsSetName(t.tags, "Changed");
      ASSERT_TRUE(MP4TagsStore(t.tags, h));
    }
    // The refusal for fragmented.mp4 shows up only here: MP4TagsStore has already returned true,
    // so the result of the close must be checked. The file must then be byte for byte what it was.
    const bool closed = MP4Close(h, 0);
    if (file == "fragmented.mp4") {
      EXPECT_FALSE(closed);
      EXPECT_EQ(boxes::readFile(path), before);
      continue;
    }
    ASSERT_TRUE(closed);
    EXPECT_EQ(nameIn(path), "Changed");
    const boxes::Bytes after = boxes::readFile(path);
    EXPECT_EQ(mediaIn(after), mediaIn(before));
    std::vector<std::string> now = itemsIn(path);
    auto dropName = [](std::vector<std::string>& v) {
      // rfind from position 0 is a prefix test, matching the item code and the first bar that
      // itemsIn writes.
      std::erase_if(v, [](const std::string& s) { return s.rfind("\xa9nam|", 0) == 0; });
    };
    // The name is dropped from both lists because its value differs, or it may be missing from the
    // old one. What remains must match in order as well as content.
    dropName(items);
    dropName(now);
    EXPECT_EQ(now, items);
  }
}

// Optimize over every fixture it accepts: same items, chunks at the same bytes.
TEST(ContainerFixtures, OptimizeKeepsItemsAndChunkData) {
  TempDir dir;
  for (const char* file :
       {"audio.m4a", "video.m4v", "faststart.mp4", "moov-last.mp4", "co64.mp4", "largesize.mp4",
        "largesize-moov.mp4", "size0.mp4", "free-slot.mp4", "quicktime.mov",
        "quicktime-plain-meta.mov", "udta-terminator.mov", "many-tags-ap.m4a", "covers.m4a"}) {
    SCOPED_TRACE(file);
    const std::string path = dir.file(file);
    std::filesystem::copy_file(fixture(file), path);
    const std::vector<std::string> items = itemsIn(path);
    const boxes::Bytes before = boxes::readFile(path);
    ASSERT_TRUE(MP4Optimize(path.c_str()));
    EXPECT_EQ(itemsIn(path), items);
    const boxes::Bytes after = boxes::readFile(path);
    EXPECT_EQ(mediaIn(after), mediaIn(before));
    // Every chunk offset points at the bytes it pointed at.
    auto offsets = [](const boxes::Bytes& b) {
      std::vector<uint64_t> out;
      auto be32 = [&](size_t at) {
        return (uint32_t(b[at]) << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3];
      };
      // Scans raw bytes for the table's type instead of walking the boxes. It starts at 4 because
      // a size field precedes a type, and needs 12 bytes for the type, version and flags, and
      // entry count.
      for (size_t at = 4; at + 12 <= b.size(); ++at) {
        const bool co64 = memcmp(&b[at], "co64", 4) == 0;
        if (!co64 && memcmp(&b[at], "stco", 4) != 0) continue;
        const uint32_t count = be32(at + 8);
        for (uint32_t i = 0; i < count && at + 20 + 8 * i <= b.size(); ++i) {
          // Entries start 12 bytes after the type. Entry 2 is thus at +28 in a co64 table, read as
          // two 32-bit halves, and at +20 in an stco table.
          out.push_back(co64 ? (uint64_t(be32(at + 12 + 8 * i)) << 32) | be32(at + 16 + 8 * i)
                             : be32(at + 12 + 4 * i));
        }
        break;  // the first table is enough to see the shift
      }
      return out;
    };
    const auto oldOffsets = offsets(before);
    const auto newOffsets = offsets(after);
    ASSERT_EQ(oldOffsets.size(), newOffsets.size());
    for (size_t i = 0; i < oldOffsets.size(); ++i) {
      // Must hold before the subtraction below, which is unsigned and would wrap for an offset
      // past the end.
      ASSERT_LT(newOffsets[i], after.size());
      const size_t n =
          std::min<size_t>({8, after.size() - newOffsets[i], before.size() - oldOffsets[i]});
      EXPECT_EQ(memcmp(&after[newOffsets[i]], &before[oldOffsets[i]], n), 0) << i;
    }
  }
}
