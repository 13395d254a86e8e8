/*
 * Exercises an image that keeps its bitmaps in the order they were added and has a size of its
 * own: one-pixel bitmaps sit in a 1500x1500 image without altering it. Also pins two texts that
 * users read, the format names and the description, and runs writes and reads on one shared image
 * from two threads.
 */
#include "quorvane/image.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <utility>

namespace quorvane {
namespace {

// One pixel takes four bytes, so a 1x1 bitmap needs exactly four.
BitmapRepRef onePixel() { return BitmapRep::withPixels(1, 1, {1, 2, 3, 4}); }

TEST(Image, KeepsRepresentationsInOrder) {
  Image image({1500, 1500});
  const BitmapRepRef a = onePixel();
  const BitmapRepRef b = onePixel();
  image.addRepresentation(a);
  image.addRepresentation(b);
  // A null reference is ignored, not stored: the list below still has two entries.
  image.addRepresentation(nullptr);
  EXPECT_EQ(image.representations(), (std::vector<BitmapRepRef>{a, b}));
  image.removeRepresentation(a);
  EXPECT_EQ(image.representations(), (std::vector<BitmapRepRef>{b}));
  image.setSize({10, 20});
  EXPECT_EQ(image.size(), (ImageSize{10, 20}));
}

// The names users see, in messages and in the tool's and Python's cover formats.
TEST(Image, FormatNames) {
  const std::pair<ImageFormat, const char*> kNames[] = {
      {ImageFormat::PNG, "PNG"},
      {ImageFormat::JPEG, "JPEG"},
      {ImageFormat::GIF, "GIF"},
      {ImageFormat::BMP, "BMP"},
      {ImageFormat::TIFF, "TIFF"},
      {ImageFormat::WebP, "WebP"},
      {ImageFormat::HEIF, "HEIF"},
      {ImageFormat::AVIF, "AVIF"},
      {ImageFormat::JPEG2000, "JPEG 2000"},
  };
  for (const auto& [format, name] : kNames) EXPECT_STREQ(imageFormatName(format), name) << name;
  // A value outside the table still yields a printable string, not null.
  EXPECT_STREQ(imageFormatName(static_cast<ImageFormat>(99)), "unknown");
}

TEST(Image, DescriptionGivesSizeAndCount) {
  Image image({1500, 1500});
  EXPECT_EQ(image.description(), "<Image 1500x1500, 0 representations>");
  image.addRepresentation(onePixel());
  // The noun is singular for exactly one; zero takes the plural.
  EXPECT_EQ(image.description(), "<Image 1500x1500, 1 representation>");
  image.addRepresentation(onePixel());
  image.setSize({600.5, 400});
  EXPECT_EQ(image.description(), "<Image 600.5x400, 2 representations>");
}

TEST(Image, SharedImageIsSafeAcrossThreads) {
  auto image = std::make_shared<Image>(ImageSize{1, 1});
  // Both threads capture the local by reference, so they must be joined before the test returns.
  // The final count of 500 shows that no addition was lost while description() was reading.
  std::thread adder([&] {
    for (int i = 0; i < 500; ++i) image->addRepresentation(onePixel());
  });
  std::thread reader([&] {
    for (int i = 0; i < 500; ++i) (void)image->description();
  });
  adder.join();
  reader.join();
  EXPECT_EQ(image->representations().size(), 500u);
}

}  // namespace
}  // namespace quorvane
