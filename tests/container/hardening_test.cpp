// Hostile input: damaged copies of valid files go through every entry point without
// harm (run under ASan+UBSan in CI), and the bounds on items hold.
#include <gtest/gtest.h>

#include <random>

#include "container/box_builder.h"
#include "container/item_list.h"
#include "container/memory_file.h"
#include "container/mp4_file.h"
#include "quorvane/mp4.h"

using namespace boxes;

namespace {

// Opens the bytes and walks each way of reading the metadata: the tag record, the full item list
// and a query by meaning. A refused open is an accepted outcome for damaged input, so it ends the
// walk without failing the test.
void readEverything(Bytes& file) {
  MP4FileHandle h = quorvane::container::readThrough(std::make_unique<MemoryFile>(&file));
  if (!h) return;
  const MP4Tags* tags = MP4TagsAlloc();
  MP4TagsFetch(tags, h);
  for (uint32_t i = 0; i < tags->artworkCount; ++i) {
    // Reading the first byte through a volatile keeps the compiler from dropping the access, so
    // the sanitizers see a bad artwork pointer. An artwork of size 0 has no first byte to read.
    volatile uint8_t sink =
        tags->artwork[i].size ? static_cast<uint8_t*>(tags->artwork[i].data)[0] : 0;
    (void)sink;
  }
  MP4TagsFree(tags);
  MP4ItmfItemListFree(MP4ItmfGetItems(h));
  MP4ItmfItemListFree(MP4ItmfGetItemsByMeaning(h, "com.apple.iTunes", nullptr));
  MP4Close(h, 0);
}

// Modify, change a tag and add an item; when the commit reports success the file must
// open again with the new name.
void modifyEverything(Bytes& file) {
  MP4FileHandle h = quorvane::container::modifyThrough(std::make_unique<MemoryFile>(&file), 0);
  if (!h) return;
  MP4ItmfItemList* list = MP4ItmfGetItems(h);
  // The results of the removal and of the store are not checked, since a damaged file may refuse
  // either. Only a commit that reports success is held to anything.
  if (list && list->size > 0) MP4ItmfRemoveItem(h, &list->elements[list->size - 1]);
  MP4ItmfItemListFree(list);
  const MP4Tags* tags = MP4TagsAlloc();
  MP4TagsFetch(tags, h);
  MP4TagsSetName(tags, "Fuzzed");
  if (tags->artworkCount > 0) MP4TagsRemoveArtwork(tags, 0);
  MP4TagsStore(tags, h);
  MP4TagsFree(tags);
  const bool committed = MP4Close(h, 0);
  if (!committed) return;
  MP4FileHandle again = quorvane::container::readThrough(std::make_unique<MemoryFile>(&file));
  // A failed ASSERT returns from this helper alone, so the caller's loop goes on with its next
  // round.
  ASSERT_NE(again, MP4_INVALID_FILE_HANDLE);
  const MP4Tags* t = MP4TagsAlloc();
  MP4TagsFetch(t, again);
  EXPECT_STREQ(t->name, "Fuzzed");
  MP4TagsFree(t);
  MP4Close(again, 0);
}

// An undamaged base with one item of several shapes: text, a number pair, two covers in one item,
// freeform and integer. The damage can then land in each kind of payload.
Bytes sample() {
  return cat({ftyp(), freeBox(64),
              moov({mvhd(), trak({100, 200}),
                    udta({box("\xa9xyz", str("s")),
                          meta(ilst({textItem("\xa9nam", "N"), item("trkn", {data(0, Bytes(8, 1))}),
                                     item("covr", {data(13, {0xff, 0xd8, 0xff}), data(14, {1})}),
                                     freeform("com.apple.iTunes", "iTunEXTC", {text("x")}),
                                     item("tmpo", {integer(5, 2)})}))})}),
              mdat(300)});
}

}  // namespace

TEST(ContainerHardening, DamagedFilesNeverHurt) {
  // The fixed seed repeats the same damage in each run of a given build, so a failing round can be
  // reproduced.
  std::mt19937 random(20261222);
  std::vector<Bytes> bases = {sample()};
  for (const char* name : {"faststart.mp4", "many-tags-ap.m4a", "quicktime-plain-meta.mov"}) {
    Bytes f = readFile(std::string(QUORVANE_TEST_DATA) + "/" + name);
    // A fixture that came back empty is skipped, and the size bound keeps 3000 copies cheap. The
    // built sample is in the list regardless, so the modulo below never divides by zero.
    if (!f.empty() && f.size() < 200000) bases.push_back(std::move(f));
  }
  size_t opened = 0;
  for (int round = 0; round < 3000; ++round) {
    Bytes file = bases[size_t(round) % bases.size()];
    switch (random() % 4) {
      case 0:  // a few random bytes
        for (int i = 0, n = 1 + int(random() % 4); i < n; ++i)
          file[random() % file.size()] = uint8_t(random());
        break;
      case 1:  // a size field set to something odd
      {
        // The offset is at most size - 5, so the four bytes written below stay inside the file. It
        // may hit a real size field or anything else.
        const size_t at = random() % (file.size() - 4);
        // 0 and 1 have special meanings in the box format (up to the end of the file, and a 64-bit
        // size follows), and 7 is less than the 8-byte header.
        const uint32_t sizes[] = {0, 1, 7, 8, 15, 16, 0xffffffffu, uint32_t(random())};
        const uint32_t v = sizes[random() % 8];
        for (int i = 0; i < 4; ++i) file[at + i] = uint8_t(v >> (24 - 8 * i));
        break;
      }
      case 2:  // cut short
        // The new length is between 0 and size - 1, so at least one byte is lost and the file may
        // end up empty.
        file.resize(random() % file.size());
        break;
      default:  // bytes inserted
        file.insert(file.begin() + ptrdiff_t(random() % file.size()), size_t(1 + random() % 9),
                    uint8_t(random()));
        break;
    }
    // The modifying pass may rewrite its bytes, so reading and the count of opened files work on a
    // copy that holds just the damage.
    Bytes copy = file;
    readEverything(copy);
    modifyEverything(file);
    MP4FileHandle h = quorvane::container::readThrough(std::make_unique<MemoryFile>(&copy));
    if (h) {
      ++opened;
      MP4Close(h, 0);
    }
  }
  // If each damaged file were refused at the open, the rounds would exercise nothing behind it.
  EXPECT_GT(opened, 0u);
}

TEST(ContainerHardening, ItemCountIsBoundedAndTheRestIsKept) {
  Bytes items;
  const size_t count = quorvane::container::kMaxItems + 10;
  for (size_t i = 0; i < count; ++i) add(items, textItem("\xa9nam", std::to_string(i)));
  Bytes file = cat({ftyp(), moov({mvhd(), udta({meta(box("ilst", items))})}), mdat(10)});
  MP4FileHandle h = quorvane::container::modifyThrough(std::make_unique<MemoryFile>(&file), 0);
  ASSERT_NE(h, MP4_INVALID_FILE_HANDLE);
  MP4ItmfItemList* list = MP4ItmfGetItems(h);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->size, quorvane::container::kMaxItems);
  MP4ItmfItemListFree(list);
  // The literal is split because a hex escape takes as many hex digits as follow: the c of cmt
  // would become part of it.
  MP4ItmfItem* extra = MP4ItmfItemAlloc(
      "\xa9"
      "cmt",
      0);
  EXPECT_FALSE(MP4ItmfAddItem(h, extra));  // the list is full
  MP4ItmfItemFree(extra);
  // Nothing changed, nothing written; the unparsed items are kept as they are.
  const Bytes before = file;
  EXPECT_TRUE(MP4Close(h, 0));
  EXPECT_EQ(file, before);
}
