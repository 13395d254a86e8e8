// Cover art between a tag record and an image.
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "quorvane/reason.h"
#include "quorvane/tags.h"
#include "replaced_new.h"

// Allocations of this many bytes or more fail while a test asks for it.
namespace {
// SIZE_MAX leaves ordinary allocations alone. The value is atomic because operator new can be
// called from any thread of the program.
std::atomic<std::size_t> failAllocationsFrom{SIZE_MAX};
}

// Runs inside operator new, so it must not allocate itself. What it throws reaches the caller of
// the plain forms, while the nothrow forms turn it into a null pointer. A limit of 1 fails each
// request but one of zero bytes.
void onAllocation(std::size_t size) {
  if (size >= failAllocationsFrom.load(std::memory_order_relaxed)) throw std::bad_alloc();
}

namespace quorvane {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Ties MP4TagsFree to unique_ptr, so a record is released even when a failed ASSERT returns from
// the middle of a test.
struct TagsFree {
  void operator()(const MP4Tags* tags) const { MP4TagsFree(tags); }
};
using TagRecord = std::unique_ptr<const MP4Tags, TagsFree>;

// A small bitmap whose pixels depend on the seed.
BitmapRepRef bitmap(std::uint32_t width, std::uint32_t height, std::uint8_t seed) {
  // The width is widened before the multiplication, so the byte count is not computed in 32 bits.
  Bytes rgba(std::size_t{width} * height * 4);
  for (std::size_t i = 0; i < rgba.size(); ++i) {
    // Each fourth byte is alpha and stays 255, which keeps the pixels opaque. The others wrap
    // modulo 256: byte 40 with seed 10 is 290, stored as 34.
    rgba[i] = (i % 4 == 3) ? 255 : static_cast<std::uint8_t>(i * 7 + seed);
  }
  return BitmapRep::withPixels(width, height, std::move(rgba));
}

Bytes bytesOf(std::span<const std::uint8_t> bytes) { return Bytes(bytes.begin(), bytes.end()); }

// ASSERT needs a void function, so a failed encoding is recorded with EXPECT and the caller
// carries on with empty bytes.
Bytes pngOf(std::uint32_t width, std::uint32_t height, std::uint8_t seed) {
  auto png = encodePNG({bitmap(width, height, seed)});
  EXPECT_TRUE(png);
  return png.value_or(Bytes{});
}

Bytes jpegOf(std::uint32_t width, std::uint32_t height) {
  BitmapRepRef rep = bitmap(width, height, 3);
  tjhandle encoder = tjInitCompress();
  // A null buffer with size 0 makes tjCompress2 allocate the output, which has to go back through
  // tjFree once it is copied.
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // The pitch of 0 stands for tightly packed rows. JPEG is lossy even at 4:4:4, so tests can't
  // expect the pixels of bitmap() back from this.
  int rc =
      tjCompress2(encoder, const_cast<unsigned char*>(rep->rgba().data()), static_cast<int>(width),
                  0, static_cast<int>(height), TJPF_RGBA, &out, &size, TJSAMP_444, 90, 0);
  EXPECT_EQ(rc, 0);
  Bytes jpeg(out, out + size);
  tjFree(out);
  tjDestroy(encoder);
  return jpeg;
}

// The CRC that PNG chunks carry, computed bit by bit. The term 0u - (crc & 1u) is all ones when
// the low bit is set and zero otherwise, so the polynomial is applied without a branch.
std::uint32_t crc32(const std::uint8_t* data, std::size_t size) {
  std::uint32_t crc = 0xffffffffu;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// The PNG with a tEXt chunk after IHDR: a file no encoder of ours would make.
Bytes withTextChunk(const Bytes& png) {
  // The NUL ends the keyword of a tEXt chunk. It is appended as a char because inside a literal it
  // would cut the string short.
  const std::string body = std::string("tEXt") + "Comment" + '\0' + "kept as it was";
  // The length field counts the data without the four type bytes, here 26 - 4 = 22, whereas the
  // CRC below covers type and data.
  const auto length = static_cast<std::uint32_t>(body.size() - 4);
  const std::uint32_t crc = crc32(reinterpret_cast<const std::uint8_t*>(body.data()), body.size());
  Bytes chunk(4 + body.size() + 4);
  for (int i = 0; i < 4; ++i) {
    // PNG stores both numbers with the high byte first.
    chunk[i] = std::uint8_t(length >> (24 - 8 * i));
    chunk[4 + body.size() + i] = std::uint8_t(crc >> (24 - 8 * i));
  }
  std::copy(body.begin(), body.end(), chunk.begin() + 4);
  // 8 signature bytes and an IHDR of 4 + 4 + 13 + 4 make 33, so the input must be at least that
  // long.
  Bytes out(png.begin(), png.begin() + 33);  // signature and IHDR
  out.insert(out.end(), chunk.begin(), chunk.end());
  out.insert(out.end(), png.begin() + 33, png.end());
  return out;
}

// The entry points into the parameter, which ends with this call. A failed ASSERT leaves only this
// helper, and the calling test goes on.
void addEntry(const MP4Tags* tags, Bytes bytes, MP4TagArtworkType type) {
  MP4TagArtwork entry{bytes.data(), static_cast<std::uint32_t>(bytes.size()), type};
  ASSERT_TRUE(MP4TagsAddArtwork(tags, &entry));
}

// Copies the entry, so the result stays valid when the record is changed later. The index is not
// checked: callers assert artworkCount first.
Bytes entryBytes(const MP4Tags* tags, std::uint32_t index) {
  const MP4TagArtwork& entry = tags->artwork[index];
  const auto* data = static_cast<const std::uint8_t*>(entry.data);
  return Bytes(data, data + entry.size);
}

TEST(Artwork, NoCoverReadsAsAbsentAndWritingAbsentChangesNothing) {
  TagRecord tags(MP4TagsAlloc());
  EXPECT_EQ(MP4TagsReadArtwork(tags.get()), nullptr);
  EXPECT_TRUE(MP4TagsWriteArtwork(tags.get(), nullptr));
  EXPECT_EQ(tags->artworkCount, 0u);
}

TEST(Artwork, BytesThatAreNoImageReadAsAbsent) {
  TagRecord tags(MP4TagsAlloc());
  const std::string garbage = "this is not an image, just text";
  // The entry claims to be PNG, so the test also shows that the declared type doesn't make an
  // image of other bytes.
  addEntry(tags.get(), Bytes(garbage.begin(), garbage.end()), MP4_ART_PNG);
  EXPECT_EQ(MP4TagsReadArtwork(tags.get()), nullptr);
}

// A cover that reads as absent is not deleted by writing that absent value
// back, whatever else follows it; a cover that reads is removed as before.
TEST(Artwork, WritingAbsentKeepsAFirstCoverThatCannotBeRead) {
  const std::string text = "this is not an image, just text";
  const Bytes garbage(text.begin(), text.end());
  const Bytes second = pngOf(3, 1, 30);
  const Bytes png = pngOf(2, 2, 10);
  const Bytes hugeJpeg = [] {  // a header over the decode budget
    Bytes jpeg = jpegOf(8, 8);
    // Finds the baseline frame header, FF C0, after the two-byte start marker. The bound keeps
    // jpeg[i + 8] inside the data.
    for (std::size_t i = 2; i + 9 < jpeg.size(); ++i) {
      if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
        // Height and width follow the marker, a two-byte length and a precision byte. Both become
        // 65535, which as RGBA would take about 17 GB.
        jpeg[i + 5] = jpeg[i + 6] = jpeg[i + 7] = jpeg[i + 8] = 0xFF;
        break;
      }
    }
    return jpeg;
  }();
  const struct {
    const char* what;
    Bytes first;
    // True when the first cover reads as absent, and so must survive the write of null.
    bool kept;
  } cases[] = {
      {"garbage", garbage, true},
      {"empty entry", Bytes{}, true},
      {"a JPEG over the budget", hugeJpeg, true},
      {"a PNG", png, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TagRecord tags(MP4TagsAlloc());
    // The same undefined type goes with every case, so only the bytes tell them apart.
    addEntry(tags.get(), c.first, MP4_ART_UNDEFINED);
    addEntry(tags.get(), second, MP4_ART_PNG);
    EXPECT_EQ(MP4TagsReadArtwork(tags.get()) == nullptr, c.kept);
    EXPECT_TRUE(MP4TagsWriteArtwork(tags.get(), nullptr));
    ASSERT_EQ(tags->artworkCount, c.kept ? 2u : 1u);
    // When the first entry is removed, the second moves down to index 0.
    EXPECT_EQ(entryBytes(tags.get(), 0), c.kept ? c.first : second);
  }
}

// Running out of memory is no absent cover (which the next save would remove):
// the read fails, with the reason left for the caller.
TEST(Artwork, AnAllocationFailureFailsTheReadWithItsReason) {
  TagRecord tags(MP4TagsAlloc());
  const Bytes cover = jpegOf(96, 96);
  ASSERT_GT(cover.size(), 1000u);
  addEntry(tags.get(), cover, MP4_ART_PNG);
  // The image shares the entry's bytes, so its own small allocations are the
  // ones to fail.
  failAllocationsFrom = 1;
  EXPECT_THROW(MP4TagsReadArtwork(tags.get()), std::bad_alloc);
  // The limit holds for the whole program, so it is lifted before the checks below and the tests
  // that follow.
  failAllocationsFrom = SIZE_MAX;
  EXPECT_EQ(MP4GetLastReason(), MP4_REASON_NO_MEMORY);
  // The same record reads normally afterwards, so the failed read did it no harm.
  EXPECT_NE(MP4TagsReadArtwork(tags.get()), nullptr);
}

TEST(Artwork, ReaderMakesAnImageOfOneRepresentationThatOutlivesTheTags) {
  TagRecord tags(MP4TagsAlloc());
  addEntry(tags.get(), pngOf(5, 3, 1), MP4_ART_PNG);
  ImageRef image = MP4TagsReadArtwork(tags.get());
  // Freed before the first look at the image, so every check below works on what the image holds
  // by itself.
  tags.reset();
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->size(), (ImageSize{5, 3}));
  ASSERT_EQ(image->representations().size(), 1u);
  EXPECT_EQ(bytesOf(image->representations()[0]->rgba()), bytesOf(bitmap(5, 3, 1)->rgba()));
}

TEST(Artwork, JpegIsWrittenBackAsPngWithTheSamePixels) {
  TagRecord tags(MP4TagsAlloc());
  addEntry(tags.get(), jpegOf(16, 8), MP4_ART_JPEG);
  ImageRef image = MP4TagsReadArtwork(tags.get());
  ASSERT_NE(image, nullptr);
  // The decoded pixels are the reference for the comparison below, since the JPEG has already
  // changed those of the source bitmap.
  BitmapRepRef decoded = image->representations().at(0);

  EXPECT_TRUE(MP4TagsWriteArtwork(tags.get(), image));
  ASSERT_EQ(tags->artworkCount, 1u);
  EXPECT_EQ(tags->artwork[0].type, MP4_ART_PNG);
  Bytes stored = entryBytes(tags.get(), 0);
  ASSERT_GE(stored.size(), 8u);
  // The eight bytes are the PNG signature; the size check before keeps memcmp in range.
  EXPECT_EQ(0, std::memcmp(stored.data(), "\x89PNG\r\n\x1a\n", 8));
  BitmapRepRef again = decodeBitmap(stored.data(), stored.size());
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->width(), decoded->width());
  EXPECT_EQ(again->height(), decoded->height());
  EXPECT_EQ(bytesOf(again->rgba()), bytesOf(decoded->rgba()));
}

TEST(Artwork, PngReadAndWrittenBackIsByteExact) {
  // Encoding the pixels anew would lose the text chunk, so equality at the end shows that the
  // stored bytes themselves were passed on.
  const Bytes original = withTextChunk(pngOf(9, 4, 2));
  TagRecord tags(MP4TagsAlloc());
  addEntry(tags.get(), original, MP4_ART_PNG);
  ImageRef image = MP4TagsReadArtwork(tags.get());
  ASSERT_NE(image, nullptr);

  TagRecord target(MP4TagsAlloc());
  EXPECT_TRUE(MP4TagsWriteArtwork(target.get(), image));
  ASSERT_EQ(target->artworkCount, 1u);
  EXPECT_EQ(entryBytes(target.get(), 0), original);
}

TEST(Artwork, OnlyTheFirstOfThreeEntriesIsReplacedOrRemoved) {
  const Bytes first = pngOf(2, 2, 10), second = jpegOf(8, 8), third = pngOf(3, 1, 30);
  TagRecord tags(MP4TagsAlloc());
  addEntry(tags.get(), first, MP4_ART_PNG);
  addEntry(tags.get(), second, MP4_ART_JPEG);
  addEntry(tags.get(), third, MP4_ART_PNG);

  ImageRef read = MP4TagsReadArtwork(tags.get());
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->size(), (ImageSize{2, 2}));

  // Its size and seed differ from those of all three entries, so a stale first cover can't pass
  // for the replacement.
  auto replacement = std::make_shared<Image>(ImageSize{4, 4});
  replacement->addRepresentation(bitmap(4, 4, 40));
  EXPECT_TRUE(MP4TagsWriteArtwork(tags.get(), replacement));
  ASSERT_EQ(tags->artworkCount, 3u);
  BitmapRepRef stored = decodeBitmap(tags->artwork[0].data, tags->artwork[0].size);
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(bytesOf(stored->rgba()), bytesOf(bitmap(4, 4, 40)->rgba()));
  EXPECT_EQ(entryBytes(tags.get(), 1), second);
  EXPECT_EQ(tags->artwork[1].type, MP4_ART_JPEG);
  EXPECT_EQ(entryBytes(tags.get(), 2), third);

  EXPECT_TRUE(MP4TagsWriteArtwork(tags.get(), nullptr));
  ASSERT_EQ(tags->artworkCount, 2u);
  EXPECT_EQ(entryBytes(tags.get(), 0), second);
  EXPECT_EQ(entryBytes(tags.get(), 1), third);
}

TEST(Artwork, ImageToATagRecordWithoutCoverAddsOnePngEntry) {
  TagRecord tags(MP4TagsAlloc());
  auto image = std::make_shared<Image>(ImageSize{6, 2});
  image->addRepresentation(bitmap(6, 2, 5));
  EXPECT_TRUE(MP4TagsWriteArtwork(tags.get(), image));
  ASSERT_EQ(tags->artworkCount, 1u);
  EXPECT_EQ(tags->artwork[0].type, MP4_ART_PNG);
}

TEST(Artwork, WriterReturnsTheResultOfTheCallItMade) {
  // The zeroed record has no entries. An image therefore needs a call that the engine refuses,
  // while null has nothing to remove and succeeds.
  const MP4Tags foreign{};  // a tag record the engine did not allocate
  auto image = std::make_shared<Image>(ImageSize{1, 1});
  image->addRepresentation(bitmap(1, 1, 0));
  EXPECT_FALSE(MP4TagsWriteArtwork(&foreign, image));
  EXPECT_TRUE(MP4TagsWriteArtwork(&foreign, nullptr)) << "no entry: nothing is called";
}

TEST(Artwork, AnImageWithNothingToEncodeLeavesTheCoverAsItWas) {
  const Bytes cover = pngOf(2, 3, 9);
  TagRecord tags(MP4TagsAlloc());
  addEntry(tags.get(), cover, MP4_ART_PNG);
  // It has a size but no representation, so there are no pixels to encode.
  auto empty = std::make_shared<Image>(ImageSize{10, 10});
  EXPECT_FALSE(MP4TagsWriteArtwork(tags.get(), empty));
  ASSERT_EQ(tags->artworkCount, 1u);
  EXPECT_EQ(entryBytes(tags.get(), 0), cover);

  // On a record without a cover the same failure must not leave an empty entry behind.
  TagRecord bare(MP4TagsAlloc());
  EXPECT_FALSE(MP4TagsWriteArtwork(bare.get(), empty));
  EXPECT_EQ(bare->artworkCount, 0u);
}

}  // namespace
}  // namespace quorvane
