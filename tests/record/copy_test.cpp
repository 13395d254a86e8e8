// Copying records, clearing them, and making new records from old ones.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "quorvane/metadata.h"
#include "record/sample_values.h"

namespace quorvane {
namespace {

using testing::filledRecord;
using testing::isAbsent;
using testing::objectOf;
using testing::sameContent;

// Checks record copying in both directions of use: overwriting an existing record and making a new
// one. The tests fill records with filledRecord(seed), which gives field i the sample for seed +
// i, run one copy or clear operation, and pass the outcome to expectAllAbsent or expectCopyOf.
// Both helpers walk metadataFields(), so a field added to that table is checked here without
// further edits.
void expectAllAbsent(const MP4Metadata& record) {
  for (const MetadataField& field : metadataFields()) {
    EXPECT_TRUE(isAbsent(field.get(record))) << field.name;
  }
}

// The target holds what the source holds: its own copies of texts and lists,
// the source's very number and image objects.
void expectCopyOf(const MP4Metadata& copy, const MP4Metadata& source) {
  for (const MetadataField& field : metadataFields()) {
    const FieldValue mine = field.get(copy);
    const FieldValue theirs = field.get(source);
    EXPECT_TRUE(sameContent(mine, theirs)) << field.name;
    // Two absent values also pass here, since objectOf gives nullptr for both.
    if (field.kind == FieldKind::Number || field.kind == FieldKind::Image) {
      EXPECT_EQ(objectOf(mine), objectOf(theirs)) << field.name;
    } else if (!isAbsent(theirs)) {
      // Absent values have to be kept out of this check: nullptr against nullptr would fail
      // EXPECT_NE.
      EXPECT_NE(objectOf(mine), objectOf(theirs)) << field.name;
    }
  }
}

TEST(RecordCopy, CopyFromMetadataReplacesEveryFieldAbsentIncluded) {
  auto target = filledRecord(0);
  // With seeds 0 and 100, field i holds sample i in one record and 100 + i in the other, so a
  // field the copy skipped would show.
  auto source = filledRecord(100);
  source->setLyrics(nullptr);
  source->setProducers(nullptr);
  target->copyFromMetadata(source);
  EXPECT_FALSE(target->lyrics());
  EXPECT_FALSE(target->producers());
  expectCopyOf(*target, *source);
}

TEST(RecordCopy, AnAbsentSourceAndClearAllEmptyEveryField) {
  auto record = filledRecord(0);
  record->copyFromMetadata(nullptr);
  expectAllAbsent(*record);

  // Filled again because the record is already empty by now, and clearAll would have nothing to
  // clear.
  record = filledRecord(0);
  record->clearAll();
  expectAllAbsent(*record);
}

TEST(RecordCopy, CopyingFromItselfLeavesEveryFieldAsItWas) {
  auto record = filledRecord(0);
  // Empty text, an empty list and an absent number must stay three different states through the
  // self-copy.
  record->setName(makeText(""));
  record->setCast(makeNameList({}));
  record->setTvSeason(nullptr);
  auto before = record->metadataCopy();
  record->copyFromMetadata(record);
  for (const MetadataField& field : metadataFields()) {
    EXPECT_TRUE(sameContent(field.get(*record), field.get(*before))) << field.name;
  }
}

TEST(RecordCopy, InitWithMetadataCopiesTheSourceOrGivesAnEmptyRecord) {
  auto empty = MP4Metadata::initWithMetadata(nullptr);
  ASSERT_TRUE(empty);
  expectAllAbsent(*empty);

  auto source = filledRecord(7);
  auto copy = MP4Metadata::initWithMetadata(source);
  ASSERT_TRUE(copy);
  EXPECT_NE(copy, source);
  expectCopyOf(*copy, *source);
}

TEST(RecordCopy, MetadataCopyIsANewIndependentRecordSharingTheImage) {
  auto source = filledRecord(3);
  auto copy = source->metadataCopy();
  ASSERT_TRUE(copy);
  EXPECT_NE(copy.get(), source.get());
  expectCopyOf(*copy, *source);

  source->setName(makeText("changed in source"));
  // Name is field 0 and artist field 1, so seed 3 gave them "text 3" and "text 4".
  EXPECT_EQ(*copy->name(), "text 3");
  copy->setArtist(makeText("changed in copy"));
  EXPECT_EQ(*source->artist(), "text 4");
  copy->setCast(nullptr);
  EXPECT_TRUE(source->cast());

  // The one link left: the image object itself.
  ASSERT_EQ(copy->artwork(), source->artwork());
  source->artwork()->setSize(ImageSize{640, 480});
  EXPECT_EQ(copy->artwork()->size(), (ImageSize{640, 480}));
}

TEST(RecordCopy, CopyWithZoneIgnoresTheZone) {
  auto source = filledRecord(9);
  int zone = 0;
  for (void* z : {static_cast<void*>(nullptr), static_cast<void*>(&zone)}) {
    auto copy = source->copyWithZone(z);
    ASSERT_TRUE(copy);
    EXPECT_NE(copy.get(), source.get());
    expectCopyOf(*copy, *source);
  }
}

struct DerivedRecord : MP4Metadata {};

TEST(RecordCopy, MetadataCopyOfADerivedRecordIsAPlainRecord) {
  auto derived = std::make_shared<DerivedRecord>();
  derived->setName(makeText("x"));
  auto copy = derived->metadataCopy();
  ASSERT_TRUE(copy);
  // For a polymorphic class, typeid looks at the object behind the reference, so a copy that kept
  // the derived class would be noticed.
  const MP4Metadata& plain = *copy;
  EXPECT_EQ(typeid(plain), typeid(MP4Metadata));
  EXPECT_EQ(*copy->name(), "x");
}

}  // namespace
}  // namespace quorvane
