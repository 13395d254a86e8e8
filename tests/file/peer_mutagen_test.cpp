// Files written here, read by mutagen (Debian's python3): the same values.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "file/scratch_file.h"
#include "quorvane/metadata.h"
#include "record_values.h"

namespace quorvane {
namespace {

using namespace quorvane::testing;
using nlohmann::json;

// Runs the helper script on the file and parses what it prints to standard output as JSON. The
// path stands between single quotes in a shell command, so it must not contain one itself. The
// checks in here are EXPECTs: after a failure the caller still gets a value back, possibly a
// discarded one.
json readByMutagen(const std::filesystem::path& path) {
  const std::string command = "/usr/bin/python3 '" QUORVANE_SOURCE_DIR
                              "/tests/file/mutagen_read.py' '" +
                              path.string() + "'";
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    // pclose gives the wait status of the shell, so 0 means that the script ended normally with
    // exit code 0.
    EXPECT_EQ(pclose(pipe), 0) << command;
  }
  // With the last argument false, malformed output gives a discarded value instead of an
  // exception, so the check below can show the output itself.
  json parsed = json::parse(output, nullptr, false);
  EXPECT_FALSE(parsed.is_discarded()) << output;
  return parsed;
}

// Two digits make one byte: "8950" gives 0x89, 0x50. An odd last digit is dropped, and an empty
// string gives no bytes.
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
    // A failed ASSERT leaves only this helper, not the test that called it. A field absent from
    // the record matches none of the branches below, so for it just the presence of the key is
    // checked.
    ASSERT_TRUE(seen.contains(field.name));
    const json& got = seen[field.name];
    if (auto* text = std::get_if<Text>(&value)) {
      EXPECT_EQ(got.get<std::string>(), **text);
    } else if (auto* list = std::get_if<NameList>(&value)) {
      EXPECT_EQ(got.get<std::vector<std::string>>(), **list);
    } else if (auto* number = std::get_if<NumberRef>(&value)) {
      // The reader gives this one as a boolean, so any nonzero number in the record counts as
      // true.
      if (std::string(field.name) == "podcast") {
        EXPECT_EQ(got.get<bool>(), (*number)->unsignedLongLongValue() != 0);
      } else {
        EXPECT_EQ(got.get<std::uint64_t>(), (*number)->unsignedLongLongValue());
      }
    } else if (auto* image = std::get_if<ImageRef>(&value)) {
      // The cover arrives as hex of its encoded bytes. It is decoded and compared by pixels,
      // because the record holds an image, not the PNG bytes.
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

// The boxes directly inside bytes [from, to), each with its header.
std::vector<Bytes> childBoxes(const Bytes& file, std::size_t from, std::size_t to) {
  std::vector<Bytes> boxes;
  while (from + 8 <= to) {
    // Big-endian, so 00 00 00 1C is 28. The top byte is widened before its shift: as a plain int,
    // a value of 0x80 or more would run into the sign bit.
    const std::size_t size = (std::size_t{file[from]} << 24) | (file[from + 1] << 16) |
                             (file[from + 2] << 8) | file[from + 3];
    // The special sizes 0 (to the end) and 1 (64-bit size follows) are below 8 and end the walk
    // too, as does a box reaching past its parent. The boxes found so far are returned.
    if (size < 8 || size > to - from) break;
    boxes.emplace_back(file.begin() + from, file.begin() + from + size);
    from += size;
  }
  return boxes;
}

// The first of the boxes of that type, or none.
std::optional<Bytes> childOfType(const std::vector<Bytes>& boxes, const char* type) {
  for (const Bytes& box : boxes) {
    if (std::memcmp(box.data() + 4, type, 4) == 0) return box;
  }
  return std::nullopt;
}

// The item boxes of moov/udta/meta/ilst (a FullBox meta), in file order.
std::vector<Bytes> itemBoxes(const Bytes& file) {
  std::optional<Bytes> box = childOfType(childBoxes(file, 0, file.size()), "moov");
  for (const char* type : {"udta", "meta", "ilst"}) {
    if (!box) break;
    // The skip belongs to the box being searched, not to the one sought: when "ilst" is sought,
    // the current box is meta, with 8 bytes of header and 4 of version and flags.
    const std::size_t skip = std::string(type) == "ilst" ? 12 : 8;  // meta's version and flags
    box = childOfType(childBoxes(*box, skip, box->size()), type);
  }
  if (!box) {
    ADD_FAILURE() << "no item list";
    return {};
  }
  return childBoxes(*box, 8, box->size());
}

// The code is compared as four raw bytes. "\251" is octal for 0xA9, and an octal escape ends after
// three digits, so the letters after it stay letters; a hex escape would swallow a following "a".
bool hasCode(const Bytes& item, const char* code) {
  return item.size() >= 8 && std::memcmp(item.data() + 4, code, 4) == 0;
}

// Items that the record gives in another form than their bytes (text with a
// NUL, UTF-16, ill-formed UTF-8, other type codes, widths, data atoms, a
// locale, an iTunEXTC of type 0 ending in a NUL, a binary iTunMOVI with a key
// beside the credits) keep their bytes when the record is read and written
// back with another field changed; a field that changes is still written.
TEST(PeerMutagenTags, ItemsInAFormTheRecordDoesNotWriteSurviveAnUnrelatedSave) {
  ScratchDir dir;
  std::filesystem::path path = dir.copy("noncanonical.m4a");
  const auto url = FileURL::fromPath(path.string());
  const std::vector<Bytes> before = itemBoxes(readBytes(path));
  const json seenBefore = readByMutagen(path);
  ASSERT_EQ(before.size(), 12u);

  auto record = MP4Metadata::initWithFileURL(url);
  ASSERT_NE(record, nullptr);
  ASSERT_NE(record->comments(), nullptr);
  EXPECT_EQ(*record->comments(), "before");
  record->setAlbum(makeText("x"));
  ASSERT_TRUE(record->writeToURL(url));
  std::vector<Bytes> after = itemBoxes(readBytes(path));
  // The album is new to this file, so it is appended as the last item. With it taken off, the rest
  // must match in bytes and in order.
  ASSERT_EQ(after.size(), before.size() + 1);
  EXPECT_TRUE(hasCode(after.back(), "\251alb"));
  after.pop_back();
  EXPECT_EQ(after, before);
  json expected = seenBefore;
  expected["album"] = "x";
  EXPECT_EQ(readByMutagen(path), expected);
  // The explicit lengths keep the NUL inside the literals: 6 + 1 + 5 = 12 here. The record read
  // the same comment as "before", so the bytes after the NUL survive although the record never
  // showed them.
  EXPECT_EQ(seenBefore["comments"], std::string("before\0after", 12));
  EXPECT_EQ(seenBefore["contentRating"], std::string("mpaa|R|400|\0", 12));
  EXPECT_EQ(seenBefore["movieInfoKeys"], json({"asset-info", "cast", "studio"}));

  record->setComments(makeText("changed"));
  ASSERT_TRUE(record->writeToURL(url));
  after = itemBoxes(readBytes(path));
  // The album is already in the file from the first write, so the count stays the same, and the
  // indexes of both lists still line up for the loop.
  ASSERT_EQ(after.size(), before.size() + 1);
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (hasCode(before[i], "\251cmt")) {
      EXPECT_TRUE(hasCode(after[i], "\251cmt")) << "replaced where it stood";
    } else {
      EXPECT_EQ(after[i], before[i]) << i;
    }
  }
  expected["comments"] = "changed";
  EXPECT_EQ(readByMutagen(path), expected);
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
    // Without this check a key missing on both sides would pass, since indexing a missing key
    // gives null and null equals null.
    ASSERT_TRUE(before.contains(key)) << key;
    EXPECT_EQ(after[key], before[key]) << key;
  }
}

}  // namespace
}  // namespace quorvane
