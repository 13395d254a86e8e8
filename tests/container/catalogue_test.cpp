// The catalogue's lookups, and codes that cannot be item codes.
#include "quorvane/catalogue.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

#include "container/box_builder.h"
#include "container/memory_file.h"
#include "container/mp4_file.h"
#include "quorvane/mp4.h"

using namespace boxes;

namespace {

TEST(Catalogue, FindsRowsByCodeJsonNameAndOptionName) {
  struct Case {
    const char* key;
    const char* name;  // null: no row
  };
  const Case cases[] = {
      {"\xa9nam", "name"},
      {"\xc2\xa9nam", "name"},  // © as UTF-8
      {"soar", "sortArtist"},
      {"sortArtist", "sortArtist"},
      {"sort-artist", "sortArtist"},
      {"tv-episode-id", "tvEpisodeID"},
      {"xid ", "xid"},
      {"\xa9mvi", "movementNumber"},
      {"----", "freeform"},
      {"zzzz", nullptr},
      {"sortartist", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const quorvane::ItemRow* row = quorvane::findItemRow(c.key);
    if (!c.name) {
      EXPECT_EQ(row, nullptr);
    } else {
      ASSERT_NE(row, nullptr);
      EXPECT_EQ(row->name, c.name);
    }
  }
  EXPECT_EQ(quorvane::itemCodeText("\xa9"
                                   "ART"),
            "\xc2\xa9"
            "ART");
}

// A code given as text: four bytes as they are, or four characters up to U+00FF in
// UTF-8, each standing for its byte.
TEST(Catalogue, CodeTextAndBytes) {
  const std::pair<std::string, std::optional<std::string>> kCodes[] = {
      {"\xc2\xa9"
       "ART",
       "\xa9"
       "ART"},
      {"\xc3\xbf\xc2\x80"
       "ab",
       "\xff\x80"
       "ab"},
      {"\xc2\xa9"
       "AR",
       "\xc2\xa9"
       "AR"},  // four bytes: the code itself
      {"\xe2\x82\xac"
       "ART",
       std::nullopt},  // U+20AC has no byte
      {"\xc2\xa9"
       "A",
       std::nullopt},
      {"\xc2\xa9"
       "ARTS",
       std::nullopt},
      {"\xc1\xa9"
       "ART",
       std::nullopt},  // overlong
      {"AR\xc2", std::nullopt},
  };
  for (const auto& [text, bytes] : kCodes) {
    EXPECT_EQ(quorvane::itemCodeBytes(text), bytes) << text;
    if (bytes && *bytes != text) {
      EXPECT_EQ(quorvane::itemCodeText(*bytes), text);
    }
  }
}

// Every option name leads back to its own row.
TEST(Catalogue, OptionNamesAreDistinctAndFindTheirRow) {
  for (const quorvane::ItemRow& row : quorvane::itemCatalogue()) {
    const std::string option = quorvane::optionName(row.name);
    SCOPED_TRACE(option);
    EXPECT_EQ(quorvane::findItemRow(option), &row);
  }
}

MP4FileHandle modifyBytes(Bytes& file) {
  return quorvane::container::modifyThrough(std::make_unique<MemoryFile>(&file), 0);
}

// A "uuid" box carries 16 bytes of user type after its header: as an item it would
// shift its data, and with no data end the item walk, hiding every later item.
TEST(ItemCodes, UuidIsRefusedAsAnItemCode) {
  Bytes file =
      cat({ftyp(), moov({mvhd(), trak({300}), udta({meta(ilst({textItem("\xa9nam", "T")}))})}),
           mdat(100)});
  MP4FileHandle h = modifyBytes(file);
  ASSERT_NE(h, nullptr);
  for (uint32_t numData : {0u, 1u}) {
    MP4ItmfItem* item = MP4ItmfItemAlloc("uuid", numData);
    ASSERT_NE(item, nullptr);
    EXPECT_FALSE(MP4ItmfAddItem(h, item));
    EXPECT_EQ(MP4GetLastReason(), MP4_REASON_INVALID_ARGUMENT);
    MP4ItmfItemFree(item);
  }
  MP4ItmfItem* later = MP4ItmfItemAlloc(
      "\xa9"
      "ART",
      0);
  EXPECT_TRUE(MP4ItmfAddItem(h, later));
  MP4ItmfItemFree(later);
  ASSERT_TRUE(MP4Close(h, 0));

  MP4FileHandle r = quorvane::container::readThrough(std::make_unique<MemoryFile>(&file));
  ASSERT_NE(r, nullptr);
  MP4ItmfItemList* items = MP4ItmfGetItems(r);
  ASSERT_NE(items, nullptr);
  ASSERT_EQ(items->size, 2u);
  EXPECT_STREQ(items->elements[0].code, "\xa9nam");
  EXPECT_STREQ(items->elements[1].code,
               "\xa9"
               "ART");
  MP4ItmfItemListFree(items);
  MP4Close(r, 0);
}

}  // namespace
