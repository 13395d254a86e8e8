// Every catalogue row set through the edit API, read back by mutagen with the same
// value, and removed.
#include <gtest/gtest.h>

#include "edit/edit_files.h"

namespace quorvane::testing {
namespace {

using nlohmann::json;

// Each catalogue row has one fixed sample that travels through the helpers below. setSample writes
// it, expectSample reads it back through TagFile, mutagenSample gives the key and JSON value
// mutagen must report for it, and removeSample takes it out. The four must agree on every
// constant, so changing a sample means changing it in each place that spells it out.
const Bytes kPng = readBytes(fixture("cover.png"));
const Bytes kJpeg = readBytes(fixture("cover.jpg"));

// The text ends in a two-byte and a three-byte UTF-8 character, so a value stored in another
// encoding or cut by character count does not compare equal.
std::string sampleText(const ItemRow& row) { return std::string(row.name) + " \u00fc \u2603"; }

std::vector<std::string> sampleTexts(const ItemRow& row) {
  if (row.kind == ItemKind::TextList) {
    return {std::string(row.name) + " one", std::string(row.name) + " two"};
  }
  return {sampleText(row)};
}

// Each value needs more bytes than the next narrower width has: 300 in one byte would come back as
// 44, and 70000 in two bytes as 4464. The default value is above 32 bits, so it suits only rows
// that store 8 bytes.
int64_t sampleInteger(const ItemRow& row) {
  switch (row.width) {
    case 1:
      return 2;
    case 2:
      return 300;
    case 4:
      return 70000;
    default:
      return 9876543210123;
  }
}

const NumberPair kPair{3, 12};
const std::vector<Cover> kCovers = {{CoverFormat::Png, kPng}, {CoverFormat::Jpeg, kJpeg}};

// ASSERT_TRUE returns from this helper only. A row that fails is reported under its name and the
// caller's loop goes on to the next row.
void setSample(TagFile& file, const ItemRow& row) {
  SCOPED_TRACE(std::string(row.name));
  switch (row.kind) {
    case ItemKind::Text:
    case ItemKind::TextList:
      ASSERT_TRUE(file.setTexts(row.name, sampleTexts(row)));
      break;
    case ItemKind::Integer:
      ASSERT_TRUE(file.setInteger(row.name, sampleInteger(row)));
      break;
    case ItemKind::GenreId:
      // The 9 is tied to "Jazz" in mutagenSample and to the 9 in expectSample.
      ASSERT_TRUE(file.setInteger(row.name, 9));
      break;
    case ItemKind::Boolean:
      ASSERT_TRUE(file.setBoolean(row.name, true));
      break;
    case ItemKind::NumberPair:
      ASSERT_TRUE(file.setPair(row.name, kPair));
      break;
    case ItemKind::CoverList:
      for (const Cover& c : kCovers) ASSERT_TRUE(file.addCover(c));
      break;
    case ItemKind::Freeform:
      // A row of this kind has no mean and name of its own to use, so com.example and TEST stand
      // in for them here, in both checks and in the removal.
      ASSERT_TRUE(file.setFreeformTexts("com.example", "TEST", {"free \u00fc"}));
      break;
  }
}

void expectSample(const TagFile& file, const ItemRow& row) {
  SCOPED_TRACE(std::string(row.name));
  switch (row.kind) {
    case ItemKind::Text:
    case ItemKind::TextList:
      EXPECT_EQ(file.texts(row.name), sampleTexts(row));
      break;
    case ItemKind::Integer:
      EXPECT_EQ(file.integer(row.name), sampleInteger(row));
      break;
    case ItemKind::GenreId:
      EXPECT_EQ(file.integer(row.name), 9);
      break;
    case ItemKind::Boolean:
      EXPECT_EQ(file.boolean(row.name), true);
      break;
    case ItemKind::NumberPair:
      EXPECT_EQ(file.pair(row.name), kPair);
      break;
    case ItemKind::CoverList:
      EXPECT_EQ(file.covers(), kCovers);
      break;
    case ItemKind::Freeform:
      EXPECT_EQ(file.freeformTexts("com.example", "TEST"), std::vector<std::string>{"free \u00fc"});
      break;
  }
}

// mutagen's key and values for the row's sample.
std::pair<std::string, json> mutagenSample(const ItemRow& row) {
  const std::string key = itemCodeText(row.code);
  // This comes before the switch because a named freeform row has a kind such as Text too, but
  // mutagen files it under its mean and name instead of its code. The expected values are built
  // from sampleTexts whatever the kind, so a named row that is not text would need its own branch.
  if (row.isNamedFreeform()) {
    json values = json::array();
    for (const std::string& text : sampleTexts(row)) {
      values.push_back(json{{"type", 1}, {"hex", hex(Bytes(text.begin(), text.end()))}});
    }
    return {"----:" + std::string(row.mean) + ":" + std::string(row.freeformName), values};
  }
  switch (row.kind) {
    case ItemKind::Text:
    case ItemKind::TextList:
      return {key, sampleTexts(row)};
    case ItemKind::Integer:
      return {key, json::array({sampleInteger(row)})};
    case ItemKind::GenreId:
      return {"\u00a9gen", json::array({"Jazz"})};  // mutagen names the genre id
    case ItemKind::Boolean:
      return {key, true};
    case ItemKind::NumberPair:
      return {key, json::array({json::array({kPair.index, kPair.total})})};
    case ItemKind::CoverList:
      return {key, json::array({json{{"type", 14}, {"hex", hex(kPng)}},
                                json{{"type", 13}, {"hex", hex(kJpeg)}}})};
    case ItemKind::Freeform:
      return {"----:com.example:TEST",
              json::array(
                  {json{{"type", 1}, {"hex", hex(Bytes{'f', 'r', 'e', 'e', ' ', 0xc3, 0xbc})}}})};
  }
  // A kind without a case gets an empty key, which the contains check in the test then reports as
  // missing.
  return {};
}

void removeSample(TagFile& file, const ItemRow& row) {
  SCOPED_TRACE(std::string(row.name));
  if (row.kind == ItemKind::CoverList) {
    ASSERT_TRUE(file.removeCovers());
  } else if (row.kind == ItemKind::Freeform) {
    ASSERT_TRUE(file.removeFreeform("com.example", "TEST"));
  } else {
    ASSERT_TRUE(file.remove(row.name));
  }
}

// gnre and ©gen are one genre: a file holds one of them, so gnre goes to a file of its own.
bool inSecondFile(const ItemRow& row) { return row.kind == ItemKind::GenreId; }

TEST(EditPeerMutagen, EveryCatalogueRowIsReadBackAndRemoved) {
  ScratchDir dir;
  // The first file takes every row but the genre id, the second takes that one alone. Each pass
  // opens the files anew, so what it checks comes from the saved file and not from a handle's
  // memory.
  const std::filesystem::path paths[] = {dir.copy("audio.m4a", "a.m4a"),
                                         dir.copy("no-metadata.mp4")};
  for (int f = 0; f < 2; ++f) {
    TagFile file = openFile(paths[f]);
    for (const ItemRow& row : itemCatalogue()) {
      // With f at 0 the right side is false, so rows that are not a genre id match; with f at 1
      // only the genre id does.
      if (inSecondFile(row) == (f == 1)) setSample(file, row);
    }
    ASSERT_TRUE(file.save());
  }
  for (int f = 0; f < 2; ++f) {
    const TagFile file = openFile(paths[f], OpenMode::Read);
    const json seen = readByMutagen(paths[f]);
    for (const ItemRow& row : itemCatalogue()) {
      if (inSecondFile(row) != (f == 1)) continue;
      expectSample(file, row);
      const auto [key, values] = mutagenSample(row);
      // This has to stop the test: seen is const, and indexing a const json object with a key it
      // lacks is undefined.
      ASSERT_TRUE(seen.contains(key)) << row.name << " missing from " << seen.dump();
      EXPECT_EQ(seen[key], values) << row.name;
    }
  }
  for (int f = 0; f < 2; ++f) {
    TagFile file = openFile(paths[f]);
    for (const ItemRow& row : itemCatalogue()) {
      if (inSecondFile(row) == (f == 1)) removeSample(file, row);
    }
    ASSERT_TRUE(file.save());
    // The handle is still open here, so save() alone must have put the removal on disk. An item
    // the fixture brought along that no row removes would fail this check too.
    EXPECT_TRUE(rawItems(paths[f]).empty());
    EXPECT_EQ(readByMutagen(paths[f]), json::object());
  }
}

}  // namespace
}  // namespace quorvane::testing
