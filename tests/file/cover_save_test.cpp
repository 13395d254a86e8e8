// Covers through a one-field save of a record: what cannot be read is kept as
// it was, what can is stored as PNG of the same pixels, and the rest of the
// tags are untouched.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "file/scratch_file.h"
#include "quorvane/metadata.h"
#include "quorvane/mp4.h"

namespace quorvane::testing {
namespace {

Bytes imageFixture(const std::string& name) { return readBytes(fixture("images/" + name)); }

struct Entry {
  Bytes bytes;
  MP4TagArtworkType type;
  bool operator==(const Entry&) const = default;
};

// The file's cover entries and its other standard tags (title, artist).
struct Covers {
  std::vector<Entry> entries;
  std::string artist;
};

Covers coversOf(const std::filesystem::path& path) {
  Covers covers;
  MP4FileHandle handle = MP4Read(path.c_str());
  EXPECT_NE(handle, MP4_INVALID_FILE_HANDLE);
  if (handle == MP4_INVALID_FILE_HANDLE) return covers;
  const MP4Tags* tags = MP4TagsAlloc();
  MP4TagsFetch(tags, handle);
  for (std::uint32_t i = 0; i < tags->artworkCount; ++i) {
    const auto* data = static_cast<const std::uint8_t*>(tags->artwork[i].data);
    covers.entries.push_back({Bytes(data, data + tags->artwork[i].size), tags->artwork[i].type});
  }
  if (tags->artist) covers.artist = tags->artist;
  MP4TagsFree(tags);
  MP4Close(handle, 0);
  return covers;
}

// A copy of a small song with the given first cover, a PNG second one and
// an artist.
std::filesystem::path songWithCover(const ScratchDir& dir, const Bytes& cover) {
  const std::filesystem::path path = dir.copy("audio.m4a", "song.m4a");
  MP4FileHandle handle = MP4Modify(path.c_str(), 0);
  EXPECT_NE(handle, MP4_INVALID_FILE_HANDLE);
  const MP4Tags* tags = MP4TagsAlloc();
  MP4TagsFetch(tags, handle);
  Bytes first = cover;
  Bytes second = imageFixture("rgb.png");
  MP4TagArtwork entries[] = {
      {first.data(), static_cast<std::uint32_t>(first.size()), MP4_ART_UNDEFINED},
      {second.data(), static_cast<std::uint32_t>(second.size()), MP4_ART_PNG}};
  for (MP4TagArtwork& entry : entries) EXPECT_TRUE(MP4TagsAddArtwork(tags, &entry));
  MP4TagsSetArtist(tags, "Artist");
  EXPECT_TRUE(MP4TagsStore(tags, handle));
  MP4TagsFree(tags);
  EXPECT_TRUE(MP4Close(handle, 0));
  return path;
}

bool setAlbum(const std::filesystem::path& path) {
  auto record = MP4Metadata::initWithFileURL(FileURL::fromPath(path.string()));
  if (!record) return false;
  record->setAlbum(makeText("x"));
  return record->writeToURL(FileURL::fromPath(path.string()));
}

TEST(CoverSave, ACoverThatCannotBeReadSurvivesAOneFieldSaveByteIdentical) {
  const std::string text = "cover art in a format no decoder here knows";
  Bytes truncatedHEIF = imageFixture("blocks.heic");
  truncatedHEIF.resize(40);
  for (const auto& [what, cover] : {std::pair{"garbage", Bytes(text.begin(), text.end())},
                                    std::pair{"a HEIF cut in its header", truncatedHEIF}}) {
    SCOPED_TRACE(what);
    ScratchDir dir;
    const std::filesystem::path path = songWithCover(dir, cover);
    const Covers before = coversOf(path);
    ASSERT_EQ(before.entries.size(), 2u);
    ASSERT_TRUE(setAlbum(path));
    const Covers after = coversOf(path);
    EXPECT_EQ(after.entries, before.entries);
    EXPECT_EQ(after.artist, "Artist");
  }
}

// CMYK JPEG and WebP covers read now, so the save stores them as PNG of
// their pixels, as every decodable cover; the second cover keeps its bytes.
TEST(CoverSave, CMYKAndWebPCoversAreKeptAsPNGOfTheirPixels) {
  for (const char* name : {"cmyk.jpg", "lossy.webp", "rgb.tif", "blocks.avif", "rgb.jp2"}) {
    SCOPED_TRACE(name);
    ScratchDir dir;
    const Bytes cover = imageFixture(name);
    const std::filesystem::path path = songWithCover(dir, cover);
    const Covers before = coversOf(path);
    ASSERT_TRUE(setAlbum(path));
    const Covers after = coversOf(path);
    ASSERT_EQ(after.entries.size(), 2u);
    EXPECT_EQ(after.entries[0].type, MP4_ART_PNG);
    const BitmapRepRef stored =
        decodeBitmap(after.entries[0].bytes.data(), after.entries[0].bytes.size());
    const BitmapRepRef original = decodeBitmap(cover.data(), cover.size());
    ASSERT_TRUE(stored);
    ASSERT_TRUE(original);
    EXPECT_EQ(stored->width(), original->width());
    EXPECT_TRUE(std::ranges::equal(stored->rgba(), original->rgba()));
    EXPECT_EQ(after.entries[1], before.entries[1]);
    EXPECT_EQ(after.artist, "Artist");

    // Saved again, the PNG is stored as it is.
    ASSERT_TRUE(setAlbum(path));
    EXPECT_EQ(coversOf(path).entries, after.entries);
  }
}

}  // namespace
}  // namespace quorvane::testing
