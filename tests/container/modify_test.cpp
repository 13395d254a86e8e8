// Modifying: what Store, AddItem and RemoveItem change, and how a commit places the moov.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "container/box_builder.h"
#include "container/memory_file.h"
#include "container/mp4_file.h"
#include "container/tag_name.h"
#include "container/temp_dir.h"
#include "quorvane/mp4.h"

using namespace boxes;

namespace {

// The handle owns the MemoryFile, but that only points at `file` and `counts`. Both must outlive
// the handle, and the outcome of a commit is read straight from the caller's vector.
MP4FileHandle modifyBytes(Bytes& file, IoCounts* counts = nullptr, uint32_t flags = 0) {
  return quorvane::container::modifyThrough(std::make_unique<MemoryFile>(&file, counts), flags);
}
MP4FileHandle readBytes(Bytes& file) {
  return quorvane::container::readThrough(std::make_unique<MemoryFile>(&file));
}

// A plain byte search that knows nothing of box borders. Tests mostly pass it liveMoov() rather
// than the whole file, so that leftovers in a replaced moov cannot count as a match.
bool contains(const Bytes& hay, const Bytes& needle) {
  return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}
// Returns hay.size() when the needle is missing. A comparison of two positions therefore proves an
// order only when the needles are known to be present.
size_t find(const Bytes& hay, const Bytes& needle) {
  return size_t(std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) - hay.begin());
}

// Fetches, lets `change` work on the tag record, stores and closes.
bool storeTags(Bytes& file, const std::function<void(const MP4Tags*)>& change,
               IoCounts* counts = nullptr) {
  MP4FileHandle h = modifyBytes(file, counts);
  if (!h) return false;
  const MP4Tags* tags = MP4TagsAlloc();
  MP4TagsFetch(tags, h);
  change(tags);
  const bool stored = MP4TagsStore(tags, h);
  MP4TagsFree(tags);
  // The close stands first so that it runs even when the store failed. The other way round, &&
  // would skip it and leak the handle.
  return MP4Close(h, 0) && stored;
}

std::string nameOf(Bytes& file) {
  MP4FileHandle h = readBytes(file);
  // Two different markers keep a file that does not open apart from one that opens without a name.
  return h ? nameThenClose(h, "<null>") : "<no handle>";
}

// The payload of the mdat box (the first one).
Bytes mediaOf(const Bytes& file) {
  // The search finds the type field, which sits 4 bytes into the box, with the size just before
  // it. For mdat(300) the size is 308, so the slice runs from at + 4 to at + 304, which is 300
  // bytes. It needs a real 32-bit size, and no earlier bytes that spell the type.
  const size_t at = find(file, str("mdat"));
  const uint32_t size =
      (uint32_t(file[at - 4]) << 24) | (file[at - 3] << 16) | (file[at - 2] << 8) | file[at - 1];
  return Bytes(file.begin() + ptrdiff_t(at + 4), file.begin() + ptrdiff_t(at - 4 + size));
}

// The first moov box of the file: the one that counts.
Bytes liveMoov(const Bytes& file) {
  // A later moov is dead weight to a reader, so the search stops at the first whole one. Without
  // any, the result is empty, and looking for an item in it fails.
  for (const TopBox& b : topLevelBoxes(file)) {
    if (b.whole && b.type == "moov") {
      return Bytes(file.begin() + ptrdiff_t(b.offset), file.begin() + ptrdiff_t(b.offset + b.size));
    }
  }
  return {};
}

// Top-level box types in order, and " <junk>" when they do not end the file exactly.
std::string topLevel(const Bytes& file) {
  std::string out;
  size_t end = 0;
  bool junk = false;
  for (const TopBox& b : topLevelBoxes(file)) {
    if (!out.empty()) out += ' ';
    out += b.type;
    // Overwritten on each pass, so only the last box decides. Bytes behind the last whole box are
    // caught by comparing `end` with the file size.
    junk = !b.whole;
    if (b.whole) end = b.offset + size_t(b.size);
  }
  if (junk || end != file.size()) out += " <junk>";
  return out;
}

// An item with an unusual code, data type and locale, which no setter used here touches. Finding
// its exact bytes after a commit shows that foreign items were carried over unchanged.
const Bytes kOdd = item("zzzz", {data(99, str("odd"), 0x00050006)});
// Split literal, because the A of ART is a hex digit and would be taken into the escape.
const Bytes kTwoLocales = item(
    "\xa9"
    "ART",
    {text("en"), data(1, str("de"), 0x00010002)});
const Bytes kOtherFreeform = freeform("org.example", "Mood", {text("calm")});

// The order of the items matters to the tests: the name comes first, so a replacement in place is
// told from one at the end, and the freeform item is followed by trkn, so moving it would change
// the bytes.
Bytes taggedMoov() {
  return moov({mvhd(), trak({300}),
               udta({box("\xa9xyz", str("sibling")),
                     meta(ilst({textItem("\xa9nam", "Old"), kOdd, kTwoLocales, kOtherFreeform,
                                item("trkn", {data(0, {0, 0, 0, 1, 0, 2, 0, 0})})}))})});
}

}  // namespace

TEST(ContainerModify, StoreChangesOnlyTheItemsThatDiffer) {
  Bytes file = cat({ftyp(), taggedMoov(), mdat(200)});
  const Bytes media = mediaOf(file);
  ASSERT_TRUE(storeTags(file, [](const MP4Tags* t) {
    MP4TagsSetName(t, "New");
    MP4TagsSetArtist(t, "en");  // unchanged value: the item keeps both data atoms
    MP4TagsSetAlbum(t, "Album");
    uint16_t bpm = 99;
    MP4TagsSetTempo(t, &bpm);
    MP4TagsSetTrack(t, nullptr);
  }));
  EXPECT_EQ(nameOf(file), "New");
  EXPECT_TRUE(contains(liveMoov(file), kOdd));
  EXPECT_TRUE(contains(liveMoov(file), kTwoLocales));
  EXPECT_TRUE(contains(liveMoov(file), kOtherFreeform));
  EXPECT_TRUE(contains(liveMoov(file), box("\xa9xyz", str("sibling"))));
  EXPECT_FALSE(contains(liveMoov(file), str("trkn")));
  EXPECT_EQ(mediaOf(file), media);
  // Replaced where it stood; new items at the end, canonical type and width.
  const Bytes name = textItem("\xa9nam", "New");
  // The name was the first item, in front of kOdd. Had it been removed and added again, it would
  // now come after it.
  EXPECT_LT(find(liveMoov(file), name), find(liveMoov(file), kOdd));
  const Bytes album = textItem(
      "\xa9"
      "alb",
      "Album");
  const Bytes tempo = item("tmpo", {integer(99, 2, 21)});
  ASSERT_TRUE(contains(liveMoov(file), album));
  ASSERT_TRUE(contains(liveMoov(file), tempo));
  // With trkn removed, the freeform item is the last of the old ones, so the new items must come
  // after it, album before tempo.
  EXPECT_GT(find(liveMoov(file), album), find(liveMoov(file), kOtherFreeform));
  EXPECT_LT(find(liveMoov(file), album), find(liveMoov(file), tempo));
}

// Items whose member carries their value in another form than their bytes.
TEST(ContainerModify, MembersHandedBackAsFetchedKeepTheirItems) {
  // Each case pairs the stored bytes with a callback that checks what the fetch made of them and
  // sets that same value again. All the items go into one file, so no two cases may use the same
  // item code.
  const struct {
    const char* what;
    Bytes item;
    std::function<void(const MP4Tags*)> handBack;  // checks the member, sets it to itself
  } cases[] = {
      {"text holding a NUL", item("\251cmt", {data(1, str(std::string("before\0after", 12)))}),
       [](const MP4Tags* t) {
         // The item holds 12 bytes, but the member is a C string and ends at the NUL. Comparing
         // the bare bytes with the member would see a change and cut the item to 6 bytes.
         ASSERT_STREQ(t->comments, "before");
         MP4TagsSetComments(t, t->comments);
       }},
      {"UTF-16 with a byte-order mark and a NUL",
       item("\xa9nam", {data(2, {0xfe, 0xff, 0, 'T', 0, 0xef, 0, 'x', 0, 0, 0, 'y'})}),
       [](const MP4Tags* t) {
         // After the byte-order mark come T, U+00EF and x, then a NUL. U+00EF becomes the two
         // UTF-8 bytes c3 af, and the y behind the NUL does not show in the member.
         ASSERT_STREQ(t->name, "T\xc3\xafx");
         MP4TagsSetName(t, t->name);
       }},
      {"little-endian UTF-16", item("\xa9wrt", {data(2, {0xff, 0xfe, 'A', 0, 'B', 0})}),
       [](const MP4Tags* t) {
         ASSERT_STREQ(t->composer, "AB");
         MP4TagsSetComposer(t, t->composer);
       }},
      {"ill-formed UTF-8", item("\251ART", {data(1, str("caf\xe9 \xe2\x82 \xf4\x90x"))}),
       [](const MP4Tags* t) {
         // The lone e9 gives one replacement character, and so does e2 82, the start of a sequence
         // that breaks off. In f4 90 the second byte is out of range after the first, so each of
         // them gives its own.
         ASSERT_STREQ(t->artist, "caf\uFFFD \uFFFD \uFFFD\uFFFDx");
         MP4TagsSetArtist(t, t->artist);
       }},
      {"sort type code", item("\xa9grp", {data(4, str("Group"))}),
       [](const MP4Tags* t) {
         ASSERT_STREQ(t->grouping, "Group");
         MP4TagsSetGrouping(t, t->grouping);
       }},
      {"a locale and a second data atom",
       item("ldes", {data(1, str("First"), 0x00550409), text("Second")}),
       [](const MP4Tags* t) {
         // The record has room for neither the locale nor the second data atom. Rewriting the item
         // from the member would lose both.
         ASSERT_STREQ(t->longDescription, "First");
         MP4TagsSetLongDescription(t, t->longDescription);
       }},
      {"2-byte tvsn", item("tvsn", {integer(3, 2)}),
       [](const MP4Tags* t) {
         // The pointer is checked with ASSERT, which leaves the callback, because the next line
         // would dereference null.
         ASSERT_NE(t->tvSeason, nullptr);
         EXPECT_EQ(*t->tvSeason, 3u);
         MP4TagsSetTVSeason(t, t->tvSeason);
       }},
      {"8-byte cnID that fits", item("cnID", {integer(123456789, 8)}),
       [](const MP4Tags* t) {
         // The value takes 8 bytes in the file but fits the 32-bit member, so it is delivered.
         // UnfitValuesLeaveTheirItemUntouched covers one that does not fit.
         ASSERT_NE(t->contentID, nullptr);
         EXPECT_EQ(*t->contentID, 123456789u);
         MP4TagsSetContentID(t, t->contentID);
       }},
      {"unsigned 1-byte tves", item("tves", {integer(7, 1, 22)}),
       [](const MP4Tags* t) {
         ASSERT_NE(t->tvEpisode, nullptr);
         EXPECT_EQ(*t->tvEpisode, 7u);
         MP4TagsSetTVEpisode(t, t->tvEpisode);
       }},
      {"implicit 2-byte stik", item("stik", {integer(10, 2, 0)}),
       [](const MP4Tags* t) {
         ASSERT_NE(t->mediaType, nullptr);
         EXPECT_EQ(*t->mediaType, 10u);
         MP4TagsSetMediaType(t, t->mediaType);
       }},
      {"6-byte trkn", item("trkn", {data(0, {0, 0, 0, 4, 0, 10})}),
       [](const MP4Tags* t) {
         ASSERT_NE(t->track, nullptr);
         // The index is in bytes 2 and 3 and the total in bytes 4 and 5, so this short form holds
         // all that is needed. The canonical form has 8 bytes, and a rewrite would add two.
         EXPECT_EQ(t->track->index, 4);
         EXPECT_EQ(t->track->total, 10);
         MP4TagsSetTrack(t, t->track);
       }},
  };
  Bytes items;
  for (const auto& c : cases) add(items, c.item);
  Bytes file = cat({ftyp(), moov({mvhd(), udta({meta(box("ilst", items))})}), mdat(10)});
  const Bytes before = file;

  // Each member set explicitly to what was fetched: nothing to write.
  ASSERT_TRUE(storeTags(file, [&](const MP4Tags* t) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      c.handBack(t);
    }
  }));
  EXPECT_EQ(file, before);

  // Another member changed: those items keep their bytes and places.
  ASSERT_TRUE(storeTags(file, [](const MP4Tags* t) { MP4TagsSetAlbum(t, "Album"); }));
  const Bytes album = textItem("\251alb", "Album");
  // Comparing the whole ilst box, header included, proves more than finding each item: none was
  // re-encoded, moved, dropped or doubled, and the album is the single addition.
  EXPECT_TRUE(contains(liveMoov(file), box("ilst", cat({items, album}))));

  // A member that differs is written in the canonical form.
  ASSERT_TRUE(storeTags(file, [](const MP4Tags* t) {
    MP4TagsSetComments(t, "after");
    MP4TagsSetArtist(t, "caf\xe9");  // ill-formed as given: written as a fetch gives it
    uint32_t season = 4;
    MP4TagsSetTVSeason(t, &season);
  }));
  EXPECT_TRUE(contains(liveMoov(file), textItem("\251cmt", "after")));
  EXPECT_TRUE(contains(liveMoov(file), textItem("\251ART", "caf\uFFFD")));
  EXPECT_TRUE(contains(liveMoov(file), item("tvsn", {integer(4, 4)})));
  // The UTF-16 name was not set in this round, so it keeps its original encoding while its
  // neighbours are rewritten.
  EXPECT_TRUE(contains(liveMoov(file), cases[1].item));
}

// Starts from a moov without any metadata, so each item below is created from the member alone and
// no stored form can influence its type or width.
TEST(ContainerModify, WritesCanonicalTypesAndWidths) {
  Bytes file = cat({ftyp(), moov({mvhd()}), mdat(10)});
  ASSERT_TRUE(storeTags(file, [](const MP4Tags* t) {
    MP4TagTrack track{3, 12};
    MP4TagDisk disk{1, 2};
    uint16_t genre = 8;
    uint8_t one = 1;
    uint32_t season = 5;
    uint64_t playlist = 0x0102030405060708ull;
    MP4TagsSetTrack(t, &track);
    MP4TagsSetDisk(t, &disk);
    MP4TagsSetGenreType(t, &genre);
    MP4TagsSetCompilation(t, &one);
    MP4TagsSetTVSeason(t, &season);
    MP4TagsSetPlaylistID(t, &playlist);
    MP4TagsSetXID(t, "x:1");
    // The same 7 bytes are added twice. With an undefined type the GIF signature decides and gives
    // data type 12; declared as JPEG, they get 13, since a stated type is taken as it is.
    uint8_t gif[] = {'G', 'I', 'F', '8', '9', 'a', 0};
    MP4TagArtwork art{gif, sizeof gif, MP4_ART_UNDEFINED};
    MP4TagsAddArtwork(t, &art);
    art.type = MP4_ART_JPEG;
    MP4TagsAddArtwork(t, &art);
  }));
  // Index 3 of 12 becomes 8 bytes with two zero bytes at the end, while the disk pair on the next
  // line takes 6.
  EXPECT_TRUE(contains(liveMoov(file), item("trkn", {data(0, {0, 0, 0, 3, 0, 12, 0, 0})})));
  EXPECT_TRUE(contains(liveMoov(file), item("disk", {data(0, {0, 0, 0, 1, 0, 2})})));
  EXPECT_TRUE(contains(liveMoov(file), item("gnre", {integer(8, 2, 0)})));
  EXPECT_TRUE(contains(liveMoov(file), item("cpil", {integer(1, 1, 21)})));
  EXPECT_TRUE(contains(liveMoov(file), item("tvsn", {integer(5, 4, 21)})));
  EXPECT_TRUE(contains(liveMoov(file), item("plID", {integer(0x0102030405060708ull, 8, 21)})));
  EXPECT_TRUE(contains(liveMoov(file), textItem("xid ", "x:1")));
  const Bytes gifBytes = {'G', 'I', 'F', '8', '9', 'a', 0};
  EXPECT_TRUE(contains(liveMoov(file), item("covr", {data(12, gifBytes), data(13, gifBytes)})));
  // New structure: udta last in moov, FullBox meta with a 33-byte hdlr, then ilst.
  const size_t metaAt = find(liveMoov(file), str("meta"));
  ASSERT_LT(metaAt, file.size());
  EXPECT_EQ(Bytes(file.begin() + ptrdiff_t(metaAt + 4), file.begin() + ptrdiff_t(metaAt + 8)),
            Bytes(4, 0));
  EXPECT_EQ(hdlr().size(), 33u);
  // metaAt is the position of the type field, so 4 bytes of type and 4 of version and flags lie
  // between it and the hdlr box.
  EXPECT_EQ(find(liveMoov(file), hdlr()), metaAt + 8);
  // Both positions are those of type fields, so their distance is the length of the whole mvhd
  // box, 108 bytes: udta follows it directly.
  EXPECT_EQ(find(liveMoov(file), str("udta")), find(liveMoov(file), str("mvhd")) + 108);
}

TEST(ContainerModify, KeepsTheMetaStyleAndAddsToExistingStructure) {
  // Each case lacks or varies one level of the path moov, udta, meta, ilst. The store has to fill
  // in what is missing and keep the style of what is there.
  struct Case {
    const char* what;
    Bytes moovBox;
  } cases[] = {
      {"plain meta", moov({mvhd(), udta({meta(ilst({textItem("\xa9nam", "Old")}), true)})})},
      {"udta without meta", moov({mvhd(), udta({box("\xa9xyz", str("s"))})})},
      {"udta with zero terminator",
       moov({mvhd(), box("udta", cat({box("\xa9xyz", str("s")), Bytes(4, 0)}))})},
      {"meta without ilst", moov({mvhd(), udta({box("meta", cat({Bytes(4, 0), hdlr()}))})})},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes file = cat({ftyp(), c.moovBox, mdat(10)});
    ASSERT_TRUE(storeTags(file, [](const MP4Tags* t) { MP4TagsSetName(t, "New"); }));
    EXPECT_EQ(nameOf(file), "New");
    if (std::string(c.what) == "plain meta") {
      // A plain meta has no version and flags, so its hdlr starts right behind the 4 type bytes
      // instead of 8 bytes on. A reader that took it for the other style would be off by 4.
      EXPECT_EQ(find(liveMoov(file), hdlr()), find(liveMoov(file), str("meta")) + 4);
    }
    if (std::string(c.what) == "udta with zero terminator") {
      // The terminator stays last.
      const size_t udtaAt = find(liveMoov(file), str("udta"));
      const uint32_t size = (uint32_t(file[udtaAt - 4]) << 24) | (file[udtaAt - 3] << 16) |
                            (file[udtaAt - 2] << 8) | file[udtaAt - 1];
      EXPECT_EQ(Bytes(file.begin() + ptrdiff_t(udtaAt - 4 + size - 4),
                      file.begin() + ptrdiff_t(udtaAt - 4 + size)),
                Bytes(4, 0));
    }
  }
}

// A fetch can show only one name, but the file has two such items. Removing just one would let the
// other turn up as the name at the next read.
TEST(ContainerModify, NullRemovesEveryItemOfTheCode) {
  Bytes file =
      cat({ftyp(),
           moov({mvhd(),
                 udta({meta(ilst({textItem("\xa9nam", "A"), kOdd, textItem("\xa9nam", "B")}))})}),
           mdat(10)});
  ASSERT_TRUE(storeTags(file, [](const MP4Tags* t) { MP4TagsSetName(t, nullptr); }));
  EXPECT_EQ(nameOf(file), "<null>");
  EXPECT_TRUE(contains(liveMoov(file), kOdd));
}

TEST(ContainerModify, UnfitValuesLeaveTheirItemUntouched) {
  // 6769556940 is above 4294967295, the largest value a 32-bit member can hold, so the fetch
  // leaves the member null.
  const Bytes wideId = item("cnID", {integer(6769556940ull, 8)});
  const Bytes oddName = item("\xa9nam", {data(21, {1})});
  Bytes file = cat({ftyp(), moov({mvhd(), udta({meta(ilst({wideId, oddName}))})}), mdat(10)});
  const Bytes before = file;
  ASSERT_TRUE(storeTags(file, [](const MP4Tags* t) {
    EXPECT_EQ(t->contentID, nullptr);
    EXPECT_EQ(t->name, nullptr);
    // Null is what the fetch gave, so setting it again is no change and must not count as a
    // removal. Otherwise a fetch and store would delete a value the record cannot show.
    MP4TagsSetContentID(t, nullptr);
  }));
  EXPECT_EQ(file, before);
}

TEST(ContainerModify, ArtworkEntriesThatStayKeepTheirBytes) {
  const Bytes oddCover = data(0, str("BMold"));  // type 0, sniffed as BMP
  Bytes file =
      cat({ftyp(),
           moov({mvhd(),
                 udta({meta(ilst({item("covr", {data(13, {0xff, 0xd8, 0xff, 1}), oddCover})}))})}),
           mdat(10)});
  ASSERT_TRUE(storeTags(file, [](const MP4Tags* t) {
    ASSERT_EQ(t->artworkCount, 2u);
    uint8_t png[] = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};
    MP4TagArtwork art{png, sizeof png, MP4_ART_PNG};
    // Only entry 0 is replaced. Entry 1 must keep data type 0 even though its content is
    // recognised as BMP, so the entries are compared one by one and not rewritten as a group.
    MP4TagsSetArtwork(t, 0, &art);
  }));
  EXPECT_TRUE(contains(
      file, item("covr", {data(14, {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a}), oddCover})));
}

TEST(ContainerModify, UnchangedStoreWritesNothing) {
  TempDir dir;
  const std::string path = dir.file("song.m4a");
  const Bytes original = cat({ftyp(), taggedMoov(), mdat(100)});
  writeFile(path, original);
  // The modification time is set far into the past. Equal bytes alone would not reveal a commit
  // that wrote the same content again, but a fresh time would.
  struct timespec old[2] = {{1000000, 0}, {1000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), old, 0), 0);

  MP4FileHandle h = MP4Modify(path.c_str(), 0);
  ASSERT_NE(h, MP4_INVALID_FILE_HANDLE);
  const MP4Tags* tags = MP4TagsAlloc();
  ASSERT_TRUE(MP4TagsFetch(tags, h));
  MP4TagsSetName(tags, "Old");
  ASSERT_TRUE(MP4TagsStore(tags, h));
  MP4TagsFree(tags);
  // Replacing an item by an equal one leaves it where it was.
  MP4ItmfItemList* list = MP4ItmfGetItemsByMeaning(h, "org.example", "Mood");
  ASSERT_EQ(list->size, 1u);
  ASSERT_TRUE(MP4ItmfRemoveItem(h, &list->elements[0]));
  MP4ItmfItem* again = MP4ItmfItemAlloc("----", 1);
  again->mean = strdup("org.example");
  again->name = strdup("Mood");
  again->dataList.elements[0].typeCode = MP4_ITMF_BT_UTF8;
  again->dataList.elements[0].value = static_cast<uint8_t*>(malloc(4));
  memcpy(again->dataList.elements[0].value, "calm", 4);
  again->dataList.elements[0].valueSize = 4;
  // The list now holds what it held before, though this item was not the last one: trkn stands
  // behind it. Placed at the end, it would change the file and force a commit.
  ASSERT_TRUE(MP4ItmfAddItem(h, again));
  MP4ItmfItemFree(again);
  MP4ItmfItemListFree(list);
  EXPECT_TRUE(MP4Close(h, 0));

  EXPECT_EQ(readFile(path), original);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1000000);
}

TEST(ContainerModify, RemoveTakesTheVeryItemAQueryReturned) {
  Bytes file = cat({ftyp(),
                    moov({mvhd(), udta({meta(ilst({
                                      freeform("com.apple.iTunes", "iTunEXTC", {text("one")}),
                                      textItem("\xa9nam", "T"),
                                      freeform("com.apple.iTunes", "iTunEXTC", {text("two")}),
                                  }))})}),
                    mdat(10)});
  MP4FileHandle h = modifyBytes(file);
  ASSERT_NE(h, MP4_INVALID_FILE_HANDLE);
  MP4ItmfItemList* list = MP4ItmfGetItemsByMeaning(h, "com.apple.iTunes", "iTunEXTC");
  ASSERT_EQ(list->size, 2u);
  // Both freeform items have the same meaning and name, so only __handle tells them apart.
  // Matching by name would remove the first instead of the second.
  EXPECT_TRUE(MP4ItmfRemoveItem(h, &list->elements[1]));
  EXPECT_FALSE(MP4ItmfRemoveItem(h, &list->elements[1]));  // already gone
  MP4ItmfItem stranger{};
  // The value points at nothing usable. Removal has to look the handle up among the items it
  // knows, not follow it.
  stranger.__handle = reinterpret_cast<void*>(uintptr_t(0xdeadbeef));
  EXPECT_FALSE(MP4ItmfRemoveItem(h, &stranger));
  MP4ItmfItemList* left = MP4ItmfGetItemsByMeaning(h, "com.apple.iTunes", "iTunEXTC");
  ASSERT_EQ(left->size, 1u);
  // The same item has the same handle in both queries, even after another item was removed between
  // them.
  EXPECT_EQ(left->elements[0].__handle, list->elements[0].__handle);
  MP4ItmfItemListFree(left);

  // AddItem copies: the caller's item can go right after.
  MP4ItmfItem* add = MP4ItmfItemAlloc("----", 1);
  add->mean = strdup("com.apple.iTunes");
  add->name = strdup("iTunMOVI");
  add->dataList.elements[0].typeCode = MP4_ITMF_BT_UTF8;
  add->dataList.elements[0].locale = 0x00010002;
  add->dataList.elements[0].value = static_cast<uint8_t*>(malloc(3));
  memcpy(add->dataList.elements[0].value, "xml", 3);
  add->dataList.elements[0].valueSize = 3;
  ASSERT_TRUE(MP4ItmfAddItem(h, add));
  MP4ItmfItemFree(add);
  // A box type has exactly 4 characters, so an item with a code of 7 cannot be written and is
  // refused when it is added.
  MP4ItmfItem* bad = MP4ItmfItemAlloc("toolong", 0);
  EXPECT_FALSE(MP4ItmfAddItem(h, bad));
  MP4ItmfItemFree(bad);
  MP4ItmfItemListFree(list);
  ASSERT_TRUE(MP4Close(h, 0));

  EXPECT_TRUE(contains(liveMoov(file), freeform("com.apple.iTunes", "iTunEXTC", {text("one")})));
  EXPECT_FALSE(contains(liveMoov(file), str("two")));
  const Bytes added = freeform("com.apple.iTunes", "iTunMOVI", {data(1, str("xml"), 0x00010002)});
  ASSERT_TRUE(contains(liveMoov(file), added));
  EXPECT_GT(find(liveMoov(file), added), find(liveMoov(file), textItem("\xa9nam", "T")));
}

// A record fetched from one file and stored into another is compared with what the
// other file's items give: values it lacks are written, values it gives in another
// form are left as they are.
TEST(ContainerModify, StoreWithTagsFetchedElsewhereComparesWithTheHandle) {
  const Bytes nulComment = item("\251cmt", {data(1, str(std::string("note\0one", 8)))});
  const Bytes sameInOtherForm = item("\251alb", {data(2, {0, 'S', 0, 'a', 0, 'm', 0, 'e'})});
  Bytes first =
      cat({ftyp(),
           moov({mvhd(),
                 udta({meta(ilst({textItem("\xa9nam", "One"), nulComment,
                                  textItem("\251alb", "Same"), textItem("\251ART", "Artist")}))})}),
           mdat(10)});
  // This comment and the one in the first file both fetch as "note", since the text ends at the
  // NUL. They count as equal, and the second file keeps its own bytes, "two" included.
  const Bytes otherNulComment = item("\251cmt", {data(1, str(std::string("note\0two", 8)))});
  Bytes second = cat({ftyp(),
                      moov({mvhd(), udta({meta(ilst({sameInOtherForm, otherNulComment, kOdd,
                                                     textItem("\251ART", "Other")}))})}),
                      mdat(10)});
  MP4FileHandle a = readBytes(first);
  const MP4Tags* tags = MP4TagsAlloc();
  MP4TagsFetch(tags, a);
  // The first file is closed before the record is used, so the store below works from the record
  // and the second handle alone.
  MP4Close(a, 0);
  MP4FileHandle b = modifyBytes(second);
  ASSERT_TRUE(MP4TagsStore(tags, b));
  MP4TagsFree(tags);
  ASSERT_TRUE(MP4Close(b, 0));
  EXPECT_EQ(nameOf(second), "One");
  EXPECT_TRUE(contains(liveMoov(second), textItem("\251ART", "Artist")));
  EXPECT_TRUE(contains(liveMoov(second), sameInOtherForm));
  EXPECT_TRUE(contains(liveMoov(second), otherNulComment));
  EXPECT_TRUE(contains(liveMoov(second), kOdd));
}

// Where the new moov goes, for each layout.
TEST(ContainerModify, CommitPlacesTheMoovWithoutMovingMedia) {
  const Bytes m = taggedMoov();
  const size_t grown = m.size() + 1000;  // the new moov is a little larger than this
  // Each case names the top-level layout expected after the save. Where no slot is left and the
  // file is fragmented or ends in junk, the save is refused instead of appended, and `layoutAfter`
  // stays empty because only the unchanged bytes are checked.
  struct Case {
    const char* what;
    Bytes file;
    std::string layoutAfter;
    bool ok;
  } cases[] = {
      {"room before the old moov", cat({ftyp(), freeBox(grown + 200), mdat(300), m}),
       "ftyp free moov mdat free", true},
      {"slot after the old moov", cat({ftyp(), m, mdat(300), freeBox(grown + 200), mdat(20)}),
       "ftyp free mdat moov free mdat", true},
      {"slot of several padding boxes",
       cat({ftyp(), freeBox(600), box("skip", Bytes(grown - 600, 0)), box("wide", Bytes{}), m,
            mdat(300)}),
       "ftyp moov free wide free mdat", true},
      {"dead second moov as slot",
       cat({ftyp(), m, mdat(300), box("moov", Bytes(grown + 100, 0)), mdat(10)}),
       "ftyp free mdat moov free mdat", true},
      {"append", cat({ftyp(), m, mdat(300)}), "ftyp free mdat free moov", true},
      {"append past a dead moov too small for a slot",
       cat({ftyp(), m, mdat(300), moov({mvhd(), udta({meta(ilst({textItem("\xa9nam", "Dead")}))})}),
            mdat(20)}),
       "ftyp free mdat free mdat free moov", true},
      {"append after moov-last", cat({ftyp(), mdat(300), m}), "ftyp mdat free moov", true},
      {"slot too small by 4", cat({ftyp(), freeBox(8), m, mdat(30)}), "", true},
      {"fragmented without slot", cat({ftyp(), m, box("moof", Bytes(16, 0)), mdat(300)}), "",
       false},
      {"fragmented with slot",
       cat({ftyp(), m, freeBox(grown + 100), box("moof", Bytes(16, 0)), mdat(300)}),
       "ftyp free moov moof mdat", true},
      {"trailing junk", cat({ftyp(), m, mdat(300), Bytes{1, 2, 3}}), "", false},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (std::string(c.what) == "slot too small by 4") {
      // A free run 4 bytes larger than the new moov fits neither way: append.
      c.file = cat({ftyp(), m, mdat(300)});
      Bytes probe = c.file;
      // Saves into a copy without a slot first. The new moov is appended there as the last box,
      // which gives its exact size.
      ASSERT_TRUE(storeTags(
          probe, [](const MP4Tags* t) { MP4TagsSetComments(t, std::string(900, 'c').c_str()); }));
      const size_t newSize = size_t(topLevelBoxes(probe).back().size);
      // A slot must fit exactly or leave at least 8 bytes, the header of the free box that fills
      // the rest. With newSize + 4, the 4 bytes left over cannot form a box.
      c.file = cat({ftyp(), freeBox(newSize + 4), m, mdat(300)});
      c.layoutAfter = "ftyp free free mdat free moov";
    }
    const Bytes before = c.file;
    const Bytes media = mediaOf(c.file);
    const bool ok = storeTags(
        c.file, [](const MP4Tags* t) { MP4TagsSetComments(t, std::string(900, 'c').c_str()); });
    EXPECT_EQ(ok, c.ok);
    if (!c.ok) {
      // A refusal must come before the first write, so even a partly filled slot or a grown file
      // would fail here.
      EXPECT_EQ(c.file, before);
      continue;
    }
    EXPECT_EQ(topLevel(c.file), c.layoutAfter);
    EXPECT_EQ(mediaOf(c.file), media);
    MP4FileHandle h = readBytes(c.file);
    ASSERT_NE(h, MP4_INVALID_FILE_HANDLE);
    const MP4Tags* tags = MP4TagsAlloc();
    MP4TagsFetch(tags, h);
    ASSERT_NE(tags->comments, nullptr);
    EXPECT_EQ(strlen(tags->comments), 900u);
    // The comment is the only change, so the old name shows that the other items came along to the
    // new place.
    EXPECT_STREQ(tags->name, "Old");
    MP4TagsFree(tags);
    MP4Close(h, 0);
  }
}

TEST(ContainerModify, TrailingPaddingStays) {
  // moov last, room before it: the old moov becomes free at the end and stays, so
  // that the file never shrinks under a reader; later saves may take it.
  Bytes file = cat({ftyp(), freeBox(4000), mdat(300), taggedMoov()});
  const size_t size = file.size();
  ASSERT_TRUE(storeTags(file, [](const MP4Tags* t) { MP4TagsSetName(t, "Moved"); }));
  // The new moov goes to the far end of the room, right against the mdat, and the rest of the room
  // stays as a single free box in front.
  EXPECT_EQ(topLevel(file), "ftyp free moov mdat free");
  EXPECT_EQ(file.size(), size);
  EXPECT_EQ(nameOf(file), "Moved");
}

TEST(ContainerModify, SizeZeroLastBoxGetsItsSizeBeforeAppending) {
  Bytes file = cat({ftyp(), taggedMoov(), mdat(300)});
  // 308 is the 8-byte header plus 300 bytes of media, and the mdat is the last box.
  const size_t mdatAt = file.size() - 308;
  // Size 0 means that the box runs to the end of the file. A moov appended behind it would be read
  // as media, so the real size has to be filled in first.
  std::memset(file.data() + mdatAt, 0, 4);
  // Taken from an identical file, because mediaOf() reads the size field that was just zeroed.
  const Bytes media = mediaOf(cat({ftyp(), taggedMoov(), mdat(300)}));
  ASSERT_TRUE(storeTags(file, [](const MP4Tags* t) { MP4TagsSetName(t, "Appended"); }));
  EXPECT_EQ(topLevel(file), "ftyp free mdat free moov");
  // 308 is 0x134, so the size bytes are 00 00 01 34 and the third one is 1.
  EXPECT_EQ(file[mdatAt + 2], 308 >> 8);
  EXPECT_EQ(mediaOf(file), media);
  EXPECT_EQ(nameOf(file), "Appended");
}

TEST(ContainerModify, SizeZeroBoxBeyondFourGigabytesRefusesTheAppend) {
  TempDir dir;
  const std::string path = dir.file("huge.mp4");
  Bytes head = cat({ftyp(), taggedMoov(), Bytes{0, 0, 0, 0, 'm', 'd', 'a', 't'}});
  writeFile(path, head);
  // Extending the file makes the open-ended mdat longer than a 32-bit size can state. A 64-bit
  // size needs a longer header, and there is no space for one without moving the media.
  const off_t size = off_t(head.size() + (4ull << 30) + 100);
  ASSERT_EQ(truncate(path.c_str(), size), 0);
  MP4FileHandle h = MP4Modify(path.c_str(), 0);
  ASSERT_NE(h, MP4_INVALID_FILE_HANDLE);
  const MP4Tags* tags = MP4TagsAlloc();
  MP4TagsFetch(tags, h);
  MP4TagsSetName(tags, "Cannot grow");
  // The store succeeds because it only changes the items held by the handle. Where they can go is
  // decided at the close, which is where the refusal shows.
  EXPECT_TRUE(MP4TagsStore(tags, h));
  MP4TagsFree(tags);
  EXPECT_FALSE(MP4Close(h, 0));
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, size);
  // Only the head is compared. It includes the mdat header, whose zero size must still be there,
  // and reading the 4 GiB of zeros behind it would be slow.
  Bytes now(head.size());
  FILE* f = fopen(path.c_str(), "rb");
  ASSERT_EQ(fread(now.data(), 1, now.size(), f), now.size());
  fclose(f);
  EXPECT_EQ(now, head);
}

TEST(ContainerModify, BarriersUnlessTheCallerOptsOut) {
  for (uint32_t flags : {0u, MP4_MODIFY_NO_BARRIERS}) {
    SCOPED_TRACE(flags);
    Bytes file = cat({ftyp(), taggedMoov(), mdat(30)});
    // Declared outside the handle because the barriers of interest happen during the close, which
    // also ends the life of the file object.
    IoCounts counts;
    MP4FileHandle h = modifyBytes(file, &counts, flags);
    ASSERT_NE(h, MP4_INVALID_FILE_HANDLE);
    const MP4Tags* tags = MP4TagsAlloc();
    MP4TagsFetch(tags, h);
    MP4TagsSetName(tags, "x");
    ASSERT_TRUE(MP4TagsStore(tags, h));
    MP4TagsFree(tags);
    EXPECT_EQ(counts.writes, 0u);  // nothing reaches the file before the close
    ASSERT_TRUE(MP4Close(h, 0));
    EXPECT_GT(counts.writes, 0u);
    EXPECT_EQ(counts.barriers, flags ? 0u : 3u);  // an append: body, type, commit point
    EXPECT_EQ(nameOf(file), "x");
  }
}

// The barriers each commit kind takes, for a title a little longer than the old one.
TEST(ContainerModify, BarriersPerCommitKind) {
  const Bytes m = taggedMoov();
  // Two barriers are expected with room in front of the moov, with one large enough box directly
  // behind it, or with the moov at the end of the file. In the split case the title grows by 11
  // bytes, so neither half holds the new moov, though both together would.
  const struct {
    const char* what;
    Bytes file;
    size_t barriers;
  } cases[] = {
      {"room in front", cat({ftyp(), freeBox(m.size() + 500), mdat(30), m}), 2},
      {"room behind, as optimize leaves it", cat({ftyp(), m, freeBox(m.size() + 500), mdat(30)}),
       2},
      {"room behind in two boxes, neither enough",
       cat({ftyp(), m, freeBox(m.size() / 2 + 100), freeBox(m.size() / 2 + 100), mdat(30)}), 3},
      {"moov last, as ffmpeg writes it", cat({ftyp(), mdat(30), m}), 2},
      {"moov first, media behind it", cat({ftyp(), m, mdat(30)}), 3},
      {"room after the media, none by the moov",
       cat({ftyp(), m, mdat(30), freeBox(m.size() + 500)}), 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes file = c.file;
    IoCounts counts;
    ASSERT_TRUE(storeTags(
        file, [](const MP4Tags* t) { MP4TagsSetName(t, "A longer title"); }, &counts));
    EXPECT_EQ(counts.barriers, c.barriers);
    EXPECT_EQ(nameOf(file), "A longer title");
  }
}

// Edits in a row settle on the cheapest kind, and the room an append leaves keeps a
// small file from growing by more than a few pages.
TEST(ContainerModify, SavesInARowTakeTwoBarriersEach) {
  const Bytes m = taggedMoov();
  // The two starting layouts are those that take two barriers on a first save. The test is whether
  // what a save leaves behind lets the next one be as cheap.
  for (const Bytes& start :
       {cat({ftyp(), m, freeBox(m.size() + 65536), mdat(30)}), cat({ftyp(), mdat(30), m})}) {
    Bytes file = start;
    IoCounts counts;
    for (int i = 0; i < 6; ++i) {
      // The title grows from 14 to 64 characters over the six saves, so each moov is 10 bytes
      // larger than the last and the space of an equal one is never enough.
      const std::string title = "Title of save " + std::string(size_t(i) * 10, 'x');
      ASSERT_TRUE(storeTags(
          file, [&](const MP4Tags* t) { MP4TagsSetName(t, title.c_str()); }, &counts));
      EXPECT_EQ(nameOf(file), title);
    }
    // The counter runs through all six saves, two barriers each. nameOf() opens the file without
    // it and adds nothing.
    EXPECT_EQ(counts.barriers, 12u);
    EXPECT_LE(file.size(), start.size() + 3 * 4096);
  }
}

TEST(ContainerModify, KeepsInodeAndPermissions) {
  TempDir dir;
  const std::string path = dir.file("song.m4a");
  writeFile(path, cat({ftyp(), taggedMoov(), mdat(100)}));
  // Permissions that differ from the usual defaults, so that a newly created file would be
  // noticed.
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  struct stat before {};
  stat(path.c_str(), &before);
  MP4FileHandle h = MP4Modify(path.c_str(), 0);
  const MP4Tags* tags = MP4TagsAlloc();
  MP4TagsFetch(tags, h);
  MP4TagsSetName(tags, "On disk");
  MP4TagsStore(tags, h);
  MP4TagsFree(tags);
  ASSERT_TRUE(MP4Close(h, 0));
  struct stat after {};
  stat(path.c_str(), &after);
  // The same inode shows that the file was edited in place. Writing a new file and renaming it
  // over the old one would give another inode and could lose the mode, links or open descriptors.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode, before.st_mode);
  MP4FileHandle r = MP4Read(path.c_str());
  ASSERT_NE(r, MP4_INVALID_FILE_HANDLE);
  const MP4Tags* t = MP4TagsAlloc();
  MP4TagsFetch(t, r);
  EXPECT_STREQ(t->name, "On disk");
  MP4TagsFree(t);
  MP4Close(r, 0);
}
