#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webp/decode.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <new>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/decoder_library.h"
#include "quorvane/image.h"
#include "quorvane/log.h"
#include "replaced_new.h"

// Declared for a decoder's list of calls, defined nowhere: its library lacks it.
extern "C" int QuorvaneNoSuchWebPFunction(void);

// Records the largest single allocation made through operator new, which is
// where every decoder's pixel buffer comes from, so a test can show that a
// hostile header was refused before any pixel memory was taken.
namespace {
std::atomic<std::size_t> largestAllocation{0};
}

void onAllocation(std::size_t size) {
  std::size_t seen = largestAllocation.load(std::memory_order_relaxed);
  while (size > seen && !largestAllocation.compare_exchange_weak(seen, size)) {
  }
}

// libheif's AV1 decoder (dav1d) leaks a few bytes on some damaged files (the
// truncated ones below); the leak is theirs.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdav1d.so\n"; }

namespace quorvane {
namespace {

using Bytes = std::vector<std::uint8_t>;
using RGBA = std::array<std::uint8_t, 4>;

Bytes readFixture(const std::string& name) {
  std::ifstream in(std::string(QUORVANE_TEST_DATA) + "/images/" + name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

BitmapRepRef decode(const Bytes& bytes) { return decodeBitmap(bytes.data(), bytes.size()); }

// The picture every fixture holds (scripts/make-image-fixtures.sh), row by row.
constexpr std::uint32_t kWidth = 6;
constexpr std::uint32_t kHeight = 3;
const std::array<RGBA, kWidth* kHeight> kPixels = {{
    {255, 0, 0, 255},
    {0, 255, 0, 255},
    {0, 0, 255, 255},
    {255, 255, 255, 255},
    {0, 0, 0, 255},
    {128, 128, 128, 255},
    {255, 255, 0, 255},
    {0, 255, 255, 255},
    {255, 0, 255, 255},
    {128, 64, 32, 255},
    {32, 128, 64, 255},
    {64, 32, 128, 255},
    {200, 100, 0, 255},
    {0, 200, 100, 255},
    {100, 0, 200, 255},
    {250, 200, 150, 255},
    {150, 250, 200, 255},
    {10, 20, 30, 255},
}};

RGBA pixelAt(const BitmapRep& rep, std::uint32_t x, std::uint32_t y) {
  const std::size_t at = (std::size_t{y} * rep.width() + x) * 4;
  const std::span<const std::uint8_t> rgba = rep.rgba();
  return {rgba[at], rgba[at + 1], rgba[at + 2], rgba[at + 3]};
}

// The expected picture, with the alpha the "alpha" variants carry: the first
// pixel half transparent, the last fully.
std::vector<RGBA> expectedPixels(bool withAlpha, std::uint8_t firstAlpha = 128) {
  std::vector<RGBA> pixels(kPixels.begin(), kPixels.end());
  if (withAlpha) {
    pixels.front()[3] = firstAlpha;
    pixels.back()[3] = 0;
  }
  return pixels;
}

std::vector<RGBA> pixelsOf(const BitmapRep& rep) {
  std::vector<RGBA> pixels;
  for (std::uint32_t y = 0; y < rep.height(); ++y)
    for (std::uint32_t x = 0; x < rep.width(); ++x) pixels.push_back(pixelAt(rep, x, y));
  return pixels;
}

TEST(DecodeBitmap, LosslessFormatsGiveExactPixels) {
  struct Case {
    const char* file;
    ImageFormat format;
    std::vector<RGBA> pixels;
  };
  std::vector<RGBA> transparentGIF = expectedPixels(true);
  transparentGIF.front()[3] = 255;  // GIF transparency is all or nothing
  transparentGIF.back() = {0, 0, 0, 0};
  // TIFF's alpha is premultiplied and lossless WebP drops what is fully
  // transparent: no colour under alpha 0.
  std::vector<RGBA> noColourUnderClear = expectedPixels(true);
  noColourUnderClear.back() = {0, 0, 0, 0};
  const Case cases[] = {
      {"rgb.png", ImageFormat::PNG, expectedPixels(false)},
      {"rgba.png", ImageFormat::PNG, expectedPixels(true)},
      {"two-frames.gif", ImageFormat::GIF, expectedPixels(false)},
      {"transparent.gif", ImageFormat::GIF, transparentGIF},
      {"rgb24.bmp", ImageFormat::BMP, expectedPixels(false)},
      {"rgba32.bmp", ImageFormat::BMP, expectedPixels(true)},
      {"palette8.bmp", ImageFormat::BMP, expectedPixels(false)},
      {"rgb.tif", ImageFormat::TIFF, expectedPixels(false)},
      {"rgba.tif", ImageFormat::TIFF, noColourUnderClear},
      {"lossless.webp", ImageFormat::WebP, expectedPixels(false)},
      {"rgba.webp", ImageFormat::WebP, noColourUnderClear},
      {"rgb.jp2", ImageFormat::JPEG2000, expectedPixels(false)},
      {"rgb.j2k", ImageFormat::JPEG2000, expectedPixels(false)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const BitmapRepRef rep = decode(readFixture(c.file));
    ASSERT_TRUE(rep);
    EXPECT_EQ(rep->width(), kWidth);
    EXPECT_EQ(rep->height(), kHeight);
    EXPECT_EQ(rep->sourceFormat(), c.format);
    ASSERT_EQ(rep->rgba().size(), kWidth * kHeight * 4);
    EXPECT_EQ(pixelsOf(*rep), c.pixels);
  }
}

// Nine rows, each of the picture's three rows three times, stored in the four
// interlace passes.
TEST(DecodeBitmap, InterlacedGIF) {
  const BitmapRepRef rep = decode(readFixture("interlaced.gif"));
  ASSERT_TRUE(rep);
  ASSERT_EQ(rep->width(), kWidth);
  ASSERT_EQ(rep->height(), kHeight * 3);
  for (std::uint32_t y = 0; y < rep->height(); ++y) {
    for (std::uint32_t x = 0; x < kWidth; ++x)
      EXPECT_EQ(pixelAt(*rep, x, y), kPixels[y / 3 * kWidth + x]) << x << "," << y;
  }
}

// The lossy fixtures hold each pixel as an 8x8 block; the block's centre
// keeps its colour closely. CMYK comes from print artwork with inverted inks.
TEST(DecodeBitmap, LossyFormatsGiveCloseColoursAtFullSize) {
  const struct {
    const char* file;
    ImageFormat format;
    int tolerance;
  } cases[] = {
      {"blocks.jpg", ImageFormat::JPEG, 12},  {"progressive.jpg", ImageFormat::JPEG, 12},
      {"cmyk.jpg", ImageFormat::JPEG, 24},    {"lossy.webp", ImageFormat::WebP, 24},
      {"blocks.heic", ImageFormat::HEIF, 24}, {"blocks.avif", ImageFormat::AVIF, 24},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const BitmapRepRef rep = decode(readFixture(c.file));
    ASSERT_TRUE(rep);
    EXPECT_EQ(rep->sourceFormat(), c.format);
    ASSERT_EQ(rep->width(), kWidth * 8);
    ASSERT_EQ(rep->height(), kHeight * 8);
    for (std::uint32_t i = 0; i < kPixels.size(); ++i) {
      const RGBA got = pixelAt(*rep, (i % kWidth) * 8 + 4, (i / kWidth) * 8 + 4);
      SCOPED_TRACE(i);
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], kPixels[i][k], c.tolerance);
      EXPECT_EQ(got[3], 255);
    }
  }
}

TEST(DecodeBitmap, GreyJPEGIsGreyRGB) {
  const BitmapRepRef rep = decode(readFixture("grey.jpg"));
  ASSERT_TRUE(rep);
  const RGBA white = pixelAt(*rep, 3 * 8 + 4, 4);
  const RGBA black = pixelAt(*rep, 4 * 8 + 4, 4);
  EXPECT_GT(white[0], 240);
  EXPECT_LT(black[0], 15);
  for (const RGBA& p : pixelsOf(*rep)) {
    EXPECT_EQ(p[0], p[1]);
    EXPECT_EQ(p[1], p[2]);
    EXPECT_EQ(p[3], 255);
  }
}

// Only the PNG decoder keeps its input: it is a PNG of the same pixels.
TEST(DecodeBitmap, KeepsPNGSourceOnlyForPNG) {
  const Bytes png = readFixture("rgb.png");
  EXPECT_TRUE(std::ranges::equal(decode(png)->sourcePNG(), png));
  EXPECT_TRUE(decode(readFixture("rgb24.bmp"))->sourcePNG().empty());
  EXPECT_TRUE(decode(readFixture("blocks.jpg"))->sourcePNG().empty());
}

// A bottom-up 24-bit file rewritten top-down (negative height, rows reversed)
// gives the same picture.
TEST(DecodeBitmap, TopDownBMP) {
  Bytes file = readFixture("rgb24.bmp");
  const std::size_t offset = file[10];
  const std::size_t stride = (kWidth * 3 + 3) / 4 * 4;
  Bytes topDown(file.begin(), file.begin() + offset);
  for (std::size_t row = kHeight; row-- > 0;) {
    const auto begin = file.begin() + offset + row * stride;
    topDown.insert(topDown.end(), begin, begin + stride);
  }
  const std::int32_t negative = -static_cast<std::int32_t>(kHeight);
  for (int i = 0; i < 4; ++i) topDown[22 + i] = static_cast<std::uint8_t>(negative >> (8 * i));
  const BitmapRepRef rep = decode(topDown);
  ASSERT_TRUE(rep);
  EXPECT_EQ(pixelsOf(*rep), expectedPixels(false));
}

// 32 bits without bit fields: BGRX, the fourth byte is padding, not alpha.
TEST(DecodeBitmap, BGRXBMPIsOpaque) {
  Bytes file = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,  // file header
                40,  0,   0, 0, 2, 0, 0, 0, 1, 0, 0,  0, 1, 0, 32, 0, 0, 0, 0, 0,
                8,   0,   0, 0, 0, 0, 0, 0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0, 0};
  const Bytes pixels = {30, 20, 10, 0, 3, 2, 1, 77};  // two BGRX pixels
  file.insert(file.end(), pixels.begin(), pixels.end());
  const BitmapRepRef rep = decode(file);
  ASSERT_TRUE(rep);
  EXPECT_EQ(pixelsOf(*rep), (std::vector<RGBA>{{10, 20, 30, 255}, {1, 2, 3, 255}}));
}

TEST(DecodeBitmap, RefusesWhatIsNotAnImage) {
  const std::string garbage = "this is not an image at all";
  EXPECT_FALSE(decodeBitmap(garbage.data(), garbage.size()));
  EXPECT_FALSE(decodeBitmap(nullptr, 10));
  EXPECT_FALSE(decodeBitmap("", 0));
  const std::uint8_t magicOnly[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  EXPECT_FALSE(decodeBitmap(magicOnly, sizeof magicOnly));
  EXPECT_FALSE(decodeBitmap("GIF89a", 6));
  EXPECT_FALSE(decodeBitmap("BM", 2));
  const std::uint8_t jpegStart[] = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16};
  EXPECT_FALSE(decodeBitmap(jpegStart, sizeof jpegStart));
}

// Every prefix of every fixture is decoded without a fault (run under the
// sanitizers this also shows no read beyond the input); what does decode has
// the picture's size.
TEST(DecodeBitmap, TruncatedFilesAreSafe) {
  for (const char* name : {"rgb.png", "rgba.png", "blocks.jpg", "cmyk.jpg", "progressive.jpg",
                           "two-frames.gif", "transparent.gif", "interlaced.gif", "rgb24.bmp",
                           "rgba32.bmp", "palette8.bmp", "rgb.tif", "rgba.tif", "lossless.webp",
                           "lossy.webp", "blocks.heic", "blocks.avif", "rgb.jp2", "rgb.j2k"}) {
    SCOPED_TRACE(name);
    const Bytes file = readFixture(name);
    ASSERT_FALSE(file.empty());
    for (std::size_t length = 0; length < file.size(); ++length) {
      const Bytes prefix(file.begin(), file.begin() + length);
      if (const BitmapRepRef rep = decode(prefix)) {
        EXPECT_EQ(rep->rgba().size(), std::size_t{rep->width()} * rep->height() * 4);
        EXPECT_EQ(rep->width() % kWidth, 0u);
      }
    }
    const Bytes lastByteMissing(file.begin(), file.end() - 1);
    if (std::string(name).ends_with(".bmp")) {
      EXPECT_FALSE(decode(lastByteMissing)) << "truncated pixel data";
    }
    if (std::string(name).ends_with(".png")) {
      const BitmapRepRef rep = decode(Bytes(file.begin(), file.end() - 12));  // no end chunk
      ASSERT_TRUE(rep) << "the pixels are all there";
      EXPECT_TRUE(rep->sourcePNG().empty()) << "a damaged file is not kept for re-use";
    }
  }
}

// Data cut short that the decoder can still turn into pixels stays readable,
// at the picture's full size, as viewers show it: JPEG and JPEG 2000, also a
// progressive JPEG cut inside the tables of a later scan. (A WebP file cut
// short is no image.)
TEST(DecodeBitmap, CutShortButDecodableStaysReadable) {
  const struct {
    const char* file;
    std::size_t missing;  // bytes cut from the end
  } cases[] = {
      {"blocks.jpg", 60}, {"progressive.jpg", 2}, {"progressive.jpg", 280},
      {"cmyk.jpg", 60},   {"rgb.j2k", 60},        {"rgb.jp2", 60},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const Bytes file = readFixture(c.file);
    ASSERT_GT(file.size(), c.missing);
    const BitmapRepRef whole = decode(file);
    const BitmapRepRef cut = decode(Bytes(file.begin(), file.end() - c.missing));
    ASSERT_TRUE(whole);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->width(), whole->width());
    EXPECT_EQ(cut->height(), whole->height());
  }
}

std::uint32_t crc32(const std::uint8_t* data, std::size_t length) {
  std::uint32_t crc = 0xFFFFFFFF;
  for (std::size_t i = 0; i < length; ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
  }
  return ~crc;
}

void putU32BE(Bytes& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void putU16BE(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

void putU32LE(Bytes& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The PNG fixture with its IHDR size replaced (CRC fixed up).
Bytes pngClaiming(std::uint32_t width, std::uint32_t height) {
  Bytes file = readFixture("rgb.png");
  Bytes size;
  putU32BE(size, width);
  putU32BE(size, height);
  std::copy(size.begin(), size.end(), file.begin() + 16);
  Bytes crc;
  putU32BE(crc, crc32(file.data() + 12, 17));
  std::copy(crc.begin(), crc.end(), file.begin() + 29);
  return file;
}

// The JPEG fixture with its frame header's size replaced.
Bytes jpegClaiming(std::uint16_t width, std::uint16_t height) {
  Bytes file = readFixture("blocks.jpg");
  for (std::size_t i = 2; i + 9 < file.size(); ++i) {
    if (file[i] == 0xFF && file[i + 1] == 0xC0) {
      file[i + 5] = height >> 8;
      file[i + 6] = height & 0xFF;
      file[i + 7] = width >> 8;
      file[i + 8] = width & 0xFF;
      return file;
    }
  }
  ADD_FAILURE() << "no frame header";
  return file;
}

Bytes gifClaiming(std::uint16_t screenWidth, std::uint16_t screenHeight, std::uint16_t frameWidth,
                  std::uint16_t frameHeight) {
  Bytes file = {'G', 'I', 'F', '8', '9', 'a', static_cast<std::uint8_t>(screenWidth),
                static_cast<std::uint8_t>(screenWidth >> 8),
                static_cast<std::uint8_t>(screenHeight),
                static_cast<std::uint8_t>(screenHeight >> 8), 0x80, 0, 0,
                // global colour table of two entries
                0, 0, 0, 255, 255, 255,
                // image descriptor
                ',', 0, 0, 0, 0, static_cast<std::uint8_t>(frameWidth),
                static_cast<std::uint8_t>(frameWidth >> 8), static_cast<std::uint8_t>(frameHeight),
                static_cast<std::uint8_t>(frameHeight >> 8), 0,
                // LZW minimum code size, one short block, end, trailer
                2, 2, 0x4C, 0x01, 0, ';'};
  return file;
}

// The TIFF fixture with its first directory's width and length replaced.
Bytes tiffClaiming(std::uint32_t width, std::uint32_t height) {
  Bytes file = readFixture("rgb.tif");
  const auto u16 = [&](std::size_t at) { return std::uint32_t{file[at]} | file[at + 1] << 8; };
  const std::size_t ifd = file[4] | file[5] << 8 | file[6] << 16 | std::size_t{file[7]} << 24;
  for (std::uint32_t i = 0; i < u16(ifd); ++i) {
    const std::size_t entry = ifd + 2 + 12 * i;
    const std::uint32_t tag = u16(entry);
    if (tag != 256 && tag != 257) continue;
    file[entry + 2] = 4;  // LONG
    file[entry + 3] = 0;
    putU32LE(file, entry + 8, tag == 256 ? width : height);
  }
  return file;
}

Bytes bmpClaiming(std::int32_t width, std::int32_t height) {
  Bytes file = readFixture("rgb24.bmp");
  putU32LE(file, 18, static_cast<std::uint32_t>(width));
  putU32LE(file, 22, static_cast<std::uint32_t>(height));
  return file;
}

// Sizes beyond the limits, and sizes within them that the file is far too
// small to hold, are refused before a pixel buffer is allocated.
TEST(DecodeBitmap, HostileSizesAreRefusedWithoutAllocating) {
  struct Case {
    const char* what;
    Bytes file;
  };
  const Case cases[] = {
      {"png 65535x65535", pngClaiming(65535, 65535)},
      {"png 16384x16384 in a tiny file", pngClaiming(16384, 16384)},
      {"png 1x2^31", pngClaiming(1, 0x7FFFFFFF)},
      {"jpeg 65535x65535", jpegClaiming(65535, 65535)},
      {"jpeg 16385x1", jpegClaiming(16385, 1)},
      {"jpeg 8000x8000, over the budget", jpegClaiming(8000, 8000)},
      {"jpeg 7000x7000, within the budget, in a tiny file", jpegClaiming(7000, 7000)},
      {"png 7000x7000, within the budget, in a tiny file", pngClaiming(7000, 7000)},
      {"tiff 65535x65535", tiffClaiming(65535, 65535)},
      {"tiff 8000x8000, over the budget", tiffClaiming(8000, 8000)},
      {"gif screen 65535x65535", gifClaiming(65535, 65535, 1, 1)},
      {"gif frame 65535x65535", gifClaiming(2, 2, 65535, 65535)},
      {"bmp 65535x65535", bmpClaiming(65535, 65535)},
      {"bmp 16384x16384 in a tiny file", bmpClaiming(16384, -16384)},
      {"bmp negative width", bmpClaiming(-6, 3)},
      {"bmp INT32_MIN height", bmpClaiming(6, INT32_MIN)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    largestAllocation = 0;
    EXPECT_FALSE(decode(c.file));
    EXPECT_LT(largestAllocation.load(), std::size_t{1} << 20);
  }
}

// The bare codestream fixture with its SIZ image and tile sizes replaced.
Bytes j2kClaiming(std::uint32_t size, std::uint32_t tile) {
  Bytes file = readFixture("rgb.j2k");
  Bytes fields;
  for (std::uint32_t v : {size, size, 0u, 0u, tile, tile}) putU32BE(fields, v);
  std::copy(fields.begin(), fields.end(), file.begin() + 8);
  return file;
}

// The fixture with its first tile-part claiming `length` bytes.
Bytes j2kTilePartOf(const char* name, std::uint32_t length) {
  Bytes file = readFixture(name);
  for (std::size_t i = 0; i + 10 < file.size(); ++i) {
    if (file[i] == 0xFF && file[i + 1] == 0x90) {
      Bytes psot;
      putU32BE(psot, length);
      std::copy(psot.begin(), psot.end(), file.begin() + i + 6);
      return file;
    }
  }
  ADD_FAILURE() << "no SOT in " << name;
  return file;
}

// The same, behind a marker segment whose length runs past the end, which openjpeg
// steps over byte by byte.
Bytes j2kTilePartBehindABadMarkerOf(const char* name, std::uint32_t length) {
  Bytes file = j2kTilePartOf(name, length);
  for (std::size_t i = 0; i + 10 < file.size(); ++i) {
    if (file[i] == 0xFF && file[i + 1] == 0x90) {
      const std::uint8_t marker[] = {0xFF, 0xA8, 0xFF, 0xF8};
      file.insert(file.begin() + std::ptrdiff_t(i), std::begin(marker), std::end(marker));
      break;
    }
  }
  return file;
}

// The JP2 fixture with its first tile-part claiming `length` bytes and its jp2c box
// ending before that tile-part, which openjpeg reads all the same.
Bytes jp2TilePartPastItsBox(std::uint32_t length) {
  Bytes file = j2kTilePartOf("rgb.jp2", length);
  const std::uint8_t jp2c[] = {'j', 'p', '2', 'c'}, sotMarker[] = {0xFF, 0x90};
  const auto box = std::search(file.begin(), file.end(), std::begin(jp2c), std::end(jp2c));
  const auto sot =
      std::search(file.begin(), file.end(), std::begin(sotMarker), std::end(sotMarker));
  if (box == file.end() || sot == file.end()) {
    ADD_FAILURE() << "no jp2c box or SOT";
    return file;
  }
  Bytes size;
  putU32BE(size, std::uint32_t(sot - box + 4));
  std::copy(size.begin(), size.end(), box - 4);
  return file;
}

// openjpeg takes its memory with malloc, out of sight of operator new: a child process
// with its address space capped shows it asks for no more than the file can need. A
// tile-part claiming 2.7 or 4.3 GB decodes as the cut-short file it is, in a JP2 file or
// a bare codestream, behind a marker openjpeg steps over or past the end of the jp2c
// box; a grid of 58,081 tiles
// (openjpeg takes 700 MB for it while reading the header) is refused from the header.
TEST(DecodeBitmap, JPEG2000LengthsAndTileGridsAreBoundedBeforeOpenjpegAllocates) {
  const Bytes claims[] = {
      j2kTilePartOf("rgb.j2k", 0xA500007B), j2kTilePartOf("rgb.jp2", 0xA500007B),
      j2kTilePartBehindABadMarkerOf("rgb.j2k", 0xFE00007B), jp2TilePartPastItsBox(0xFE00007B)};
  const Bytes grid = j2kClaiming(4096, 17);
  // Within the tile limit the crafted header is read.
  EXPECT_TRUE(makeImage(j2kClaiming(6, 3).data(), j2kClaiming(6, 3).size()));
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // Sanitizers reserve more address space than the cap allows: the same checks
  // without it (an allocation of gigabytes aborts the run instead).
  for (const Bytes& claim : claims) {
    const BitmapRepRef rep = decode(claim);
    ASSERT_TRUE(rep);
    EXPECT_EQ(rep->rgba().size(), 6u * 3 * 4);
  }
  EXPECT_FALSE(decode(grid));
#else
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    long pages = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
      std::fclose(f);
    }
    const rlim_t cap = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (rlim_t{512} << 20);
    const rlimit limit{cap, cap};
    if (pages == 0 || setrlimit(RLIMIT_AS, &limit) != 0) _exit(10);
    for (const Bytes& claim : claims) {
      const BitmapRepRef rep = decode(claim);
      if (!rep || rep->rgba().size() != 6 * 3 * 4) _exit(11);
    }
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    if (decode(grid)) _exit(12);
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    if (after.ru_maxrss - before.ru_maxrss > 32 * 1024) _exit(13);  // KiB
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0)
      << "10: no cap, 11: a tile-part length decoded wrongly, 12: the grid decoded, 13: the "
         "grid took memory";
#endif
}

// The bare codestream fixture claiming width x height pixels of `components`
// components (its SIZ segment rewritten, one tile of the whole image).
Bytes j2kOf(std::uint32_t width, std::uint32_t height, std::uint16_t components) {
  const Bytes fixture = readFixture("rgb.j2k");
  const std::size_t oldLength = std::size_t{fixture[4]} << 8 | fixture[5];
  Bytes siz;
  putU16BE(siz, 0);
  for (std::uint32_t v : {width, height, 0u, 0u, width, height, 0u, 0u}) putU32BE(siz, v);
  putU16BE(siz, components);
  for (std::uint16_t c = 0; c < components; ++c) siz.insert(siz.end(), {7, 1, 1});
  Bytes file = {0xFF, 0x4F, 0xFF, 0x51};
  putU16BE(file, static_cast<std::uint32_t>(siz.size() + 2));
  file.insert(file.end(), siz.begin(), siz.end());
  file.insert(file.end(), fixture.begin() + 4 + std::ptrdiff_t(oldLength), fixture.end());
  return file;
}

// openjpeg keeps 32 bits a sample of every component: a 7071x7071 RGBA codestream of
// a few hundred bytes is within the pixel budget but would take 1 GB. Decoding is
// budgeted in bytes, decoder and pixels together, and the refusal says so.
TEST(DecodeBudget, MemoryIsBudgetedInBytesNotOnlyPixels) {
  const struct {
    const char* what;
    Bytes file;
    bool image;
  } cases[] = {
      {"7071x7071 RGBA", j2kOf(7071, 7071, 4), false},
      {"7071x7071 grey", j2kOf(7071, 7071, 1), true},
      {"5000x5000 RGBA", j2kOf(5000, 5000, 4), true},
      {"16384x3000 RGB", j2kOf(16384, 3000, 3), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(bool(makeImage(c.file.data(), c.file.size())), c.image);
    const std::string why = imageRefusal(c.file.data(), c.file.size());
    if (c.image) {
      EXPECT_EQ(why, "");
    } else {
      EXPECT_NE(why.find("JPEG 2000 image of "), std::string::npos) << why;
      EXPECT_NE(why.find("MiB, more than the 512 MiB a cover may take"), std::string::npos) << why;
    }
  }
  EXPECT_NE(imageRefusal("text", 4).find("not a PNG"), std::string::npos);
  const Bytes png = readFixture("rgb.png");
  EXPECT_EQ(imageRefusal(png.data(), png.size()), "");
}

// The size checks hold for the crafted files: within the budget they decode.
TEST(DecodeBitmap, CraftedHeadersWithinLimitsDecode) {
  EXPECT_TRUE(decode(jpegClaiming(48, 16)));
  const BitmapRepRef tiff = decode(tiffClaiming(6, 2));
  ASSERT_TRUE(tiff);
  EXPECT_EQ(tiff->height(), 2u);
}

TEST(DecodeBitmap, SmallGIFFrameDecodes) {
  // Sanity for the crafted GIF above: within limits it is a valid image.
  const BitmapRepRef rep = decode(gifClaiming(2, 2, 1, 1));
  ASSERT_TRUE(rep);
  EXPECT_EQ(rep->width(), 2u);
  EXPECT_EQ(rep->height(), 2u);
}

// ---- HEIF item limits -------------------------------------------------------

Bytes box(const char* type, const Bytes& payload) {
  Bytes out;
  putU32BE(out, static_cast<std::uint32_t>(8 + payload.size()));
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

Bytes fullBox(const char* type, std::uint8_t version, Bytes payload) {
  payload.insert(payload.begin(), {version, 0, 0, 0});
  return box(type, payload);
}

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A HEIC image that is a grid of columns x rows copies of the 64x64 tile of
// blocks.heic (its hvcC and coded data), with `extraItems` more items (Exif, no data).
Bytes heicGrid(std::uint32_t columns, std::uint32_t rows, std::uint32_t extraItems = 0) {
  const Bytes fixture = readFixture("blocks.heic");
  const std::string hvcC = "hvcC", mdat = "mdat";
  const auto config = std::search(fixture.begin(), fixture.end(), hvcC.begin(), hvcC.end()) - 4;
  const auto data = std::search(fixture.begin(), fixture.end(), mdat.begin(), mdat.end()) + 4;
  const auto sizeAt = [&](Bytes::const_iterator at) {
    return std::size_t{at[0]} << 24 | std::size_t{at[1]} << 16 | std::size_t{at[2]} << 8 | at[3];
  };
  const Bytes hvcCBox(config, config + std::ptrdiff_t(sizeAt(config)));
  const Bytes tile(data, fixture.end());
  const std::uint32_t tiles = columns * rows, grid = tiles + 1, items = tiles + 1 + extraItems;

  const auto meta = [&](std::uint32_t tileOffset) {
    Bytes hdlr(4);
    hdlr = hdlr + Bytes{'p', 'i', 'c', 't'} + Bytes(13);
    Bytes pitm;
    putU16BE(pitm, grid);
    Bytes infos;
    putU16BE(infos, items);
    for (std::uint32_t id = 1; id <= items; ++id) {
      Bytes infe;
      putU16BE(infe, id);
      putU16BE(infe, 0);
      const char* type = id <= tiles ? "hvc1" : id == grid ? "grid" : "Exif";
      infe.insert(infe.end(), type, type + 4);
      infe.push_back(0);
      infos = infos + fullBox("infe", 2, infe);
    }
    Bytes dimg;
    putU16BE(dimg, grid);
    putU16BE(dimg, tiles);
    for (std::uint32_t id = 1; id <= tiles; ++id) putU16BE(dimg, id);
    Bytes tileSize, gridSize, associations;
    for (std::uint32_t v : {64u, 64u}) putU32BE(tileSize, v);
    for (std::uint32_t v : {64 * columns, 64 * rows}) putU32BE(gridSize, v);
    putU32BE(associations, tiles + 1);
    for (std::uint32_t id = 1; id <= grid; ++id) {
      putU16BE(associations, id);
      associations = associations + (id == grid ? Bytes{1, 3} : Bytes{2, 0x81, 2});
    }
    const Bytes properties =
        box("ipco", hvcCBox + fullBox("ispe", 0, tileSize) + fullBox("ispe", 0, gridSize)) +
        fullBox("ipma", 0, associations);
    Bytes locations = {0x44, 0x40};
    putU16BE(locations, grid);
    for (std::uint32_t id = 1; id <= grid; ++id) {
      putU16BE(locations, id);
      putU16BE(locations, id == grid ? 1 : 0);  // the grid's description is in idat
      putU16BE(locations, 0);
      putU32BE(locations, 0);
      putU16BE(locations, 1);
      putU32BE(locations, id == grid ? 0 : tileOffset);
      putU32BE(locations, id == grid ? 8 : std::uint32_t(tile.size()));
    }
    const Bytes description = {0,
                               0,
                               static_cast<std::uint8_t>(rows - 1),
                               static_cast<std::uint8_t>(columns - 1),
                               static_cast<std::uint8_t>(64 * columns >> 8),
                               static_cast<std::uint8_t>(64 * columns),
                               static_cast<std::uint8_t>(64 * rows >> 8),
                               static_cast<std::uint8_t>(64 * rows)};
    return fullBox("meta", 0,
                   fullBox("hdlr", 0, hdlr) + fullBox("pitm", 0, pitm) + fullBox("iinf", 0, infos) +
                       fullBox("iref", 0, box("dimg", dimg)) + box("iprp", properties) +
                       fullBox("iloc", 1, locations) + box("idat", description));
  };
  const Bytes ftyp =
      box("ftyp", Bytes{'h', 'e', 'i', 'c', 0, 0, 0, 0, 'm', 'i', 'f', '1', 'h', 'e', 'i', 'c'});
  const std::size_t tileOffset = ftyp.size() + meta(0).size() + 8;
  return ftyp + meta(static_cast<std::uint32_t>(tileOffset)) + box("mdat", tile);
}

// libheif reads every item and decodes every tile, however many a file lists; the
// counts are bounded from our own walk of the boxes before it sees the file. A grid
// within the limits decodes; 10,000 tiles, or 2,000 items, are no image.
TEST(HEIFItems, TileAndItemCountsAreBoundedBeforeLibheifReads) {
  const struct {
    const char* what;
    Bytes file;
    bool image;
  } cases[] = {
      {"a grid of 2x1 tiles", heicGrid(2, 1), true},
      {"a grid of 16x16 tiles, the limit", heicGrid(16, 16), true},
      {"a grid of 100x100 tiles", heicGrid(100, 100), false},
      {"a grid of 2x1 tiles among 2,000 items", heicGrid(2, 1, 2000), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ImageRef image = makeImage(c.file.data(), c.file.size());
    ASSERT_EQ(bool(image), c.image);
    if (!image) continue;
    const BitmapRepRef rep = image->representations().at(0);
    EXPECT_EQ(rep->sourceFormat(), ImageFormat::HEIF);
    ASSERT_FALSE(rep->rgba().empty());
    // The first tile's picture at its place: the fixture's top-left block.
    EXPECT_EQ(pixelAt(*rep, 4, 4), pixelAt(*decode(readFixture("blocks.heic")), 4, 4));
  }
  // A tile's data past the file's end: the grid is cut short.
  const Bytes grid = heicGrid(2, 1);
  EXPECT_FALSE(makeImage(grid.data(), grid.size() - 1));
}

// Extents whose offset and length fields have no bytes take none of the file: an
// iloc of 1,024 items of 65,535 such extents each is 8 KB. The walk bounds their
// count instead of taking memory for 67 million of them.
TEST(HEIFItems, ExtentsOfNoBytesAreCountedNotHeld) {
  Bytes locations = {0x00, 0x00};  // offset, length and base fields of no bytes
  putU16BE(locations, 1024);
  for (std::uint32_t id = 1; id <= 1024; ++id) {
    for (std::uint32_t field : {id, 0u, 0u, 0xFFFFu}) putU16BE(locations, field);
  }
  Bytes pitm, infos;
  putU16BE(pitm, 1);
  putU16BE(infos, 0);
  const Bytes file =
      box("ftyp", Bytes{'h', 'e', 'i', 'c', 0, 0, 0, 0, 'm', 'i', 'f', '1'}) +
      fullBox("meta", 0,
              fullBox("pitm", 0, pitm) + fullBox("iinf", 0, infos) + fullBox("iloc", 1, locations));
  largestAllocation = 0;
  EXPECT_FALSE(makeImage(file.data(), file.size()));
  EXPECT_LT(largestAllocation.load(), std::size_t{1} << 20);
}

// ---- images read lazily ---------------------------------------------------

// An image made from file bytes knows its format and size without decoding;
// its pixels are decoded once, on first use, and are those of an eager decode.
TEST(LazyImage, SizeAndDescriptionWithoutDecodingThenThePixelsOnce) {
  for (const char* name : {"blocks.jpg", "cmyk.jpg", "rgb.tif", "lossy.webp", "blocks.heic",
                           "rgb.jp2", "two-frames.gif", "rgb24.bmp"}) {
    SCOPED_TRACE(name);
    const Bytes file = readFixture(name);
    const BitmapRepRef eager = decode(file);
    ASSERT_TRUE(eager);
    const std::uint64_t before = imageDecodeCount();
    const ImageRef image = makeImage(file.data(), file.size());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), (ImageSize{double(eager->width()), double(eager->height())}));
    EXPECT_EQ(image->description(), "<Image " + std::to_string(eager->width()) + "x" +
                                        std::to_string(eager->height()) + ", 1 representation>");
    ASSERT_EQ(image->representations().size(), 1u);
    const BitmapRepRef rep = image->representations()[0];
    EXPECT_EQ(rep->sourceFormat(), eager->sourceFormat());
    EXPECT_TRUE(std::ranges::equal(rep->fileBytes(), file));
    EXPECT_EQ(imageDecodeCount(), before) << "nothing decoded yet";

    EXPECT_TRUE(std::ranges::equal(rep->rgba(), eager->rgba()));
    EXPECT_EQ(rep->rgba().data(), rep->rgba().data());
    EXPECT_EQ(imageDecodeCount(), before + 1);
  }
}

TEST(LazyImage, AnUnchangedPNGIsEncodedAsItsOwnBytesWithoutDecoding) {
  const Bytes file = readFixture("rgba.png");
  const ImageRef image = makeImage(file.data(), file.size());
  ASSERT_TRUE(image);
  const std::uint64_t decodes = imageDecodeCount();
  const std::uint64_t encodes = imageEncodeCount();
  EXPECT_EQ(encodePNG(image->representations()), file);
  EXPECT_EQ(imageDecodeCount(), decodes);
  EXPECT_EQ(imageEncodeCount(), encodes);
}

// The header checks tell a cover from garbage: what no decoder could start
// on is no image at all.
TEST(LazyImage, GarbageAndBrokenHeadersMakeNoImage) {
  const std::string garbage = "this is not an image at all";
  EXPECT_FALSE(makeImage(garbage.data(), garbage.size()));
  EXPECT_FALSE(makeImage(nullptr, 0));
  for (const char* name : {"blocks.jpg", "rgb.tif", "lossless.webp", "blocks.heic", "rgb.jp2"}) {
    SCOPED_TRACE(name);
    const Bytes file = readFixture(name);
    const Bytes headOnly(file.begin(), file.begin() + 12);
    EXPECT_FALSE(makeImage(headOnly.data(), headOnly.size()));
  }
  // An MPEG-4 file starts with a file-type box as HEIF does, but is no image.
  const Bytes movie = {0, 0, 0, 24, 'f', 't', 'y', 'p', 'M', '4', 'A', ' ',
                       0, 0, 0, 0,  'M', '4', 'A', ' ', 'm', 'p', '4', '2'};
  EXPECT_FALSE(makeImage(movie.data(), movie.size()));
}

// A header that passes but data that does not decode (a byte of the image data
// changed, so the structure is whole): the image stands, its pixels are empty and it
// has nothing to encode.
TEST(LazyImage, DataThatFailsToDecodeGivesNoPixels) {
  Bytes png = readFixture("rgb.png");
  const std::string idat = "IDAT";
  const auto data = std::search(png.begin(), png.end(), idat.begin(), idat.end());
  ASSERT_NE(data, png.end());
  data[8] ^= 0x10;
  const ImageRef image = makeImage(png.data(), png.size());
  ASSERT_TRUE(image) << "the structure is whole";
  EXPECT_TRUE(image->representations()[0]->rgba().empty());
  EXPECT_TRUE(image->representations()[0]->sourcePNG().empty());
  EXPECT_FALSE(encodePNG(image->representations()));
}

// A file cut short is no image unless its pixels still decode: every prefix of every
// fixture either makes no image or one whose pixels are there. The cheap checks at
// read (chunks, markers, blocks, strips, extents) see what decoding will need.
TEST(LazyImage, AFileCutShortMakesAnImageOnlyWhenItDecodes) {
  std::size_t images = 0;
  for (const char* name :
       {"rgb.png",      "rgba.png",       "blocks.jpg",      "cmyk.jpg",       "progressive.jpg",
        "grey.jpg",     "two-frames.gif", "transparent.gif", "interlaced.gif", "rgb24.bmp",
        "palette8.bmp", "rgb.tif",        "rgba.tif",        "lossless.webp",  "lossy.webp",
        "rgba.webp",    "blocks.heic",    "blocks.avif",     "rgb.jp2",        "rgb.j2k"}) {
    SCOPED_TRACE(name);
    const Bytes file = readFixture(name);
    ASSERT_FALSE(file.empty());
    for (std::size_t length = 1; length < file.size(); ++length) {
      const ImageRef image = makeImage(file.data(), length);
      if (!image) continue;
      ++images;
      EXPECT_FALSE(image->representations().at(0)->rgba().empty()) << "cut to " << length;
    }
  }
  EXPECT_GT(images, 0u) << "decodable prefixes (JPEG, JPEG 2000, WebP) stay images";
  // What the issue was found with: a PNG cut after its header.
  const Bytes png = readFixture("rgb.png");
  EXPECT_FALSE(makeImage(png.data(), 33));
}

// The record's image is shared: threads asking for the pixels at once get the
// one decode.
TEST(ImageConcurrency, FirstUseFromManyThreadsDecodesOnce) {
  const Bytes file = readFixture("blocks.jpg");
  const ImageRef image = makeImage(file.data(), file.size());
  ASSERT_TRUE(image);
  const std::uint64_t before = imageDecodeCount();
  std::vector<const std::uint8_t*> seen(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&, i] {
      const BitmapRepRef rep = image->representations().at(0);
      seen[i] = rep->rgba().data();
      (void)encodePNG({rep});
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(imageDecodeCount(), before + 1);
  ASSERT_NE(seen[0], nullptr);
  for (const std::uint8_t* p : seen) EXPECT_EQ(p, seen[0]);
}

TEST(EncodePNG, ReEncodedPixelsDecodeIdentically) {
  for (const char* name : {"rgb.png", "rgba.png", "palette8.bmp", "transparent.gif"}) {
    SCOPED_TRACE(name);
    const BitmapRepRef decoded = decode(readFixture(name));
    ASSERT_TRUE(decoded);
    const std::span<const std::uint8_t> pixels = decoded->rgba();
    const BitmapRepRef bare = BitmapRep::withPixels(decoded->width(), decoded->height(),
                                                    Bytes(pixels.begin(), pixels.end()));
    const auto png = encodePNG({bare});
    ASSERT_TRUE(png);
    const BitmapRepRef again = decode(*png);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->width(), decoded->width());
    EXPECT_EQ(again->height(), decoded->height());
    EXPECT_TRUE(std::ranges::equal(again->rgba(), decoded->rgba()));
    EXPECT_TRUE(std::ranges::equal(again->sourcePNG(), *png));
  }
}

TEST(EncodePNG, ReusesTheSourcePNGOfALoneRepresentation) {
  const Bytes file = readFixture("rgba.png");
  const BitmapRepRef rep = decode(file);
  EXPECT_EQ(encodePNG({rep}), file);

  // With two representations the first is encoded from its pixels.
  const auto png = encodePNG({rep, decode(readFixture("rgb24.bmp"))});
  ASSERT_TRUE(png);
  EXPECT_NE(*png, file);
  EXPECT_TRUE(std::ranges::equal(decode(*png)->rgba(), rep->rgba()));
}

TEST(EncodePNG, NothingToEncode) {
  EXPECT_FALSE(encodePNG({}));
  EXPECT_FALSE(encodePNG({nullptr}));
  EXPECT_FALSE(encodePNG({BitmapRep::withPixels(0, 0, {})}));
  EXPECT_FALSE(encodePNG({BitmapRep::withPixels(2, 2, Bytes(15, 0))}));
}

}  // namespace
}  // namespace quorvane

namespace quorvane {
namespace {

// Whether a library of this name is mapped (its file may carry a longer
// version than its soname: libopenjp2.so.7 is libopenjp2.so.2.5.0).
bool mapped(const std::string& library) {
  std::ifstream maps("/proc/self/maps");
  const std::string all((std::istreambuf_iterator<char>(maps)), {});
  return all.find("/" + library + ".so") != std::string::npos;
}

// Whether the rarer formats' libraries come in when a cover of theirs is met,
// each on its own, while JPEG, PNG, GIF and BMP bring none of them.
bool rareDecodersLoadOnFirstUse() {
  for (const char* name : {"blocks.jpg", "rgba.png", "two-frames.gif", "rgb24.bmp"})
    if (!decode(readFixture(name))) return false;
  for (const char* library : {"libheif", "libtiff", "libwebp", "libopenjp2"})
    if (mapped(library)) return false;
  // libtiff needs libwebp: TIFF comes last.
  const std::pair<const char*, const char*> loads[] = {{"lossy.webp", "libwebp"},
                                                       {"blocks.heic", "libheif"},
                                                       {"rgb.jp2", "libopenjp2"},
                                                       {"rgb.tif", "libtiff"}};
  for (const auto& [name, library] : loads) {
    if (mapped(library)) return false;
    const Bytes file = readFixture(name);
    if (!makeImage(file.data(), file.size()) || !mapped(library)) return false;
  }
  return true;
}

// In a fresh process (the death-test child runs this test alone), since
// another test may have loaded them already.
TEST(DecoderLoading, EachRareFormatLoadsItsLibraryOnFirstUse) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(rareDecodersLoadOnFirstUse() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

TEST(DecoderLoading, AMissingLibraryGivesItsPackageAsTheReason) {
  std::vector<std::string> entries;
  const LogSink previous = setLogSink([&](std::string_view e) { entries.emplace_back(e); });
  const DecoderLibrary absent{"HEIF and AVIF", "libquorvane-absent.so.1", "libheif1"};
  EXPECT_EQ(openDecoderLibrary(absent), nullptr);
  void* present = openDecoderLibrary({"WebP", "libwebp.so.7", "libwebp7"});
  ASSERT_NE(present, nullptr);
  void (*function)() = nullptr;
  EXPECT_FALSE(bindDecoderFunction(present, {"WebP", "libwebp.so.7", "libwebp7"}, function,
                                   "NoSuchWebPFunction"));
  setLogSink(previous);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].rfind("HEIF and AVIF covers need libheif1 (", 0), 0u) << entries[0];
  EXPECT_NE(entries[0].find("libquorvane-absent.so.1"), std::string::npos);
  EXPECT_EQ(entries[1], "WebP covers need libwebp7 (libwebp.so.7 has no NoSuchWebPFunction)");
}

#define QUORVANE_TEST_PRESENT_CALLS(CALL) CALL(WebPGetDecoderVersion)
#define QUORVANE_TEST_PARTLY_ABSENT_CALLS(CALL) \
  CALL(WebPGetDecoderVersion)                   \
  CALL(QuorvaneNoSuchWebPFunction)
QUORVANE_DECODER_CALLS(PresentCalls, QUORVANE_TEST_PRESENT_CALLS);
QUORVANE_DECODER_CALLS(PartlyAbsentCalls, QUORVANE_TEST_PARTLY_ABSENT_CALLS);

// A decoder's calls bind all together or not at all, and the first use decides for good.
TEST(DecoderLoading, CallsBindAllOrNone) {
  const DecoderLibrary webp{"WebP", "libwebp.so.7", "libwebp7"};
  const PresentCalls* present = decoderCalls<PresentCalls>(webp);
  ASSERT_NE(present, nullptr);
  EXPECT_GT(present->WebPGetDecoderVersion(), 0);
  EXPECT_EQ(decoderCalls<PresentCalls>(webp), present);

  std::vector<std::string> entries;
  const LogSink previous = setLogSink([&](std::string_view e) { entries.emplace_back(e); });
  EXPECT_EQ(decoderCalls<PartlyAbsentCalls>(webp), nullptr);
  EXPECT_EQ(decoderCalls<PartlyAbsentCalls>(webp), nullptr);
  setLogSink(previous);
  EXPECT_EQ(entries, std::vector<std::string>{"WebP covers need libwebp7 (libwebp.so.7 has no "
                                              "QuorvaneNoSuchWebPFunction)"});
}

}  // namespace
}  // namespace quorvane
