// Files written here, read by mutagen (Debian's python3): the same values.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "file/scratch_file.h"
#include "quorvane/metadata.h"
#include "record_values.h"

namespace quorvane {
namespace {

using namespace quorvane::testing;
using nlohmann::json;

json readByMutagen(const std::filesystem::path& path) {
  const std::string command = "/usr/bin/python3 '" QUORVANE_SOURCE_DIR
                              "/tests/file/mutagen_read.py' '" +
                              path.string() + "'";
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    EXPECT_EQ(pclose(pipe), 0) << command;
  }
  json parsed = json::parse(output, nullptr, false);
  EXPECT_FALSE(parsed.is_discarded()) << output;
  return parsed;
}

Bytes fromHex(const std::string& hex) {
  Bytes bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

// Every one of the forty fields of the record, as mutagen sees the file.
void expectMutagenSees(const json& seen, const MP4Metadata& record) {
  for (const MetadataField& field : metadataFields()) {
    SCOPED_TRACE(field.name);
    FieldValue value = field.get(record);
    ASSERT_TRUE(seen.contains(field.name));
    const json& got = seen[field.name];
    if (auto* text = std::get_if<Text>(&value)) {
      EXPECT_EQ(got.get<std::string>(), **text);
    } else if (auto* list = std::get_if<NameList>(&value)) {
      EXPECT_EQ(got.get<std::vector<std::string>>(), **list);
    } else if (auto* number = std::get_if<NumberRef>(&value)) {
      if (std::string(field.name) == "podcast") {
        EXPECT_EQ(got.get<bool>(), (*number)->unsignedLongLongValue() != 0);
      } else {
        EXPECT_EQ(got.get<std::uint64_t>(), (*number)->unsignedLongLongValue());
      }
    } else if (auto* image = std::get_if<ImageRef>(&value)) {
      EXPECT_EQ(seen["artworkFormat"], "png");
      Bytes png = fromHex(got.get<std::string>());
      BitmapRepRef rep = decodeBitmap(png.data(), png.size());
      ASSERT_NE(rep, nullptr);
      EXPECT_TRUE(std::ranges::equal(rep->rgba(), (*image)->representations().at(0)->rgba()));
    }
  }
  EXPECT_EQ(seen["movieInfoKeys"],
            json({"cast", "directors", "producers", "screenwriters", "studio"}));
}

class PeerMutagen : public ::testing::TestWithParam<const char*> {};

TEST_P(PeerMutagen, ReadsTheFortyFieldsWritten) {
  ScratchDir dir;
  std::filesystem::path path = dir.copy(GetParam());
  auto record = distinctiveRecord();
  ASSERT_TRUE(record->writeToURL(FileURL::fromPath(path.string())));
  expectMutagenSees(readByMutagen(path), *record);
}

INSTANTIATE_TEST_SUITE_P(Files, PeerMutagen,
                         ::testing::Values("faststart.mp4", "moov-last.mp4", "audio.m4a",
                                           "quicktime.mov", "co64.mp4"),
                         [](const auto& info) {
                           std::string name = info.param;
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

TEST(PeerMutagenTags, WhatTheRecordDoesNotModelIsStillThere) {
  ScratchDir dir;
  std::filesystem::path path = dir.copy("many-tags-mutagen.m4a");
  json before = readByMutagen(path);
  auto record = distinctiveRecord();
  ASSERT_TRUE(record->writeToURL(FileURL::fromPath(path.string())));
  json after = readByMutagen(path);
  expectMutagenSees(after, *record);
  for (const char* key : {"track", "disk", "tempo", "sortName", "sortArtist", "sortAlbumArtist",
                          "sortAlbum", "sortComposer", "sortTVShow", "xid"}) {
    ASSERT_TRUE(before.contains(key)) << key;
    EXPECT_EQ(after[key], before[key]) << key;
  }
}

}  // namespace
}  // namespace quorvane
