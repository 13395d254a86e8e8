// A record whose forty fields all hold distinctive values, and comparisons of
// field values.
#ifndef QUORVANE_TESTS_FILE_RECORD_VALUES_H
#define QUORVANE_TESTS_FILE_RECORD_VALUES_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <string>

#include "quorvane/metadata.h"

namespace quorvane::testing {

// A 24x16 gradient with no PNG source, so writing has to encode it.
inline ImageRef distinctiveImage() {
  std::vector<std::uint8_t> rgba(24 * 16 * 4);
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    // The casts keep the low byte, so red and blue repeat every 64 pixels: red is 44 at i = 100
    // (300 - 256) and again at i = 356. Green climbs from 0 to 218 (1532 / 7) without wrapping and
    // tells those repeats apart, so no two pixels are alike.
    rgba[i] = static_cast<std::uint8_t>(i * 3);
    rgba[i + 1] = static_cast<std::uint8_t>(i / 7);
    rgba[i + 2] = static_cast<std::uint8_t>(255 - i);
    rgba[i + 3] = 255;
  }
  BitmapRepRef rep = BitmapRep::withPixels(24, 16, std::move(rgba), ImageFormat::JPEG);
  auto image = std::make_shared<Image>(ImageSize{24, 16});
  image->addRepresentation(rep);
  return image;
}

// Text fields: "<field>: Ünïcødé 題名 🎬"; numbers distinct, at or near the top of
// their tag's width; three names per list.
inline std::shared_ptr<MP4Metadata> distinctiveRecord() {
  auto record = MP4Metadata::init();
  constexpr std::uint32_t max32 = std::numeric_limits<std::uint32_t>::max();
  // Keyed by field name. Values near the top of a width show a write that narrows them, and
  // distinct ones show two fields swapped. The 0 for composerID is a present number, which
  // sameValue tells from an absent one.
  const std::map<std::string, NumberRef> numbers = {
      {"genreType", Number::numberWithUnsignedShort(65535)},
      {"tvSeason", Number::numberWithUnsignedInt(max32)},
      {"tvEpisode", Number::numberWithUnsignedInt(1234567)},
      {"podcast", Number::numberWithUnsignedChar(255)},
      {"hdVideo", Number::numberWithUnsignedChar(2)},
      {"mediaType", Number::numberWithUnsignedChar(253)},
      {"rating", Number::numberWithUnsignedChar(254)},
      {"contentID", Number::numberWithUnsignedInt(max32 - 2)},
      {"artistID", Number::numberWithUnsignedInt(max32 - 1)},
      {"playlistID", Number::numberWithUnsignedLongLong(std::numeric_limits<std::uint64_t>::max())},
      {"genreID", Number::numberWithUnsignedInt(4401)},
      {"composerID", Number::numberWithUnsignedInt(0)},
  };
  for (const MetadataField& field : metadataFields()) {
    const std::string name = field.name;
    switch (field.kind) {
      case FieldKind::Text:
        // The name in the text shows two fields swapped; the characters after it include some of
        // two, three and four bytes in UTF-8.
        field.set(*record, makeText(name + ": Ünïcødé 題名 🎬"));
        break;
      case FieldKind::Number:
        // at() throws for a Number field with no entry above, so a new field of that kind needs
        // one.
        field.set(*record, numbers.at(name));
        break;
      case FieldKind::NameList:
        field.set(*record, makeNameList({name + " Ärzt", name + " 李", name + " O'Brien"}));
        break;
      case FieldKind::Image:
        field.set(*record, distinctiveImage());
        break;
    }
  }
  return record;
}

inline void expectSameArtwork(const ImageRef& read, const ImageRef& written) {
  ASSERT_NE(read, nullptr);
  ASSERT_NE(written, nullptr);
  EXPECT_EQ(read->size(), written->size());
  // Must come before the [0] below, which needs an element. A failed ASSERT returns from this
  // function only; the caller runs on.
  ASSERT_EQ(read->representations().size(), 1u);
  EXPECT_TRUE(std::ranges::equal(read->representations()[0]->rgba(),
                                 written->representations().at(0)->rgba()));
}

// Values equal by kind: texts and lists by content, numbers by value, images
// by pixels.
inline bool sameValue(const FieldValue& a, const FieldValue& b) {
  // std::get below throws if b holds another kind than a, so the kinds are matched first.
  if (a.index() != b.index()) return false;
  // The first star follows the pointer from get_if, the second reaches the text itself, so
  // contents are compared and not addresses.
  if (auto* t = std::get_if<Text>(&a)) return **t == *std::get<Text>(b);
  if (auto* n = std::get_if<NumberRef>(&a)) return (*n)->isEqualToNumber(*std::get<NumberRef>(b));
  if (auto* l = std::get_if<NameList>(&a)) return **l == *std::get<NameList>(b);
  if (auto* i = std::get_if<ImageRef>(&a)) {
    const auto& other = std::get<ImageRef>(b);
    return std::ranges::equal((*i)->representations().at(0)->rgba(),
                              other->representations().at(0)->rgba());
  }
  return true;  // both absent
}

}  // namespace quorvane::testing

#endif  // QUORVANE_TESTS_FILE_RECORD_VALUES_H
