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

Bytes cutTo(Bytes bytes, std::size_t length) {
  bytes.resize(length);
  return bytes;
}

// The file cut just after the first occurrence of `marker` and `extra` more bytes.
Bytes cutAfter(const Bytes& bytes, const Bytes& marker, std::size_t extra) {
  const auto at = std::search(bytes.begin(), bytes.end(), marker.begin(), marker.end());
  EXPECT_NE(at, bytes.end());
  return cutTo(bytes,
               std::min<std::size_t>(bytes.size(), (at - bytes.begin()) + marker.size() + extra));
}

// A cover cut short reads as absent, as one no decoder knows: the save keeps it.
TEST(CoverSave, ACoverThatCannotBeReadSurvivesAOneFieldSaveByteIdentical) {
  const std::string text = "cover art in a format no decoder here knows";
  const Bytes png = imageFixture("rgb.png");
  const std::pair<const char*, Bytes> cases[] = {
      {"garbage", Bytes(text.begin(), text.end())},
      {"a HEIF cut in its header", cutTo(imageFixture("blocks.heic"), 40)},
      {"a PNG cut after its header", cutTo(png, 33)},
      {"a PNG cut inside its image data", cutTo(png, 60)},
      // The scan header of the fixture is 12 bytes; the GIF's image descriptor 9, its
      // code size 1 and then a data block.
      {"a JPEG cut after its scan header", cutAfter(imageFixture("blocks.jpg"), {0xFF, 0xDA}, 12)},
      {"a GIF cut inside its first image", cutAfter(imageFixture("two-frames.gif"), {','}, 12)},
  };
  for (const auto& [what, cover] : cases) {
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

// A cover whose structure is whole but whose data fails to decode (a byte of its image
// data changed): saved back into its own file it keeps its bytes; written to another
// file the record fails, leaving that file as it was, instead of succeeding without it.
TEST(CoverSave, ACoverThatFailsToDecodeIsKeptInItsFileAndFailsACopyToAnother) {
  Bytes damaged = imageFixture("rgb.png");
  const std::string idat = "IDAT";
  const auto data = std::search(damaged.begin(), damaged.end(), idat.begin(), idat.end());
  ASSERT_NE(data, damaged.end());
  data[8] ^= 0x10;  // past the type and the stream's two-byte header
  ScratchDir dir;
  const std::filesystem::path path = songWithCover(dir, damaged);
  const Covers before = coversOf(path);
  const auto record = MP4Metadata::initWithFileURL(FileURL::fromPath(path.string()));
  ASSERT_TRUE(record);
  ASSERT_TRUE(record->artwork()) << "its structure reads";
  EXPECT_TRUE(record->artwork()->representations().at(0)->rgba().empty());

  ASSERT_TRUE(setAlbum(path));
  EXPECT_EQ(coversOf(path).entries, before.entries);

  const std::filesystem::path other = dir.copy("audio.m4a", "other.m4a");
  const Bytes untouched = readBytes(other);
  EXPECT_FALSE(record->writeToURL(FileURL::fromPath(other.string())));
  EXPECT_EQ(MP4GetLastReason(), MP4_REASON_INVALID_ARGUMENT);
  EXPECT_EQ(readBytes(other), untouched);

  // Without the cover the same record is written.
  record->setArtwork(nullptr);
  EXPECT_TRUE(record->writeToURL(FileURL::fromPath(other.string())));
}

}  // namespace
}  // namespace quorvane::testing
