// Reading: layouts, tag decoding, items, and hostile input.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "container/box_builder.h"
#include "container/memory_file.h"
#include "container/mp4_file.h"
#include "container/tag_fields.h"
#include "container/temp_dir.h"
#include "quorvane/mp4.h"

using namespace boxes;

namespace {

// Opens `file` read-only from memory.
MP4FileHandle readBytes(Bytes& file, MemoryFile** io = nullptr) {
  // The raw pointer is taken before the move, because mem is empty once readThrough has taken
  // ownership. MemoryFile gets the address of the caller's Bytes, so those bytes must outlive the
  // handle.
  auto mem = std::make_unique<MemoryFile>(&file);
  if (io) *io = mem.get();
  return quorvane::container::readThrough(std::move(mem));
}

// Ties a set of tags to a scope, so that a failed ASSERT, which returns from the test at once,
// still frees them. The tests close the handle while a Fetched is alive, so the tags are freed
// after the handle is gone.
struct Fetched {
  explicit Fetched(MP4FileHandle h) : tags(MP4TagsAlloc()) { ok = MP4TagsFetch(tags, h); }
  ~Fetched() { MP4TagsFree(tags); }
  const MP4Tags* tags;
  bool ok = false;
};

// The item list shared by the layout cases. The literal for the artist code is split because A is
// a hex digit: written in one piece, "\xa9ART" would take the A into the escape. In trkn the index
// is in bytes 2-3 and the total in bytes 4-5, so 0,3 and 0,12 give 3 of 12; disk has the same
// layout without the two trailing bytes.
Bytes songIlst() {
  return ilst({textItem("\xa9nam", "Title"),
               textItem("\xa9"
                        "ART",
                        "Artist"),
               item("trkn", {data(0, {0, 0, 0, 3, 0, 12, 0, 0})}),
               item("disk", {data(0, {0, 0, 0, 1, 0, 2})}), item("tmpo", {integer(120, 2)}),
               item("cpil", {integer(1, 1)}), item("plID", {integer(0x123456789aull, 8, 21)}),
               item("gnre", {integer(8, 2, 0)})});
}

}  // namespace

// Each case holds the same tags and differs only in the boxes around them, so one set of
// expectations serves the whole table and a failure points at the walk to the item list, not at
// the decoding.
TEST(ContainerRead, FetchesTagsFromEveryLayout) {
  const Bytes ud = udta({meta(songIlst())});
  struct Case {
    const char* what;
    Bytes file;
  } cases[] = {
      {"moov first", cat({ftyp(), moov({mvhd(), trak({100}), ud}), mdat(300)})},
      {"moov after mdat", cat({ftyp(), mdat(300), moov({mvhd(), ud})})},
      {"64-bit mdat", cat({ftyp(), largeBox("mdat", Bytes(50, 1)), moov({mvhd(), ud})})},
      {"64-bit moov", cat({ftyp(), largeBox("moov", cat({mvhd(), ud}))})},
      {"size-0 last mdat",
       [&] {
         Bytes f = cat({ftyp(), moov({mvhd(), ud}), mdat(64)});
         // mdat(64) is an 8-byte header and 64 bytes of payload, so 72 bytes back from the end is
         // the mdat's size field. Zeroing its four bytes gives size 0, which means that the box
         // runs to the end of the file; that is valid here because the mdat is the last box.
         const size_t at = f.size() - 72;
         std::memset(f.data() + at, 0, 4);
         return f;
       }()},
      {"plain QuickTime meta", cat({ftyp(), moov({mvhd(), udta({meta(songIlst(), true)})})})},
      {"udta zero terminator",
       cat({ftyp(), moov({mvhd(), box("udta", cat({meta(songIlst()), Bytes(4, 0)}))})})},
      {"padding everywhere",
       cat({ftyp(), freeBox(16), box("skip", Bytes(3, 0)), box("wide", Bytes{}),
            moov({freeBox(12), mvhd(), box("udta", {freeBox(9), meta(songIlst())})}), mdat(10)})},
      {"fragmented",
       cat({ftyp(), moov({mvhd(), ud}), box("moof", {box("mfhd", Bytes(8, 0))}), mdat(20)})},
      {"udta after other udta children",
       cat({ftyp(), moov({mvhd(), udta({box("\xa9xyz", Bytes(10, 3)), meta(songIlst())})})})},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    MP4FileHandle h = readBytes(c.file);
    ASSERT_NE(h, MP4_INVALID_FILE_HANDLE);
    Fetched f(h);
    ASSERT_TRUE(f.ok);
    // The pointers are asserted before they are followed, since a tag that is absent from the file
    // is a null member.
    ASSERT_NE(f.tags->name, nullptr);
    EXPECT_STREQ(f.tags->name, "Title");
    EXPECT_STREQ(f.tags->artist, "Artist");
    ASSERT_NE(f.tags->track, nullptr);
    EXPECT_EQ(f.tags->track->index, 3);
    EXPECT_EQ(f.tags->track->total, 12);
    ASSERT_NE(f.tags->disk, nullptr);
    EXPECT_EQ(f.tags->disk->index, 1);
    EXPECT_EQ(f.tags->disk->total, 2);
    ASSERT_NE(f.tags->tempo, nullptr);
    EXPECT_EQ(*f.tags->tempo, 120);
    ASSERT_NE(f.tags->compilation, nullptr);
    EXPECT_EQ(*f.tags->compilation, 1);
    ASSERT_NE(f.tags->playlistID, nullptr);
    // The value needs more than 32 bits, so a read that narrowed it on the way would show here.
    EXPECT_EQ(*f.tags->playlistID, 0x123456789aull);
    ASSERT_NE(f.tags->genreType, nullptr);
    EXPECT_EQ(*f.tags->genreType, 8);
    // songIlst has no album item, so the member must stay null instead of becoming an empty
    // string.
    EXPECT_EQ(f.tags->album, nullptr);
    EXPECT_TRUE(MP4Close(h, 0));
  }
}

// One list mixes good and unusable values, so it also shows that an item which can't be decoded
// leaves its own member null and does not stop the items after it: rtng comes last and must still
// read.
TEST(ContainerRead, DecodesValuesByTypeAndWidth) {
  // Big-endian UTF-16 with a surrogate pair: d83d de00 is 0x10000 + (0x3d << 10) + 0x200 =
  // 0x1f600. The UTF-8 result must be the single four-byte sequence f0 9f 98 80, not two encoded
  // surrogates.
  Bytes utf16 = {0x00, 'H', 0x00, 'i', 0xd8, 0x3d, 0xde, 0x00};  // "Hi" U+1F600
  Bytes file =
      cat({ftyp(), moov({mvhd(), udta({meta(ilst({
                                     item("\xa9nam", {data(2, utf16)}),
                                     item("\xa9"
                                          "alb",
                                          {data(21, {1, 2})}),                   // not text
                                     item("tvsn", {integer(7, 1)}),              // 1 byte into u32
                                     item("cnID", {integer(6769556940ull, 8)}),  // too wide
                                     item("atID", {integer(0xffffffffull, 8)}),  // 8 bytes, fits
                                     item("tves", {data(21, Bytes(9, 1))}),      // 9 bytes
                                     item("stik", {data(21, Bytes{})}),          // empty
                                     item("trkn", {data(0, {0, 0, 0, 5})}),      // too short
                                     item("disk", {data(0, {0, 0, 0, 4, 0, 9, 0, 0})}),
                                     item("\xa9"
                                          "day",
                                          {}),  // no data atom
                                     item("rtng", {integer(2, 1)}),
                                 }))})})});
  MP4FileHandle h = readBytes(file);
  ASSERT_NE(h, MP4_INVALID_FILE_HANDLE);
  Fetched f(h);
  EXPECT_STREQ(f.tags->name, "Hi\xf0\x9f\x98\x80");
  EXPECT_EQ(f.tags->album, nullptr);
  ASSERT_NE(f.tags->tvSeason, nullptr);
  EXPECT_EQ(*f.tags->tvSeason, 7u);
  // 6769556940 is above 4294967295, the largest 32-bit value. The member is left null, not filled
  // with the low 32 bits.
  EXPECT_EQ(f.tags->contentID, nullptr);
  // Here the width is 8 bytes as well, but the value is the largest that fits in 32 bits, so it is
  // the value and not the stored width that decides.
  ASSERT_NE(f.tags->artistID, nullptr);
  EXPECT_EQ(*f.tags->artistID, 0xffffffffu);
  EXPECT_EQ(f.tags->tvEpisode, nullptr);
  EXPECT_EQ(f.tags->mediaType, nullptr);
  // The four payload bytes hold an index of 5 but no total, and the pair is dropped as a whole
  // instead of being reported with a total of 0.
  EXPECT_EQ(f.tags->track, nullptr);
  // This disk payload has 8 bytes where the one in songIlst has 6; both lengths must read.
  ASSERT_NE(f.tags->disk, nullptr);
  EXPECT_EQ(f.tags->disk->index, 4);
  EXPECT_EQ(f.tags->disk->total, 9);
  EXPECT_EQ(f.tags->releaseDate, nullptr);
  ASSERT_NE(f.tags->contentRating, nullptr);
  EXPECT_EQ(*f.tags->contentRating, 2);
  MP4Close(h, 0);
}

// Seven children go into the covr item, but the one of type name is no data atom, so six artwork
// entries are expected, in the order of the file.
TEST(ContainerRead, EveryCoverDataAtomIsOneArtworkEntry) {
  const Bytes jpeg = {0xff, 0xd8, 0xff, 0xe0, 1, 2};
  const Bytes png = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a, 9};
  const Bytes gif = str("GIF89a..");
  const Bytes bmp = str("BM....");
  Bytes file = cat(
      {ftyp(),
       moov({mvhd(), udta({meta(ilst({item("covr", {data(13, jpeg), data(14, png), data(0, gif),
                                                    data(1, bmp), box("name", str("x")),
                                                    data(27, jpeg), data(0, str("????"))})}))})})});
  MP4FileHandle h = readBytes(file);
  ASSERT_NE(h, MP4_INVALID_FILE_HANDLE);
  Fetched f(h);
  ASSERT_EQ(f.tags->artworkCount, 6u);
  const MP4TagArtworkType expected[] = {MP4_ART_JPEG, MP4_ART_PNG, MP4_ART_GIF,
                                        MP4_ART_BMP,  MP4_ART_BMP, MP4_ART_UNDEFINED};
  for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(f.tags->artwork[i].type, expected[i]) << i;
  // The size counts only the image bytes, 9 here, without the type and locale fields that come
  // before them in the data atom.
  ASSERT_EQ(f.tags->artwork[1].size, png.size());
  EXPECT_EQ(0, std::memcmp(f.tags->artwork[1].data, png.data(), png.size()));
  MP4Close(h, 0);
}

// The list has six items, and four of them have the name iTunEXTC: three with the meaning
// com.apple.iTunes and one with org.other. A query that looked at the name alone would return one
// too many.
TEST(ContainerRead, ItemQueriesReturnIndependentCopiesInFileOrder) {
  Bytes file =
      cat({ftyp(), moov({mvhd(), udta({meta(ilst({
                                     freeform("com.apple.iTunes", "iTunEXTC", {text("a|b|1|")}),
                                     textItem("\xa9nam", "T"),
                                     freeform("com.apple.iTunes", "iTunNORM", {text("n")}),
                                     freeform("com.apple.iTunes", "iTunEXTC",
                                              {text("second"), data(21, {7}, 0x01020304)}),
                                     freeform("org.other", "iTunEXTC", {text("other")}),
                                     box("----", {fullText("mean", "com.apple.iTunes"),
                                                  fullText("name", "iTunEXTC")}),  // no data
                                 }))})})});
  MP4FileHandle h = readBytes(file);
  ASSERT_NE(h, MP4_INVALID_FILE_HANDLE);

  MP4ItmfItemList* all = MP4ItmfGetItems(h);
  ASSERT_NE(all, nullptr);
  ASSERT_EQ(all->size, 6u);
  EXPECT_STREQ(all->elements[1].code, "\xa9nam");
  // Only freeform items have a meaning, so for an ordinary code the pointer is null.
  EXPECT_EQ(all->elements[1].mean, nullptr);
  MP4ItmfItemListFree(all);

  MP4ItmfItemList* list = MP4ItmfGetItemsByMeaning(h, "com.apple.iTunes", "iTunEXTC");
  ASSERT_NE(list, nullptr);
  // The matches are items 0, 3 and 5 of the file. The last has no data atom and must be listed all
  // the same.
  ASSERT_EQ(list->size, 3u);
  EXPECT_STREQ(list->elements[0].code, "----");
  EXPECT_STREQ(list->elements[0].mean, "com.apple.iTunes");
  EXPECT_STREQ(list->elements[0].name, "iTunEXTC");
  ASSERT_EQ(list->elements[0].dataList.size, 1u);
  EXPECT_EQ(list->elements[0].dataList.elements[0].typeCode, MP4_ITMF_BT_UTF8);
  // The value is compared through valueSize, because an item's value is a run of bytes with a
  // length and a terminator must not be relied on.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(list->elements[0].dataList.elements[0].value),
                        list->elements[0].dataList.elements[0].valueSize),
            "a|b|1|");
  ASSERT_EQ(list->elements[1].dataList.size, 2u);
  const MP4ItmfData& second = list->elements[1].dataList.elements[1];
  EXPECT_EQ(second.typeCode, MP4_ITMF_BT_INTEGER);
  // The locale has four different bytes, so a swapped byte order or a dropped byte can't go
  // unnoticed.
  EXPECT_EQ(second.locale, 0x01020304u);
  ASSERT_EQ(second.valueSize, 1u);
  EXPECT_EQ(second.value[0], 7);
  EXPECT_EQ(list->elements[2].dataList.size, 0u);
  EXPECT_EQ(list->elements[2].dataList.elements, nullptr);
  // Both items have the same code, meaning and name, so only __handle can tell one from the other.
  EXPECT_NE(list->elements[0].__handle, list->elements[1].__handle);

  // Copies: the caller may replace texts with its own malloc memory.
  free(list->elements[0].name);
  list->elements[0].name = strdup("mine");
  // A null name matches every name under the meaning: the three iTunEXTC items and iTunNORM make
  // 4. The first name must read as it is in the file, untouched by the edit to the earlier list.
  MP4ItmfItemList* again = MP4ItmfGetItemsByMeaning(h, "com.apple.iTunes", nullptr);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->size, 4u);
  EXPECT_STREQ(again->elements[0].name, "iTunEXTC");
  MP4ItmfItemListFree(again);
  MP4ItmfItemListFree(list);

  // No match gives an empty list, not null, so a caller can tell it from a failed query; it still
  // has to be freed.
  MP4ItmfItemList* none = MP4ItmfGetItemsByMeaning(h, "com.apple.iTunes", "iTunMOVI");
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->size, 0u);
  MP4ItmfItemListFree(none);
  MP4Close(h, 0);
}

TEST(ContainerRead, ItemAllocGivesZeroedElementsAndFreeIsNullSafe) {
  MP4ItmfItem* item = MP4ItmfItemAlloc("----", 3);
  ASSERT_NE(item, nullptr);
  EXPECT_STREQ(item->code, "----");
  EXPECT_EQ(item->mean, nullptr);
  EXPECT_EQ(item->__handle, nullptr);
  ASSERT_EQ(item->dataList.size, 3u);
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(item->dataList.elements[i].value, nullptr);
    EXPECT_EQ(item->dataList.elements[i].valueSize, 0u);
    EXPECT_EQ(item->dataList.elements[i].typeCode, MP4_ITMF_BT_IMPLICIT);
  }
  // These are malloc allocations put in by the caller. MP4ItmfItemFree takes them over and frees
  // them with the item, so the test must not free them itself.
  item->mean = strdup("com.apple.iTunes");
  item->dataList.elements[0].value = static_cast<uint8_t*>(malloc(4));
  item->dataList.elements[0].valueSize = 4;
  MP4ItmfItemFree(item);
  MP4ItmfItemFree(nullptr);
  MP4ItmfItemListFree(nullptr);
  // An element count that can't be served gives null, not an item with fewer elements than were
  // asked for.
  EXPECT_EQ(MP4ItmfItemAlloc("----", 0xffffffffu), nullptr);
}

TEST(ContainerRead, SettersCopyTheirValueAndNullRemoves) {
  const MP4Tags* tags = MP4TagsAlloc();
  char name[] = "First";
  ASSERT_TRUE(MP4TagsSetName(tags, name));
  // Changing the caller's buffer after the call shows that the setter kept a copy and not the
  // pointer. The season and artwork checks below do the same.
  name[0] = 'X';
  EXPECT_STREQ(tags->name, "First");
  // The argument points at the very string that is being replaced, so the setter has to copy the
  // new value before it frees the old one.
  ASSERT_TRUE(MP4TagsSetName(tags, tags->name));  // its own member
  EXPECT_STREQ(tags->name, "First");
  uint32_t season = 4;
  ASSERT_TRUE(MP4TagsSetTVSeason(tags, &season));
  season = 9;
  EXPECT_EQ(*tags->tvSeason, 4u);
  MP4TagTrack track{2, 10};
  ASSERT_TRUE(MP4TagsSetTrack(tags, &track));
  EXPECT_EQ(tags->track->total, 10);
  ASSERT_TRUE(MP4TagsSetName(tags, nullptr));
  EXPECT_EQ(tags->name, nullptr);
  ASSERT_TRUE(MP4TagsSetTVSeason(tags, nullptr));
  EXPECT_EQ(tags->tvSeason, nullptr);

  uint8_t png[] = {0x89, 'P', 'N', 'G'};
  MP4TagArtwork art{png, sizeof png, MP4_ART_PNG};
  ASSERT_TRUE(MP4TagsAddArtwork(tags, &art));
  // The entry was added while this byte was 0x89 and must keep it. The later MP4TagsSetArtwork
  // copies the changed array, which is why the same entry then begins with 0.
  png[0] = 0;
  ASSERT_EQ(tags->artworkCount, 1u);
  EXPECT_EQ(static_cast<uint8_t*>(tags->artwork[0].data)[0], 0x89);
  // The count is 1, so index 1 is just past the end. Setting does not append there, and removing
  // fails at the same index.
  EXPECT_FALSE(MP4TagsSetArtwork(tags, 1, &art));
  EXPECT_TRUE(MP4TagsSetArtwork(tags, 0, &art));
  EXPECT_EQ(static_cast<uint8_t*>(tags->artwork[0].data)[0], 0);
  EXPECT_FALSE(MP4TagsRemoveArtwork(tags, 1));
  EXPECT_TRUE(MP4TagsRemoveArtwork(tags, 0));
  // Removing the last entry brings the array pointer back to null, the same state as tags that
  // never had artwork.
  EXPECT_EQ(tags->artwork, nullptr);
  EXPECT_EQ(tags->artworkCount, 0u);
  MP4TagsFree(tags);
}

TEST(ContainerRead, FetchOfAFileWithoutTagsLeavesEveryMemberNull) {
  Bytes file = cat({ftyp(), moov({mvhd()}), mdat(10)});
  MP4FileHandle h = readBytes(file);
  ASSERT_NE(h, MP4_INVALID_FILE_HANDLE);
  const MP4Tags* tags = MP4TagsAlloc();
  // This name is set so that the fetch has something to clear: a fetch replaces the whole set, and
  // it succeeds even when the file has no tags.
  MP4TagsSetName(tags, "stale");
  ASSERT_TRUE(MP4TagsFetch(tags, h));
  EXPECT_EQ(tags->name, nullptr);
  EXPECT_EQ(tags->artworkCount, 0u);
  MP4TagsFree(tags);
  MP4Close(h, 0);
}

TEST(ContainerRead, RejectsWhatIsNoMpeg4File) {
  Bytes nested = Bytes{};
  // Each pass wraps the result in another 8-byte header, so this ends as 80000 bytes nested 10000
  // deep. A walk that recursed into each level could exhaust the stack.
  for (int i = 0; i < 10000; ++i) nested = box("moov", nested);
  // The two malformed sizes are smaller than the header that holds them: 2 is below the 8 bytes of
  // a plain header, and a 64-bit size of 8 is below the 16 bytes of the large form. Stepping by
  // such a size would land inside the header just read.
  struct Case {
    const char* what;
    Bytes file;
  } cases[] = {
      {"empty", {}},
      {"text", str("Hello, this is a plain text file.\nNothing else.\n")},
      {"no moov", cat({ftyp(), mdat(40)})},
      {"box larger than the file",
       cat({ftyp(), box("mdat", Bytes(4)), Bytes{0xff, 0xff, 0xff, 0xff, 'm', 'o', 'o', 'v'}})},
      {"size 2", cat({Bytes{0, 0, 0, 2, 'f', 't', 'y', 'p'}, moov({mvhd()})})},
      {"largesize below 16", cat({Bytes{0, 0, 0, 1, 'm', 'o', 'o', 'v', 0, 0, 0, 0, 0, 0, 0, 8}})},
      {"a few bytes", Bytes{0, 0, 0}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    MP4FileHandle h = readBytes(c.file);
    EXPECT_EQ(h, MP4_INVALID_FILE_HANDLE);
    // Reached with a handle only when the expectation above has failed; closing it keeps the
    // remaining cases running without a leak.
    if (h) MP4Close(h, 0);
  }
  // Deep nesting is not walked: the file opens, with no tags.
  Bytes deep = cat({ftyp(), nested});
  MP4FileHandle h = readBytes(deep);
  ASSERT_NE(h, MP4_INVALID_FILE_HANDLE);
  Fetched f(h);
  EXPECT_EQ(f.tags->name, nullptr);
  MP4Close(h, 0);
}

// A file cut short inside its moov (a partial download) reads the items wholly inside
// it, and only those; it is never opened to modify.
TEST(ContainerRead, CutShortMoovReadsTheItemsWhollyInside) {
  const Bytes title = textItem("\xa9nam", "Title");
  const Bytes artist = textItem(
      "\xa9"
      "ART",
      "Artist");
  const Bytes album = textItem(
      "\xa9"
      "alb",
      "Album");
  const Bytes head = cat({ftyp(), mdat(64)});
  // mdat(64) ends the head, so head.size() - 64 is where its payload begins, and the track's chunk
  // offset points at real media data.
  const Bytes track = trak({uint64_t(head.size() - 64)});
  // The 64-bit form of the udta too, to show its size is rewritten in that form.
  const Bytes items = ilst({title, artist, album});
  const Bytes whole = cat({head, moov({mvhd(), track, udta({meta(items), freeBox(40)})})});
  const Bytes wide =
      cat({head, moov({mvhd(), track, largeBox("udta", cat({meta(items), freeBox(40)}))})});
  const size_t endOfItems = whole.size() - 40;  // the ilst ends where the free begins
  struct Case {
    const char* what;
    // A reference to whole or wide, both declared above and alive for the length of the loop.
    const Bytes& file;
    // The number of bytes kept from the start. For example, endOfItems - 3 drops the last three
    // letters of "Album", so only the first two items are complete; endOfItems - album.size() + 4
    // leaves just the size field of the third.
    size_t keep;
    std::vector<std::string> names;  // codes of the items that read
  } cases[] = {
      {"in the padding after the item list", whole, whole.size() - 20, {"©nam", "©ART", "©alb"}},
      {"at the end of the item list", whole, endOfItems, {"©nam", "©ART", "©alb"}},
      {"in the last item", whole, endOfItems - 3, {"©nam", "©ART"}},
      {"in the last item's header", whole, endOfItems - album.size() + 4, {"©nam", "©ART"}},
      {"in the first item", whole, endOfItems - album.size() - artist.size() - 10, {}},
      {"in a 64-bit udta's last item", wide, wide.size() - 40 - 3, {"©nam", "©ART"}},
      {"in the track before the udta", whole, head.size() + 8 + mvhd().size() + 20, {}},
      {"in the moov header", whole, head.size() + 6, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cut is made on a fresh copy, because the cases share whole and wide.
    Bytes file(c.file.begin(), c.file.begin() + ptrdiff_t(c.keep));
    MP4FileHandle h = readBytes(file);
    if (c.keep < head.size() + 8) {
      // Not even the moov's header: nothing to read.
      EXPECT_EQ(h, MP4_INVALID_FILE_HANDLE);
      continue;
    }
    ASSERT_NE(h, MP4_INVALID_FILE_HANDLE);
    // The handle opens, but it carries the reason why it can only be read. This holds for cuts
    // before the item list too, where no items are found.
    EXPECT_EQ(MP4FileReadOnlyReason(h), MP4_REASON_CUT_SHORT);
    MP4ItmfItemList* all = MP4ItmfGetItems(h);
    ASSERT_NE(all, nullptr);
    std::vector<std::string> names;
    for (uint32_t i = 0; i < all->size; ++i) {
      std::string code = all->elements[i].code;
      // The code in the file begins with the single byte 0xa9, while the © in the expected names
      // is UTF-8 and takes two bytes, so it is rewritten before the comparison. The cast is needed
      // because a plain char may be signed, and 0xa9 would then be negative and never equal.
      if (!code.empty() && uint8_t(code[0]) == 0xa9) code = "©" + code.substr(1);
      names.push_back(code);
      ASSERT_EQ(all->elements[i].dataList.size, 1u);
    }
    EXPECT_EQ(names, c.names);
    MP4ItmfItemListFree(all);
    MP4Close(h, 0);
    auto modify = quorvane::container::modifyThrough(std::make_unique<MemoryFile>(&file), 0);
    EXPECT_EQ(modify, MP4_INVALID_FILE_HANDLE);
    // A failed open gives no handle to ask, so the reason is read from MP4GetLastReason instead of
    // MP4FileReadOnlyReason.
    EXPECT_EQ(MP4GetLastReason(), MP4_REASON_CUT_SHORT);
  }
  // The whole file is no cut-short one.
  Bytes file = whole;
  MP4FileHandle h = readBytes(file);
  ASSERT_NE(h, MP4_INVALID_FILE_HANDLE);
  EXPECT_EQ(MP4FileReadOnlyReason(h), MP4_REASON_NONE);
  MP4Close(h, 0);
}

TEST(ContainerRead, SkipsBadItemsAndReadsTheRest) {
  // The data atom's size of 12 covers its header and type field but leaves no room for the four
  // bytes of locale, so it is too short to hold a value.
  Bytes shortData =
      box("\xa9"
          "alb",
          {Bytes{0, 0, 0, 12, 'd', 'a', 't', 'a', 0, 0, 0, 1}});
  // The child claims 99 bytes, while its item holds only 12 bytes after its own header.
  Bytes badChild = box("\xa9wrt", {Bytes{0, 0, 0, 99, 'd', 'a', 't', 'a', 0, 0, 0, 1}});
  Bytes file =
      cat({ftyp(), moov({mvhd(), udta({meta(ilst({
                                     shortData, badChild, textItem("\xa9nam", "kept"),
                                     Bytes{0, 0, 0, 200, 'b', 'r', 'o', 'k'},  // overruns ilst
                                 }))})})});
  MP4FileHandle h = readBytes(file);
  ASSERT_NE(h, MP4_INVALID_FILE_HANDLE);
  Fetched f(h);
  EXPECT_STREQ(f.tags->name, "kept");
  EXPECT_EQ(f.tags->album, nullptr);
  EXPECT_EQ(f.tags->composer, nullptr);
  MP4ItmfItemList* all = MP4ItmfGetItems(h);
  ASSERT_NE(all, nullptr);
  // The two damaged items are still listed, because their own boxes are well formed; just their
  // children are not usable. The fourth box claims 200 bytes, more than is left in the ilst, and
  // is not listed, which leaves three.
  EXPECT_EQ(all->size, 3u);
  EXPECT_EQ(all->elements[0].dataList.size, 0u);
  MP4ItmfItemListFree(all);
  MP4Close(h, 0);
}

TEST(ContainerRead, ReadOnlyHandleRefusesChanges) {
  Bytes file = cat({ftyp(), moov({mvhd(), udta({meta(ilst({textItem("\xa9nam", "T")}))})})});
  const Bytes before = file;
  MP4FileHandle h = readBytes(file);
  ASSERT_NE(h, MP4_INVALID_FILE_HANDLE);
  Fetched f(h);
  MP4TagsSetName(f.tags, "changed");
  EXPECT_FALSE(MP4TagsStore(f.tags, h));
  MP4ItmfItem* item = MP4ItmfItemAlloc("----", 1);
  // A refused add leaves the item with the caller, who frees it below.
  EXPECT_FALSE(MP4ItmfAddItem(h, item));
  MP4ItmfItemList* all = MP4ItmfGetItems(h);
  EXPECT_FALSE(MP4ItmfRemoveItem(h, &all->elements[0]));
  MP4ItmfItemListFree(all);
  MP4ItmfItemFree(item);
  EXPECT_TRUE(MP4Close(h, 0));
  // Compared after the close, so that a write put off until then would show as well.
  EXPECT_EQ(file, before);
}

// A 4 GiB file with a sparse mdat reads about as little as a small one.
TEST(ContainerRead, ReadingIsBoundedByTheMetadata) {
  TempDir dir;
  const std::string path = dir.file("big.m4v");
  // 4 GiB is 2^32 and does not fit a 32-bit size field, so the header below uses the large form: a
  // size of 1, the type, then the 64-bit size.
  const uint64_t mdatSize = 4ull << 30;
  // 20000 offsets of 8 bytes make a 160000-byte table that comes before the udta, so the reader
  // has to step over it to reach the tags.
  Bytes head = cat({ftyp(), moov({mvhd(), trak(std::vector<uint64_t>(20000, 7)),
                                  udta({meta(ilst({textItem("\xa9nam", "Big")}))})})});
  Bytes mdatHeader;
  be32(mdatHeader, 1);
  add(mdatHeader, str("mdat"));
  be64(mdatHeader, mdatSize);
  add(head, mdatHeader);
  writeFile(path, head);
  // mdatSize includes the mdat's own 16-byte header, which is already in head, hence the minus 16.
  // The file then ends exactly where the mdat does, and the stretch that truncate adds takes up no
  // real space on file systems with sparse files.
  ASSERT_EQ(truncate(path.c_str(), off_t(head.size() - 16 + mdatSize)), 0);

  // Passes reads and the size on to the real file and adds up the bytes asked for. Everything that
  // would change the file reports failure, as reading must not need it.
  struct Counting : quorvane::container::FileIO {
    std::unique_ptr<quorvane::container::FileIO> inner;
    uint64_t bytesRead = 0;
    bool read(uint64_t o, void* b, size_t n) override {
      bytesRead += n;
      return inner->read(o, b, n);
    }
    bool write(uint64_t, const void*, size_t) override { return false; }
    bool barrier() override { return false; }
    bool truncate(uint64_t) override { return false; }
    std::optional<uint64_t> size() override { return inner->size(); }
  };
  auto io = std::make_unique<Counting>();
  io->inner = quorvane::container::openPosixFile(path, false);
  // Taken before the move, since io is empty afterwards. The handle owns the object from then on,
  // so the count has to be looked at before MP4Close.
  Counting* counter = io.get();
  MP4FileHandle h = quorvane::container::readThrough(std::move(io));
  ASSERT_NE(h, MP4_INVALID_FILE_HANDLE);
  Fetched f(h);
  EXPECT_STREQ(f.tags->name, "Big");
  // The fetch comes first, so this limit covers opening the file and reading its tags together. 64
  // KiB is 65536 bytes, well below the 160000 of the table.
  EXPECT_LT(counter->bytesRead, 64u * 1024);  // the 160 KB sample table is not read
  MP4Close(h, 0);
}

// A small file: its walk and its udta come from the one block first read; only the
// check that the moov is still there reads again.
TEST(ContainerRead, ASmallFileIsReadOnceAndItsMoovHeaderChecked) {
  Bytes file = cat({ftyp(), moov({mvhd(), trak({40}), udta({meta(songIlst())})}), mdat(300)});
  IoCounts counts;
  MP4FileHandle h = quorvane::container::readThrough(std::make_unique<MemoryFile>(&file, &counts));
  ASSERT_NE(h, MP4_INVALID_FILE_HANDLE);
  // One read takes in the whole file and the other the 8-byte moov header, which gives the
  // file.size() + 8 bytes below. Both are checked before the fetch, so they count the open alone.
  EXPECT_EQ(counts.reads, 2u);
  EXPECT_EQ(counts.bytesRead, file.size() + 8);
  Fetched f(h);
  EXPECT_STREQ(f.tags->name, "Title");
  MP4Close(h, 0);
}

// A udta that begins inside the first block and runs past it: only its bytes past the
// block are read again.
TEST(ContainerRead, AUdtaPastTheFirstBlockReadsOnlyWhatTheBlockLacks) {
  Bytes file = cat({ftyp(),
                    moov({mvhd(), trak({40}),
                          udta({meta(ilst({textItem("\xa9nam", std::string(6000, 'x'))}))})}),
                    mdat(300)});
  const std::string udtaType = "udta";
  // The search finds the type field, and a box begins with its 4-byte size just before that, hence
  // the minus 4.
  const size_t udtaAt =
      size_t(std::search(file.begin(), file.end(), udtaType.begin(), udtaType.end()) -
             file.begin()) -
      4;
  const size_t udtaEnd = udtaAt + quorvane::container::readBe32(file.data() + udtaAt);
  // These two guard the fixture: the udta must begin inside the 4096-byte first block and end
  // beyond it, or the counts below would test something else.
  ASSERT_LT(udtaAt, 4096u);
  ASSERT_GT(udtaEnd, 4096u);
  IoCounts counts;
  MP4FileHandle h = quorvane::container::readThrough(std::make_unique<MemoryFile>(&file, &counts));
  ASSERT_NE(h, MP4_INVALID_FILE_HANDLE);
  // The reads are 4096 bytes, then udtaEnd - 4096, then the 8-byte moov header, which add up to
  // udtaEnd + 8. The mdat after the udta adds nothing.
  EXPECT_EQ(counts.reads, 3u);
  EXPECT_EQ(counts.bytesRead, udtaEnd + 8);  // the first block, the rest of the udta, the check
  Fetched f(h);
  EXPECT_EQ(std::string(f.tags->name), std::string(6000, 'x'));
  MP4Close(h, 0);
}

TEST(ContainerRead, PathsThatAreNoFileGiveNoHandle) {
  TempDir dir;
  EXPECT_EQ(MP4Read(dir.file("missing.m4a").c_str()), MP4_INVALID_FILE_HANDLE);
  // A directory exists and may even be opened for reading, but it is no file and must be refused.
  EXPECT_EQ(MP4Read(dir.path.c_str()), MP4_INVALID_FILE_HANDLE);
  EXPECT_EQ(MP4Modify(dir.file("missing.m4a").c_str(), 0), MP4_INVALID_FILE_HANDLE);
  EXPECT_EQ(MP4Read(nullptr), MP4_INVALID_FILE_HANDLE);
  EXPECT_FALSE(MP4Close(MP4_INVALID_FILE_HANDLE, 0));
}

// A fetch from a handle whose list nobody parsed reads the item boxes themselves; it
// must give what the parsed list gives, for every fixture and for lists built to trip
// it. One set of values serves every case, so that one left over from the case before
// shows too.
TEST(ContainerRead, TagsFromTheItemBoxesAreTheParsedListsTags) {
  using namespace quorvane::container;
  std::vector<std::pair<std::string, Bytes>> bodies;
  for (const auto& entry : std::filesystem::directory_iterator(QUORVANE_TEST_DATA)) {
    const std::string ext = entry.path().extension().string();
    if (ext != ".m4a" && ext != ".m4b" && ext != ".m4v" && ext != ".mp4" && ext != ".mov") continue;
    Bytes file = readFile(entry.path().string());
    MP4FileHandle h = readBytes(file);
    // A fixture that does not open has no item boxes to compare, so it is left out; the count
    // checked after the loop keeps this from emptying the test unnoticed.
    if (!h) continue;
    const SharedBytes boxes = itemBoxes(h->tree);
    // The bytes are copied into the list, which goes on being used after the handle is closed.
    bodies.emplace_back(entry.path().filename().string(), boxes.copy());
    MP4Close(h, 0);
  }
  ASSERT_GT(bodies.size(), 40u);
  Bytes pastTheBound;
  // These fill the list up to kMaxItems, so the title added next is the first item past the bound.
  // A reader that ignored the bound would pick it up and differ from the other.
  for (size_t i = 0; i < kMaxItems; ++i) add(pastTheBound, textItem("xid ", "x"));
  add(pastTheBound, textItem("\xa9nam", "Beyond the bound"));
  Bytes tooLong;  // a child header whose size runs past its item
  be32(tooLong, 99);
  add(tooLong, str("junk"));
  const Bytes cutChild = box("\xa9nam", cat({tooLong, text("After the bad child")}));
  // Drops the 8-byte ilst header, since both readers take the bare run of item boxes. cutChild and
  // pastTheBound are built without that header and go in as they are.
  const auto body = [](const Bytes& ilstBox) { return Bytes(ilstBox.begin() + 8, ilstBox.end()); };
  // Where a code occurs twice, the first item is one that gives no usable text, so the two readers
  // must agree on whether the second may stand in for it. The cases don't spell out the result;
  // they demand the same one from both.
  const std::vector<std::pair<std::string, Bytes>> built = {
      {"first of a code without data", body(ilst({item("\xa9nam", {}), textItem("\xa9nam", "2")}))},
      {"first of a code undecodable",
       body(ilst({item("\xa9nam", {data(0, str("implicit"))}), textItem("\xa9nam", "2")}))},
      {"a data atom in the large form first",
       body(ilst({item("\xa9"
                       "ART",
                       {largeBox("data", cat({Bytes(8, 0), str("big")})), text("Plain")})}))},
      {"a child past the item's end", cutChild},
      {"covers among the texts, and a second covr",
       body(ilst({item("covr", {data(13, {0xff, 0xd8, 0xff}), data(14, {0x89, 'P', 'N', 'G'})}),
                  textItem("\xa9nam", "Title"), item("covr", {data(0, {'G', 'I', 'F', '8'})})}))},
      {"trailing bytes that are no box",
       cat({body(ilst({textItem("\xa9nam", "T")})), Bytes{0, 0, 1}})},
      {"a member past the item bound", pastTheBound},
  };
  bodies.insert(bodies.end(), built.begin(), built.end());
  TagValues fromBoxes;
  for (const auto& [name, bytes] : bodies) {
    SCOPED_TRACE(name);
    const SharedBytes shared{Bytes(bytes)};
    readTagsFromItemBoxes(shared, fromBoxes);
    // Fresh for each case, unlike fromBoxes, so it holds nothing but this list's tags and a
    // leftover in the other shows as a difference.
    TagValues parsed;
    readTags(parseItemList(shared), parsed);
    EXPECT_EQ(fromBoxes.members, parsed.members);
    EXPECT_EQ(fromBoxes.art, parsed.art);
  }
}
