// Items read and written through the engine's C API (the tag record, the item queries)
// and through TagFile: one codec per kind, so the same file reads alike and the same
// edit writes the same bytes.
#include <gtest/gtest.h>

#include "container/box_builder.h"
#include "edit/edit_files.h"
#include "quorvane/mp4.h"

namespace quorvane::testing {
namespace {

namespace b = boxes;

const Bytes kJpeg = {0xff, 0xd8, 0xff, 0xe0, 1, 2, 3};
const Bytes kPng = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a, 4};
const Bytes kGif = b::str("GIF89a..");

// Two covr items (as some taggers leave them), a PNG stored with type 0 and a data atom
// with a locale, which a kept cover must keep.
Bytes twoCoverItems() {
  return b::cat(
      {b::ftyp(),
       b::moov({b::mvhd(),
                b::udta({b::meta(b::ilst(
                    {b::item("covr", {b::data(13, kJpeg, 7), b::data(0, kPng)}),
                     b::textItem("\xa9nam", "Title"), b::item("covr", {b::data(12, kGif)})}))})}),
       b::mdat(16)});
}

TEST(CoverCodec, TheTagRecordAndTagFileReadEveryCoverAlike) {
  ScratchDir dir;
  const auto path = dir.path() / "covers.m4a";
  b::writeFile(path.string(), twoCoverItems());

  MP4FileHandle h = MP4Read(path.c_str());
  ASSERT_NE(h, MP4_INVALID_FILE_HANDLE);
  const MP4Tags* tags = MP4TagsAlloc();
  ASSERT_TRUE(MP4TagsFetch(tags, h));
  ASSERT_EQ(tags->artworkCount, 3u);
  const MP4TagArtworkType types[] = {MP4_ART_JPEG, MP4_ART_PNG, MP4_ART_GIF};
  const Bytes* bytes[] = {&kJpeg, &kPng, &kGif};
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(tags->artwork[i].type, types[i]) << i;
    const auto* p = static_cast<const uint8_t*>(tags->artwork[i].data);
    EXPECT_EQ(Bytes(p, p + tags->artwork[i].size), *bytes[i]) << i;
  }
  MP4TagsFree(tags);
  MP4Close(h, 0);

  EXPECT_EQ(openFile(path, OpenMode::Read).covers(),
            (std::vector<Cover>{
                {CoverFormat::Jpeg, kJpeg}, {CoverFormat::Png, kPng}, {CoverFormat::Gif, kGif}}));
}

TEST(CoverCodec, TheSameEditWritesTheSameItemsThroughBoth) {
  ScratchDir dir;
  const auto viaStore = dir.path() / "store.m4a";
  const auto viaTagFile = dir.path() / "tagfile.m4a";
  b::writeFile(viaStore.string(), twoCoverItems());
  b::writeFile(viaTagFile.string(), twoCoverItems());

  MP4FileHandle h = MP4Modify(viaStore.c_str(), 0);
  ASSERT_NE(h, MP4_INVALID_FILE_HANDLE);
  const MP4Tags* tags = MP4TagsAlloc();
  ASSERT_TRUE(MP4TagsFetch(tags, h));
  ASSERT_TRUE(MP4TagsRemoveArtwork(tags, 1));
  ASSERT_TRUE(MP4TagsStore(tags, h));
  MP4TagsFree(tags);
  ASSERT_TRUE(MP4Close(h, 0));

  {
    TagFile f = openFile(viaTagFile);
    ASSERT_TRUE(f.removeCover(1));
    ASSERT_TRUE(f.save());
  }

  const std::vector<Bytes> items = rawItems(viaStore);
  EXPECT_EQ(items, rawItems(viaTagFile));
  // The covers that stay are one item, in the first one's place, that keeps their atoms'
  // bytes; the title stays.
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0], b::item("covr", {b::data(13, kJpeg, 7), b::data(12, kGif)}));
  EXPECT_EQ(items[1], b::textItem("\xa9nam", "Title"));

  // Writing back what was read changes nothing, through either.
  const Bytes before = readBytes(viaStore);
  h = MP4Modify(viaStore.c_str(), 0);
  tags = MP4TagsAlloc();
  ASSERT_TRUE(MP4TagsFetch(tags, h));
  ASSERT_TRUE(MP4TagsStore(tags, h));
  MP4TagsFree(tags);
  ASSERT_TRUE(MP4Close(h, 0));
  {
    TagFile f = openFile(viaStore);
    ASSERT_TRUE(f.setCovers(f.covers()));
    ASSERT_TRUE(f.save());
  }
  EXPECT_EQ(readBytes(viaStore), before);
}

// Freeform items of one mean and name, beside items that have no name, another mean or
// no mean at all: the item query and TagFile pick the same ones.
TEST(FreeformCodec, TheItemQueryAndTagFileMatchTheSameItems) {
  const std::string itunes = "com.apple.iTunes";
  ScratchDir dir;
  const auto path = dir.path() / "freeform.m4a";
  b::writeFile(
      path.string(),
      b::cat({b::ftyp(),
              b::moov({b::mvhd(),
                       b::udta({b::meta(b::ilst({
                           b::freeform(itunes, "label", {b::text("first")}),
                           b::box("----", {b::fullText("mean", itunes), b::text("no name")}),
                           b::freeform("org.other", "label", {b::text("other mean")}),
                           b::box("----", {b::fullText("name", "label"), b::text("no mean")}),
                           b::freeform(itunes, "label", {b::text("second"), b::text("third")}),
                       }))})})}));
  MP4FileHandle h = MP4Read(path.c_str());
  ASSERT_NE(h, MP4_INVALID_FILE_HANDLE);
  auto texts = [&](const char* name) {
    std::vector<std::string> out;
    MP4ItmfItemList* list = MP4ItmfGetItemsByMeaning(h, itunes.c_str(), name);
    EXPECT_NE(list, nullptr);
    for (uint32_t i = 0; list && i < list->size; ++i) {
      const MP4ItmfDataList& data = list->elements[i].dataList;
      for (uint32_t j = 0; j < data.size; ++j) {
        out.emplace_back(reinterpret_cast<const char*>(data.elements[j].value),
                         data.elements[j].valueSize);
      }
    }
    MP4ItmfItemListFree(list);
    return out;
  };
  const std::vector<std::string> named = texts("label");
  EXPECT_EQ(named, (std::vector<std::string>{"first", "second", "third"}));
  EXPECT_EQ(texts(nullptr), (std::vector<std::string>{"first", "no name", "second", "third"}));
  MP4Close(h, 0);
  EXPECT_EQ(openFile(path, OpenMode::Read).freeformTexts(itunes, "label"), named);
}

}  // namespace
}  // namespace quorvane::testing
