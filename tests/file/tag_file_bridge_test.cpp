// The record read from and written to a file open in the edit API.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "edit/edit_files.h"
#include "file/scratch_file.h"
#include "quorvane/edit.h"
#include "quorvane/metadata.h"
#include "record_values.h"

namespace quorvane {
namespace {

using namespace quorvane::testing;

std::optional<FileURL> urlOf(const std::filesystem::path& path) {
  return FileURL::fromPath(path.string());
}

void expectSameRecord(const MP4Metadata& a, const MP4Metadata& b) {
  for (const MetadataField& field : metadataFields()) {
    EXPECT_TRUE(sameValue(field.get(a), field.get(b))) << field.name;
  }
}

TEST(TagFileBridge, ReadsWhatInitWithFileURLReads) {
  ScratchDir dir;
  // Every field present: a file the record wrote.
  const auto full = dir.copy("audio.m4a", "full.m4a");
  ASSERT_TRUE(distinctiveRecord()->writeToURL(urlOf(full)));
  for (const std::filesystem::path& path :
       {full, dir.copy("many-tags-mutagen.m4a"), dir.copy("many-tags-ap.m4a"),
        dir.copy("movi-xml.m4v"), dir.copy("extc-two.m4v"), dir.copy("no-metadata.mp4")}) {
    SCOPED_TRACE(path.filename().string());
    const auto byUrl = MP4Metadata::initWithFileURL(urlOf(path));
    ASSERT_NE(byUrl, nullptr);
    for (OpenMode mode : {OpenMode::Read, OpenMode::Edit}) {
      TagFile file = openFile(path, mode);
      const auto bridged = MP4Metadata::initWithTagFile(file);
      ASSERT_NE(bridged, nullptr);
      expectSameRecord(*bridged, *byUrl);
    }
  }
}

// A record written through the bridge and an item edit go out in one save, and come
// out as writeToURL followed by the same edit in a save of its own: the same items,
// byte for byte, and the same media.
TEST(TagFileBridge, RecordAndItemEditInOneSave) {
  ScratchDir dir;
  const auto bridged = dir.copy("many-tags-mutagen.m4a", "bridged.m4a");
  const auto reference = dir.copy("many-tags-mutagen.m4a", "reference.m4a");
  const Bytes before = readBytes(bridged);
  auto record = distinctiveRecord();
  auto edit = [](TagFile& file) {
    ASSERT_TRUE(file.setText("\xa9wrk", "A work the record has no field for"));
    ASSERT_TRUE(file.setFreeformTexts("com.apple.iTunes", "MOOD", {"calm"}));
  };

  TagFile file = openFile(bridged);
  ASSERT_TRUE(record->writeToTagFile(file));
  edit(file);
  EXPECT_EQ(readBytes(bridged), before) << "written before the save";
  ASSERT_TRUE(file.save());

  ASSERT_TRUE(record->writeToURL(urlOf(reference)));
  TagFile second = openFile(reference);
  edit(second);
  ASSERT_TRUE(second.save());

  EXPECT_EQ(rawItems(bridged), rawItems(reference));
  const auto back = MP4Metadata::initWithFileURL(urlOf(bridged));
  ASSERT_NE(back, nullptr);
  expectSameRecord(*back, *MP4Metadata::initWithFileURL(urlOf(reference)));
  EXPECT_EQ(openFile(bridged, OpenMode::Read).text("\xa9wrk"),
            "A work the record has no field for");
}

// Writing back the record the bridge read changes no item; closing without a save
// leaves the file as it was.
TEST(TagFileBridge, NothingElseChanges) {
  ScratchDir dir;
  const auto path = dir.copy("many-tags-ap.m4a");
  const Bytes before = readBytes(path);
  {
    TagFile file = openFile(path);
    const auto record = MP4Metadata::initWithTagFile(file);
    ASSERT_NE(record, nullptr);
    const auto items = file.items();
    ASSERT_TRUE(record->writeToTagFile(file));
    EXPECT_EQ(file.items(), items);
    ASSERT_TRUE(file.save());
  }
  EXPECT_EQ(readBytes(path), before);
  {
    TagFile file = openFile(path);
    ASSERT_TRUE(distinctiveRecord()->writeToTagFile(file));
    file.close();
  }
  EXPECT_EQ(readBytes(path), before);
}

TEST(TagFileBridge, RefusesFilesItCannotUse) {
  ScratchDir dir;
  const auto path = dir.copy("audio.m4a");
  TagFile readOnly = openFile(path, OpenMode::Read);
  auto record = MP4Metadata::init();
  EXPECT_FALSE(record->writeToTagFile(readOnly));
  EXPECT_EQ(MP4GetLastReason(), MP4_REASON_INVALID_ARGUMENT);
  TagFile closed = openFile(path);
  closed.close();
  EXPECT_FALSE(record->writeToTagFile(closed));
  EXPECT_EQ(MP4GetLastReason(), MP4_REASON_INVALID_ARGUMENT);
  EXPECT_FALSE(record->readFromTagFile(closed));
  EXPECT_EQ(MP4Metadata::initWithTagFile(closed), nullptr);
}

}  // namespace
}  // namespace quorvane
