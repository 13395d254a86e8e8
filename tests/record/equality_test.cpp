// Comparing records: by kind, absent against present, and any object.
#include <gtest/gtest.h>

#include <any>
#include <functional>
#include <memory>
#include <string>

#include "quorvane/metadata.h"
#include "record/sample_values.h"

namespace quorvane {
namespace {

using testing::filledRecord;
using testing::sampleValue;

using Change = std::function<void(MP4Metadata&)>;

// Checks when two records count as equal, through isEqualToMetadata and through isEqualTo, which
// takes a std::any. Each table row holds two changes to apply to two fresh records and the
// expected answer, with a label that is printed on failure. Further tests vary one field at a time
// over metadataFields(), so that each field is shown to count. The last ones pass records as
// different reference types and derived classes, where the answer can depend on which record is
// asked.
struct EqualityCase {
  const char* what;
  Change first;
  Change second;
  bool equal;
};

// Leaves its record fresh, so a row can set a present value against an absent one.
void nothing(MP4Metadata&) {}

// Shared across cases that must see one object on both sides.
const ImageRef kImage = std::make_shared<Image>(ImageSize{300, 300});

// Text rows expect a comparison of bytes, without Unicode normalization: the accented letter is C3
// A9 in one name and 65 CC 81 in the other, so they differ. Number rows expect the value to
// decide, whatever integer type it was made from.
const EqualityCase kCases[] = {
    {"two fresh records", nothing, nothing, true},
    {"same text", [](MP4Metadata& r) { r.setAlbum(makeText("Album")); },
     [](MP4Metadata& r) { r.setAlbum(makeText("Album")); }, true},
    {"text differing in letter case", [](MP4Metadata& r) { r.setAlbum(makeText("Album")); },
     [](MP4Metadata& r) { r.setAlbum(makeText("album")); }, false},
    {"precomposed against combining accent",
     [](MP4Metadata& r) { r.setName(makeText("caf\xC3\xA9")); },
     [](MP4Metadata& r) { r.setName(makeText("cafe\xCC\x81")); }, false},
    {"empty text against absent", [](MP4Metadata& r) { r.setName(makeText("")); }, nothing, false},
    {"empty text on both sides", [](MP4Metadata& r) { r.setName(makeText("")); },
     [](MP4Metadata& r) { r.setName(makeText("")); }, true},
    {"number 0 against absent",
     [](MP4Metadata& r) { r.setTvSeason(Number::numberWithUnsignedInt(0)); }, nothing, false},
    {"number 0 against empty text in another field",
     [](MP4Metadata& r) { r.setTvSeason(Number::numberWithUnsignedInt(0)); },
     [](MP4Metadata& r) { r.setTvShow(makeText("")); }, false},
    {"same number made from different widths",
     [](MP4Metadata& r) { r.setGenreType(Number::numberWithUnsignedChar(7)); },
     [](MP4Metadata& r) { r.setGenreType(Number::numberWithUnsignedLongLong(7)); }, true},
    {"same number, signed against unsigned",
     [](MP4Metadata& r) { r.setContentID(Number::numberWithLongLong(70000)); },
     [](MP4Metadata& r) { r.setContentID(Number::numberWithUnsignedInt(70000)); }, true},
    {"different numbers", [](MP4Metadata& r) { r.setGenreType(Number::numberWithUnsignedChar(7)); },
     [](MP4Metadata& r) { r.setGenreType(Number::numberWithUnsignedChar(8)); }, false},
    {"same names in the same order, distinct lists",
     [](MP4Metadata& r) {
       r.setCast(makeNameList({"Ann", "Bob"}));
     },
     [](MP4Metadata& r) {
       // A second list object with the same names, so equality has to come from the content and
       // not from a shared pointer.
       r.setCast(makeNameList({"Ann", "Bob"}));
     },
     true},
    {"same names in another order",
     [](MP4Metadata& r) {
       r.setCast(makeNameList({"Ann", "Bob"}));
     },
     [](MP4Metadata& r) {
       r.setCast(makeNameList({"Bob", "Ann"}));
     },
     false},
    {"one list a prefix of the other", [](MP4Metadata& r) { r.setCast(makeNameList({"Ann"})); },
     [](MP4Metadata& r) {
       // Comparing only the positions both lists have would find Ann equal to Ann and miss the
       // extra name.
       r.setCast(makeNameList({"Ann", "Bob"}));
     },
     false},
    {"empty list against absent", [](MP4Metadata& r) { r.setDirectors(makeNameList({})); }, nothing,
     false},
    {"one image object on both sides", [](MP4Metadata& r) { r.setArtwork(kImage); },
     [](MP4Metadata& r) { r.setArtwork(kImage); }, true},
    {"two distinct images alike in every way",
     [](MP4Metadata& r) {
       r.setArtwork(std::make_shared<Image>(ImageSize{300, 300}));
     },
     [](MP4Metadata& r) {
       // Each side makes its own image of the same size; artwork is compared by identity, so these
       // differ.
       r.setArtwork(std::make_shared<Image>(ImageSize{300, 300}));
     },
     false},
    {"rating against contentRating",
     [](MP4Metadata& r) { r.setRating(Number::numberWithUnsignedChar(1)); },
     [](MP4Metadata& r) { r.setContentRating(makeText("1")); }, false},
};

TEST(RecordEquality, ComparesEachKindAsItShould) {
  // Every case gets two new records, so nothing set by an earlier row carries over.
  for (const EqualityCase& c : kCases) {
    auto a = MP4Metadata::init();
    auto b = MP4Metadata::init();
    c.first(*a);
    c.second(*b);
    EXPECT_EQ(a->isEqualToMetadata(b), c.equal) << c.what;
    // Asked both ways round, since a check that looked only at the fields present in one record
    // could pass in one direction.
    EXPECT_EQ(b->isEqualToMetadata(a), c.equal) << c.what << " (reversed)";
    EXPECT_EQ(a->isEqualTo(std::any(b)), c.equal) << c.what << " (isEqualTo)";
  }
}

// No field is left out: full records that differ in one field only differ.
TEST(RecordEquality, ADifferenceInAnySingleFieldMakesRecordsDiffer) {
  const auto& fields = metadataFields();
  auto base = filledRecord(0);
  auto same = base->metadataCopy();
  // Without this, the EXPECT_FALSE checks below would prove nothing: records that never compare
  // equal would pass them too.
  ASSERT_TRUE(base->isEqualToMetadata(same));
  for (std::size_t i = 0; i < fields.size(); ++i) {
    // Tries a different present value and then an absent one. Base numbers are 1000 + i, while
    // seed 900 gives 1900; the image sample is a new object, which is enough to differ.
    for (const FieldValue& other : {sampleValue(fields[i].kind, 900), FieldValue{}}) {
      // A new copy for each change keeps the difference to exactly one field.
      auto changed = base->metadataCopy();
      fields[i].set(*changed, other);
      EXPECT_FALSE(base->isEqualToMetadata(changed)) << fields[i].name;
      EXPECT_FALSE(changed->isEqualToMetadata(base)) << fields[i].name;
    }
  }
}

TEST(RecordEquality, RecordsDifferingOnlyInTheLastFieldDiffer) {
  auto a = filledRecord(0);
  auto b = a->metadataCopy();
  // Everything before producers matches, so a comparison that stopped early would wrongly report
  // equality.
  b->setProducers(makeNameList({"someone else"}));
  EXPECT_FALSE(a->isEqualToMetadata(b));
  EXPECT_FALSE(a->isEqualTo(std::any(b)));
}

TEST(RecordEquality, ARecordEqualsItsCopyArtworkIncluded) {
  auto record = filledRecord(5);
  // Artwork must be present, or the test would pass on two absent images. The copy shares the
  // image object, which is why identity comparison still succeeds.
  ASSERT_TRUE(record->artwork());
  auto copy = record->metadataCopy();
  EXPECT_TRUE(record->isEqualToMetadata(copy));
  EXPECT_TRUE(copy->isEqualToMetadata(record));
}

TEST(RecordEquality, AnAbsentArgumentIsARecordOfAbsentFields) {
  auto record = MP4Metadata::init();
  EXPECT_TRUE(record->isEqualToMetadata(nullptr));
  for (const MetadataField& field : metadataFields()) {
    auto one = MP4Metadata::init();
    // One present field is enough to differ from the absent argument, whichever field it is.
    field.set(*one, sampleValue(field.kind, 1));
    EXPECT_FALSE(one->isEqualToMetadata(nullptr)) << field.name;
  }
}

TEST(RecordEquality, IsEqualToRecognisesEveryFormOfRecordReference) {
  auto record = filledRecord(2);
  std::shared_ptr<MP4Metadata> twin = record->metadataCopy();
  std::shared_ptr<MP4Metadata> other = filledRecord(3);
  auto forms = [](const std::shared_ptr<MP4Metadata>& r) {
    // A std::any gives its content back only as the exact type stored, so these four forms have to
    // be recognised separately. The raw pointers own nothing and rely on the shared pointers in
    // the test staying alive.
    return std::vector<std::any>{r, std::shared_ptr<const MP4Metadata>(r), r.get(),
                                 static_cast<const MP4Metadata*>(r.get())};
  };
  for (const std::any& self : forms(record)) EXPECT_TRUE(record->isEqualTo(self));
  for (const std::any& equal : forms(twin)) EXPECT_TRUE(record->isEqualTo(equal));
  for (const std::any& differing : forms(other)) EXPECT_FALSE(record->isEqualTo(differing));
}

TEST(RecordEquality, IsEqualToIsFalseForAbsentAndForWhatIsNoRecord) {
  auto fresh = MP4Metadata::init();  // would equal an all-absent record
  // The null pointers here sit inside a std::any that has a value, unlike the first entry.
  // isEqualToMetadata(nullptr) is true for a fresh record, but isEqualTo must be false for each of
  // these.
  const std::any notRecords[] = {
      std::any(),
      std::any(std::shared_ptr<MP4Metadata>()),
      std::any(std::shared_ptr<const MP4Metadata>()),
      std::any(static_cast<MP4Metadata*>(nullptr)),
      std::any(static_cast<const MP4Metadata*>(nullptr)),
      std::any(nullptr),
      std::any(makeText("text")),
      std::any(std::string("text")),
      std::any(Number::numberWithUnsignedInt(0)),
      std::any(0),
  };
  for (const std::any& object : notRecords) {
    EXPECT_FALSE(fresh->isEqualTo(object)) << object.type().name();
  }
}

struct Chapter : MP4Metadata {};
struct Episode : MP4Metadata {};
// Gives a chain of two derived classes, with Chapter as a sibling outside it.
struct Special : Episode {};

// A record of a derived class is a record whichever way it is passed; the
// other record must be of this record's class or of one derived from it.
TEST(RecordEquality, IsEqualToTakesRecordsOfDerivedClassesByTheirKind) {
  auto plain = MP4Metadata::init();
  plain->setName(makeText("same"));
  // Returns the pointer type it was given, so each record below keeps its derived static type. All
  // start with the same name, which leaves the class as the only possible difference.
  auto fill = [](auto record) {
    record->setName(makeText("same"));
    return record;
  };
  auto episode = fill(std::make_shared<Episode>());
  auto special = fill(std::make_shared<Special>());
  auto chapter = fill(std::make_shared<Chapter>());
  const std::shared_ptr<const Episode> constEpisode = episode;

  EXPECT_TRUE(plain->isEqualTo(episode));
  EXPECT_TRUE(plain->isEqualTo(constEpisode));
  EXPECT_TRUE(plain->isEqualTo(episode.get()));
  EXPECT_TRUE(plain->isEqualTo(constEpisode.get()));
  EXPECT_TRUE(plain->isEqualTo(*episode));
  // The pointer type stored here is the base one, so the class has to be found from the object
  // itself.
  EXPECT_TRUE(plain->isEqualTo(std::any(std::shared_ptr<MP4Metadata>(episode))));
  EXPECT_TRUE(episode->isEqualTo(special));
  EXPECT_TRUE(episode->isEqualTo(std::any(std::shared_ptr<MP4Metadata>(special))));
  EXPECT_TRUE(episode->isEqualTo(*episode));

  // The reverse of the first check above, which is true: the relation is not symmetric across
  // classes.
  EXPECT_FALSE(episode->isEqualTo(plain)) << "a plain record is not an Episode";
  EXPECT_FALSE(episode->isEqualTo(chapter)) << "a Chapter is not an Episode";
  EXPECT_FALSE(special->isEqualTo(episode)) << "an Episode is not a Special";
  EXPECT_FALSE(special->isEqualTo(std::any(std::shared_ptr<MP4Metadata>(episode))));

  // Renamed only after the class checks, where equal content was needed. From here the chapter is
  // still an acceptable class for a plain record, but its content differs.
  chapter->setName(makeText("other"));
  EXPECT_FALSE(plain->isEqualTo(chapter));
  EXPECT_FALSE(plain->isEqualTo(std::shared_ptr<Episode>()));
  EXPECT_FALSE(plain->isEqualTo(static_cast<Special*>(nullptr)));
  EXPECT_FALSE(plain->isEqualTo(std::string("same")));
  EXPECT_FALSE(plain->isEqualTo(nullptr));
}

}  // namespace
}  // namespace quorvane
