// The record's fields: order, kinds, what each setter keeps, absent vs empty.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "quorvane/metadata.h"
#include "record/sample_values.h"

namespace quorvane {
namespace {

using testing::filledRecord;
using testing::isAbsent;
using testing::objectOf;
using testing::sameContent;
using testing::sampleValue;

// One row of the expected table, written out by hand and not derived from metadataFields(), so
// that a renamed, moved or retyped field makes the comparison fail.
struct ExpectedField {
  const char* name;
  FieldKind kind;
};

constexpr FieldKind kText = FieldKind::Text;
constexpr FieldKind kNumber = FieldKind::Number;
constexpr FieldKind kImage = FieldKind::Image;
constexpr FieldKind kList = FieldKind::NameList;

// Rows are matched to metadataFields() by index, so a new field has to go into the same position
// in both tables.
const ExpectedField kExpectedFields[] = {
    {"name", kText},         {"artist", kText},        {"albumArtist", kText},
    {"album", kText},        {"grouping", kText},      {"composer", kText},
    {"comments", kText},     {"genre", kText},         {"genreType", kNumber},
    {"releaseDate", kText},  {"tvShow", kText},        {"tvNetwork", kText},
    {"tvEpisodeID", kText},  {"tvSeason", kNumber},    {"tvEpisode", kNumber},
    {"shortDesc", kText},    {"longDesc", kText},      {"lyrics", kText},
    {"artwork", kImage},     {"copyright", kText},     {"encodingTool", kText},
    {"encodedBy", kText},    {"purchaseDate", kText},  {"podcast", kNumber},
    {"keywords", kText},     {"category", kText},      {"hdVideo", kNumber},
    {"mediaType", kNumber},  {"rating", kNumber},      {"contentID", kNumber},
    {"artistID", kNumber},   {"playlistID", kNumber},  {"genreID", kNumber},
    {"composerID", kNumber}, {"contentRating", kText}, {"studio", kText},
    {"cast", kList},         {"directors", kList},     {"screenwriters", kList},
    {"producers", kList},
};

TEST(RecordFields, TableListsTheFortyFieldsInOrderWithTheirKinds) {
  const auto& fields = metadataFields();
  // Stops the test on a length mismatch, because the loop below indexes both tables with one
  // counter.
  ASSERT_EQ(fields.size(), std::size(kExpectedFields));
  for (std::size_t i = 0; i < fields.size(); ++i) {
    EXPECT_STREQ(fields[i].name, kExpectedFields[i].name) << "field " << i;
    EXPECT_EQ(fields[i].kind, kExpectedFields[i].kind) << kExpectedFields[i].name;
  }
}

TEST(RecordFields, InitLeavesEveryFieldAbsent) {
  auto record = MP4Metadata::init();
  ASSERT_TRUE(record);
  for (const MetadataField& field : metadataFields()) {
    EXPECT_TRUE(isAbsent(field.get(*record))) << field.name;
  }
}

// Each setter reaches its own field and no other: catches a table entry or an
// accessor wired to a neighbour.
TEST(RecordFields, EachSetterChangesOnlyItsOwnField) {
  const auto& fields = metadataFields();
  for (std::size_t i = 0; i < fields.size(); ++i) {
    // A fresh, fully filled record for each field keeps one round's change out of the next and
    // lets a neighbour that was wrongly cleared show up as a difference.
    auto record = filledRecord(0);
    // The snapshot is taken before the change and has to be independent of the record. If the two
    // shared their fields, a stray write would appear in both and go unnoticed.
    auto before = record->metadataCopy();
    const FieldValue replacement = sampleValue(fields[i].kind, 500);
    ASSERT_TRUE(fields[i].set(*record, replacement));
    for (std::size_t j = 0; j < fields.size(); ++j) {
      const FieldValue now = fields[j].get(*record);
      if (j == i) {
        EXPECT_TRUE(sameContent(now, replacement)) << fields[i].name;
      } else {
        EXPECT_TRUE(sameContent(now, fields[j].get(*before)))
            << "setting " << fields[i].name << " changed " << fields[j].name;
      }
    }
    // std::monostate clears a field of any kind and counts as an accepted value. The neighbours
    // must still be present afterwards.
    ASSERT_TRUE(fields[i].set(*record, std::monostate{}));
    EXPECT_TRUE(isAbsent(fields[i].get(*record))) << fields[i].name;
    for (std::size_t j = 0; j < fields.size(); ++j) {
      if (j != i) {
        EXPECT_FALSE(isAbsent(fields[j].get(*record))) << fields[j].name;
      }
    }
  }
}

TEST(RecordFields, DirectAccessorsAndTableReachTheSameField) {
  auto record = MP4Metadata::init();
  // Writes go through the named setters and reads through the table, so a mismatch between the two
  // shows up either as a wrong value in one of these four fields or as a value in a field that
  // should be absent.
  record->setTvEpisodeID(makeText("S01E02"));
  record->setRating(Number::numberWithUnsignedChar(4));
  record->setScreenwriters(makeNameList({"W"}));
  record->setContentRating(makeText("us-tv|TV-14|500|"));

  for (const MetadataField& field : metadataFields()) {
    const std::string name = field.name;
    const FieldValue value = field.get(*record);
    if (name == "tvEpisodeID") {
      EXPECT_EQ(*std::get<Text>(value), "S01E02");
    } else if (name == "rating") {
      // std::get throws if the variant holds another type, so these lines check the kind as well
      // as the value.
      EXPECT_EQ(std::get<NumberRef>(value)->intValue(), 4);
    } else if (name == "screenwriters") {
      EXPECT_EQ(*std::get<NameList>(value), std::vector<std::string>{"W"});
    } else if (name == "contentRating") {
      EXPECT_EQ(*std::get<Text>(value), "us-tv|TV-14|500|");
    } else {
      EXPECT_TRUE(isAbsent(value)) << name;
    }
  }
}

// Text and name lists are copied when set, numbers and the image are shared;
// the getter hands out the stored reference itself.
TEST(RecordFields, TextAndListsAreCopiedNumbersAndImageShared) {
  int seed = 0;
  for (const MetadataField& field : metadataFields()) {
    auto record = MP4Metadata::init();
    const FieldValue given = sampleValue(field.kind, seed++);
    ASSERT_TRUE(field.set(*record, given));
    const FieldValue stored = field.get(*record);
    EXPECT_TRUE(sameContent(stored, given)) << field.name;
    const bool shared = field.kind == FieldKind::Number || field.kind == FieldKind::Image;
    // Compares identity, not content, and works both ways: a text or list stored without a copy
    // fails, and so does a number or image that was copied.
    EXPECT_EQ(objectOf(stored) == objectOf(given), shared) << field.name;
    // A second read returns the same object, so the copy is made once, when setting, and not on
    // each get.
    EXPECT_EQ(objectOf(field.get(*record)), objectOf(stored)) << field.name;
  }
}

TEST(RecordFields, ChangingTheCallersTextOrListLaterDoesNotReachTheRecord) {
  auto record = MP4Metadata::init();
  auto title = std::make_shared<std::string>("Before");
  // The caller still holds a modifiable pointer to this string, so "Before" survives the next line
  // only if the setter took its own copy.
  record->setName(title);
  *title = "After";
  EXPECT_EQ(*record->name(), "Before");

  auto names = std::make_shared<std::vector<std::string>>(std::vector<std::string>{"A"});
  // Same rule for lists: the name added afterwards stays with the caller.
  record->setCast(names);
  names->push_back("B");
  EXPECT_EQ(*record->cast(), std::vector<std::string>{"A"});
}

TEST(RecordFields, ChangingTheImageLaterIsSeenThroughTheRecord) {
  auto record = MP4Metadata::init();
  auto image = std::make_shared<Image>(ImageSize{2, 2});
  record->setArtwork(image);
  // The opposite of the text case: the bitmap is added after setArtwork, yet the record shows it,
  // because both pointers refer to one image.
  image->addRepresentation(BitmapRep::withPixels(1, 1, {0xff, 0xff, 0xff, 0xff}));
  ASSERT_EQ(record->artwork(), image);
  EXPECT_EQ(record->artwork()->representations().size(), 1u);
}

TEST(RecordFields, EmptyTextEmptyListAndZeroArePresent) {
  auto record = MP4Metadata::init();
  // Absent means a null reference, while these three values are real objects that happen to be
  // empty or zero. Code that tests a field has to check the pointer first and the content second,
  // as the assertions below do.
  record->setName(makeText(""));
  record->setDirectors(makeNameList({}));
  record->setTvSeason(Number::numberWithUnsignedInt(0));
  ASSERT_TRUE(record->name());
  EXPECT_TRUE(record->name()->empty());
  ASSERT_TRUE(record->directors());
  EXPECT_TRUE(record->directors()->empty());
  ASSERT_TRUE(record->tvSeason());
  EXPECT_EQ(record->tvSeason()->intValue(), 0);
}

TEST(RecordFields, NumbersAreKeptUnchangedWhateverTheirSizeOrSign) {
  auto record = MP4Metadata::init();
  auto big = Number::numberWithUnsignedLongLong(0xFFFFFFFFFFFFFFFFull);
  auto negative = Number::numberWithLongLong(-7);
  record->setRating(big);  // one byte in the file, not narrowed here
  record->setTvEpisode(negative);
  // Compares references, so the record must hold the very Number it was given, not a converted one
  // of equal value.
  EXPECT_EQ(record->rating(), big);
  EXPECT_EQ(record->tvEpisode(), negative);
  // Reads all 64 bits back, which would expose a value cut to one byte: that would be 255.
  EXPECT_EQ(record->rating()->unsignedLongLongValue(), 0xFFFFFFFFFFFFFFFFull);
}

TEST(RecordFields, TableRefusesAValueOfAnotherKindAndKeepsTheField) {
  int seed = 0;
  for (const MetadataField& field : metadataFields()) {
    auto record = MP4Metadata::init();
    const FieldValue held = sampleValue(field.kind, seed++);
    ASSERT_TRUE(field.set(*record, held));
    // The address stays valid for the comparison because the record keeps the object alive. For
    // text and lists it is the record's own copy, not the sample passed in.
    const void* object = objectOf(field.get(*record));
    for (FieldKind other :
         {FieldKind::Text, FieldKind::Number, FieldKind::Image, FieldKind::NameList}) {
      if (other == field.kind) continue;
      // A wrong kind is reported by a false result, not by an exception.
      EXPECT_FALSE(field.set(*record, sampleValue(other, 99))) << field.name;
      // The old object itself must remain; neither clearing the field nor swapping in an equal
      // copy would pass.
      EXPECT_EQ(objectOf(field.get(*record)), object) << field.name;
    }
  }
}

// The record holds one reference to each value; a replaced value and, at the
// end, every held value are let go.
TEST(RecordFields, ReplacedAndDestroyedValuesAreReleased) {
  auto record = MP4Metadata::init();
  // Weak pointers watch the objects without keeping them alive.
  std::weak_ptr<Image> firstImage, secondImage;
  std::weak_ptr<const Number> number;
  {
    // These locals are the only owners besides the record. When the block ends, whatever is still
    // alive is held by the record alone.
    auto a = std::make_shared<Image>(ImageSize{1, 1});
    auto b = std::make_shared<Image>(ImageSize{2, 2});
    auto n = Number::numberWithUnsignedShort(3);
    firstImage = a;
    secondImage = b;
    number = n;
    record->setArtwork(a);
    // The second set replaces the first image, so the record must drop its reference to a.
    record->setArtwork(b);
    record->setPodcast(n);
  }
  EXPECT_TRUE(firstImage.expired());
  EXPECT_FALSE(secondImage.expired());
  // The count of one is the record's reference; a higher number would mean that an extra one was
  // kept somewhere.
  EXPECT_EQ(number.use_count(), 1);
  // Destroying the record releases the last references, so the image and the number go with it.
  record.reset();
  EXPECT_TRUE(secondImage.expired());
  EXPECT_TRUE(number.expired());
}

}  // namespace
}  // namespace quorvane
