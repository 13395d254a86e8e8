// Reading and writing whole records from and to files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "container/reason.h"
#include "file/file_handle.h"
#include "file/scratch_file.h"
#include "items/freeform_file.h"
#include "quorvane/metadata.h"
#include "quorvane/tags.h"
#include "record_values.h"

namespace quorvane {
namespace {

using namespace quorvane::testing;

std::optional<FileURL> urlOf(const std::filesystem::path& path) {
  return FileURL::fromPath(path.string());
}

// Absent means the empty alternative of the variant, not an empty text or a zero. EXPECT lets the
// loop go on, so one run names every field that is still set.
void expectAllAbsent(const MP4Metadata& record) {
  for (const MetadataField& field : metadataFields()) {
    EXPECT_TRUE(std::holds_alternative<std::monostate>(field.get(record))) << field.name;
  }
}

// The payload of the first top-level box of that type.
Bytes topLevelBox(const Bytes& file, const char* type) {
  // Steps from box to box by their sizes. Each box starts with a 32-bit big-endian size and a
  // four-byte type, so fewer than 8 remaining bytes cannot hold another box.
  std::size_t at = 0;
  while (at + 8 <= file.size()) {
    std::uint64_t size =
        (std::uint64_t{file[at]} << 24) | (file[at + 1] << 16) | (file[at + 2] << 8) | file[at + 3];
    std::size_t header = 8;
    // Size 1 announces a 64-bit size in bytes 8 to 15, which makes the header 16 bytes long. Size
    // 0, handled below, means that the box runs to the end of the file.
    if (size == 1 && at + 16 <= file.size()) {
      size = 0;
      for (int i = 0; i < 8; ++i) size = (size << 8) | file[at + 8 + i];
      header = 16;
    } else if (size == 0) {
      size = file.size() - at;
    }
    // A size smaller than its own header is malformed; stepping on by it could land inside the
    // header.
    if (size < header || at + size > file.size()) break;
    // The header is left out of the result, so two payloads compare equal even if the box has
    // moved or its size is written in the other form.
    if (std::memcmp(&file[at + 4], type, 4) == 0) {
      return Bytes(file.begin() + at + header, file.begin() + at + size);
    }
    at += size;
  }
  ADD_FAILURE() << "no top-level " << type;
  return {};
}

// ---- round trips ------------------------------------------------------------

class Layout : public ::testing::TestWithParam<const char*> {};

// The media payload is taken before the write and compared after it, because a change in the size
// of the metadata may move the media but must not alter it. The snapshot serves a second check:
// writing must leave the record in memory as it was.
TEST_P(Layout, FortyDistinctiveFieldsReadBackEqual) {
  ScratchDir dir;
  std::filesystem::path path = dir.copy(GetParam());
  const Bytes mediaBefore = topLevelBox(readBytes(path), "mdat");
  auto record = distinctiveRecord();
  auto snapshot = record->metadataCopy();

  ASSERT_TRUE(record->writeToURL(urlOf(path)));
  EXPECT_TRUE(record->isEqualToMetadata(snapshot)) << "writing changed the record";

  auto back = MP4Metadata::initWithFileURL(urlOf(path));
  ASSERT_NE(back, nullptr);
  // The covers are compared separately first. The record's own image then replaces the one read
  // back, since two separately decoded images would make the whole-record comparison fail even
  // with the same pixels.
  expectSameArtwork(back->artwork(), record->artwork());
  back->setArtwork(record->artwork());  // images are equal only to themselves
  EXPECT_TRUE(back->isEqualToMetadata(record));
  // Repeats the comparison field by field, so that a failure names the field instead of just
  // saying that the records differ.
  for (const MetadataField& field : metadataFields()) {
    EXPECT_TRUE(sameValue(field.get(*back), field.get(*record))) << field.name;
  }
  EXPECT_EQ(topLevelBox(readBytes(path), "mdat"), mediaBefore) << "media bytes changed";

  // A second write of the same record leaves the file as it is.
  const Bytes once = readBytes(path);
  ASSERT_TRUE(record->writeToURL(urlOf(path)));
  EXPECT_EQ(readBytes(path), once);
}

INSTANTIATE_TEST_SUITE_P(Files, Layout,
                         ::testing::Values("faststart.mp4", "moov-last.mp4", "audio.m4a",
                                           "quicktime.mov", "co64.mp4", "free-slot.mp4",
                                           "largesize.mp4", "size0.mp4", "no-metadata.mp4"),
                         [](const auto& info) {
                           // Test names may not contain dots or hyphens, so "moov-last.mp4"
                           // becomes "moov_last_mp4". Two files whose names differ just in such
                           // characters would collide.
                           std::string name = info.param;
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

// A record read and written back unchanged changes nothing, the PNG cover
// included (its bytes are reused), so the file stays byte-identical. (A file
// without a media type is not: an absent media type is written as 9.)
TEST(RecordFile, AnUnchangedRecordWrittenBackLeavesTheFileAsItWas) {
  ScratchDir dir;
  for (const char* name : {"many-tags-ap.m4a", "many-tags-mutagen.m4a"}) {
    SCOPED_TRACE(name);
    std::filesystem::path path = dir.copy(name);
    // Taken before the record is read, so the comparison covers reading and writing together.
    const Bytes before = readBytes(path);
    auto record = MP4Metadata::initWithFileURL(urlOf(path));
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(record->writeToURL(urlOf(path)));
    EXPECT_EQ(readBytes(path), before);
  }
}

TEST(RecordFile, CoverEntriesSurviveAnUnchangedRecordWrittenBack) {
  // Copies bytes and type of each entry out of the tags before they are freed, so the lists can be
  // compared after the file has been closed and written again.
  auto covers = [](const std::filesystem::path& path) {
    std::vector<std::pair<Bytes, MP4TagArtworkType>> entries;
    read(path, [&](MP4FileHandle handle) {
      const MP4Tags* tags = MP4TagsAlloc();
      MP4TagsFetch(tags, handle);
      for (std::uint32_t i = 0; i < tags->artworkCount; ++i) {
        const auto* data = static_cast<const std::uint8_t*>(tags->artwork[i].data);
        entries.emplace_back(Bytes(data, data + tags->artwork[i].size), tags->artwork[i].type);
      }
      MP4TagsFree(tags);
    });
    return entries;
  };
  ScratchDir dir;
  std::filesystem::path path = dir.copy("covers.m4a");  // PNG, JPEG, BMP
  const auto before = covers(path);
  // More than one entry is needed here: the record has a single artwork field, so the entries
  // after the first show whether a save keeps what that field does not hold.
  ASSERT_EQ(before.size(), 3u);
  ASSERT_TRUE(MP4Metadata::initWithFileURL(urlOf(path))->writeToURL(urlOf(path)));
  EXPECT_EQ(covers(path), before);
}

TEST(RecordFile, FragmentedFileWithoutAFittingSlotIsRefusedAndUntouched) {
  ScratchDir dir;
  std::filesystem::path path = dir.copy("fragmented.mp4");
  const Bytes before = readBytes(path);
  EXPECT_FALSE(distinctiveRecord()->writeToURL(urlOf(path)));
  EXPECT_EQ(readBytes(path), before);
}

TEST(RecordFile, WritingKeepsWhatTheRecordDoesNotModel) {
  ScratchDir dir;
  std::filesystem::path path = dir.copy("many-tags-mutagen.m4a");
  // Holds values, not the pointers of the tags structure, because it outlives the MP4TagsFree in
  // the lambda below. The optionals keep an absent tag apart from one that is zero or empty, so a
  // tag that appears or vanishes during the write shows up as a difference.
  struct Unmodelled {
    std::optional<MP4TagTrack> track;
    std::optional<MP4TagDisk> disk;
    std::optional<std::uint16_t> tempo;
    std::optional<std::uint8_t> compilation, gapless, accountType;
    std::optional<std::uint32_t> country;
    std::vector<std::optional<std::string>> texts;
  };
  auto unmodelled = [](const std::filesystem::path& file) {
    Unmodelled u;
    read(file, [&](MP4FileHandle handle) {
      const MP4Tags* tags = MP4TagsAlloc();
      EXPECT_TRUE(MP4TagsFetch(tags, handle));
      // A null pointer in the tags structure stands for a tag that the file does not have; the
      // optional then stays empty.
      if (tags->track) u.track = *tags->track;
      if (tags->disk) u.disk = *tags->disk;
      if (tags->tempo) u.tempo = *tags->tempo;
      if (tags->compilation) u.compilation = *tags->compilation;
      if (tags->gapless) u.gapless = *tags->gapless;
      if (tags->iTunesAccountType) u.accountType = *tags->iTunesAccountType;
      if (tags->iTunesCountry) u.country = *tags->iTunesCountry;
      // The order of this list fixes the indexes in `texts`. The sort name must stay first, as the
      // check of texts[0] below relies on it.
      for (const char* text :
           {tags->sortName, tags->sortArtist, tags->sortAlbumArtist, tags->sortAlbum,
            tags->sortComposer, tags->sortTVShow, tags->iTunesAccount, tags->xid}) {
        u.texts.push_back(text ? std::optional<std::string>(text) : std::nullopt);
      }
      MP4TagsFree(tags);
    });
    return u;
  };
  const Unmodelled before = unmodelled(path);
  // Makes sure that the fixture has these tags at all; otherwise the comparisons after the write
  // could pass with both sides empty.
  ASSERT_TRUE(before.track && before.disk && before.tempo);
  const Bytes mediaBefore = topLevelBox(readBytes(path), "mdat");

  ASSERT_TRUE(distinctiveRecord()->writeToURL(urlOf(path)));
  const Unmodelled after = unmodelled(path);
  // The track is checked against literal numbers, 3 of 12, and not just against the earlier
  // reading, so a reader that went wrong in the same way both times would be noticed.
  EXPECT_EQ(after.track->index, 3);
  EXPECT_EQ(after.track->total, 12);
  EXPECT_EQ(after.disk->index, before.disk->index);
  EXPECT_EQ(after.disk->total, before.disk->total);
  EXPECT_EQ(after.tempo, before.tempo);
  EXPECT_EQ(after.compilation, before.compilation);
  EXPECT_EQ(after.gapless, before.gapless);
  EXPECT_EQ(after.accountType, before.accountType);
  EXPECT_EQ(after.country, before.country);
  EXPECT_EQ(after.texts, before.texts);
  EXPECT_EQ(*after.texts[0], "Sort Name");
  EXPECT_EQ(topLevelBox(readBytes(path), "mdat"), mediaBefore);

  // ...and other freeform items keep their bytes.
  std::filesystem::path freeform = dir.copy("freeform.m4a");
  // Read before the write, as the reference for the first value of each item afterwards. The three
  // items differ in mean or name from each other, and one lies outside the iTunes namespace.
  auto custom = itemsOf(freeform, "com.example", "custom");
  auto smpb = iTunesItems(freeform, "iTunSMPB");
  auto norm = iTunesItems(freeform, "iTunNORM");
  ASSERT_TRUE(distinctiveRecord()->writeToURL(urlOf(freeform)));
  EXPECT_EQ(itemsOf(freeform, "com.example", "custom")[0][0].value, custom.at(0).at(0).value);
  EXPECT_EQ(iTunesItems(freeform, "iTunSMPB")[0][0].value, smpb.at(0).at(0).value);
  EXPECT_EQ(iTunesItems(freeform, "iTunNORM")[0][0].value, norm.at(0).at(0).value);
}

TEST(RecordFile, AnEmptyRecordRemovesTheModelledTagsAndWritesMediaTypeNine) {
  ScratchDir dir;
  std::filesystem::path path = dir.copy("many-tags-ap.m4a");
  // An empty record is not a request to leave the file alone: each field absent from the record is
  // removed from the file. Media type is the exception and comes back as 9.
  ASSERT_TRUE(MP4Metadata::init()->writeToURL(urlOf(path)));
  auto back = MP4Metadata::initWithFileURL(urlOf(path));
  ASSERT_NE(back, nullptr);
  ASSERT_NE(back->mediaType(), nullptr);
  EXPECT_EQ(back->mediaType()->unsignedLongLongValue(), 9u);
  // Cleared once its value has been checked, so that the remaining fields can all be tested for
  // absence in one go.
  back->setMediaType(nullptr);
  expectAllAbsent(*back);
  read(path, [&](MP4FileHandle handle) {
    const MP4Tags* tags = MP4TagsAlloc();
    MP4TagsFetch(tags, handle);
    // Track and sort artist have no field in the record, so their absence from it must not remove
    // them. The ASSERT leaves just this lambda.
    ASSERT_NE(tags->track, nullptr);
    EXPECT_EQ(tags->track->index, 3);
    EXPECT_STREQ(tags->sortArtist, "Sort Artist");
    MP4TagsFree(tags);
  });
}

TEST(RecordFile, TagsThatCannotBeFetchedWriteNothing) {
  EXPECT_FALSE(distinctiveRecord()->writeTagsOfHandle(MP4_INVALID_FILE_HANDLE));
}

// ---- reading ----------------------------------------------------------------

TEST(RecordFile, AFileWithoutMetadataGivesFortyAbsentFields) {
  // Starts from a filled record: had it been empty, the check could not tell clearing the old
  // values from never touching them. A file without metadata is still a successful read.
  auto record = distinctiveRecord();
  EXPECT_TRUE(record->copyFromFileAtURL(urlOf(fixture("no-metadata.mp4"))));
  expectAllAbsent(*record);
}

TEST(RecordFile, RefillingFromAFileWithOnlyATitleLeavesOnlyTheTitle) {
  auto record = distinctiveRecord();
  EXPECT_TRUE(record->copyFromFileAtURL(urlOf(fixture("co64.mp4"))));
  ASSERT_NE(record->name(), nullptr);
  EXPECT_EQ(*record->name(), "Co64 Title");
  // The title is removed after its check, so that everything else, filled a moment ago, can be
  // tested for absence.
  record->setName(nullptr);
  expectAllAbsent(*record);
}

TEST(RecordFile, PathsOutsideAsciiReachTheFileAsUtf8) {
  ScratchDir dir;
  std::filesystem::path path = dir.copy("co64.mp4", "Ünïcødé 題名.mp4");
  auto record = MP4Metadata::initWithFileURL(urlOf(path));
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(*record->name(), "Co64 Title");
  record->setName(makeText("renamed"));
  // The same file is now named by a percent-encoded URL: "Ü" is U+00DC, in UTF-8 the bytes C3 9C,
  // hence %C3%9C, and the space is %20. The last line reads through the plain path, so it sees the
  // new name only if both spellings reach one file.
  EXPECT_TRUE(record->writeToURL(FileURL::fromString(
      "file://" + dir.path().string() + "/%C3%9Cn%C3%AFc%C3%B8d%C3%A9%20%E9%A1%8C%E5%90%8D.mp4")));
  EXPECT_EQ(*MP4Metadata::initWithFileURL(urlOf(path))->name(), "renamed");
}

// Expected values keyed by field name. The test walks the fields of the record and looks each one
// up here, so a key that matches no field name is never checked, and a field in neither map must
// be absent, except for the artwork.
struct PeerFile {
  const char* file;
  std::map<std::string, std::string> texts;
  std::map<std::string, std::uint64_t> numbers;
};

// Every field the peers wrote, with their values; all others absent.
const PeerFile kAtomicParsley = {
    "many-tags-ap.m4a",
    {{"name", "Title ü"},
     {"artist", "Artist"},
     {"albumArtist", "Album Artist"},
     {"album", "Album"},
     {"grouping", "Grouping"},
     {"composer", "Composer"},
     {"comments", "Comment"},
     {"releaseDate", "2021-05-06T07:08:09Z"},
     {"tvShow", "TV Show"},
     {"tvNetwork", "TV Network"},
     {"tvEpisodeID", "S01E03"},
     {"shortDesc", "Description"},
     {"longDesc", "Long description"},
     {"lyrics", "Lyrics"},
     {"copyright", "Copyright"},
     {"encodingTool", "Encoding Tool"},
     {"encodedBy", "Encoded By"},
     {"purchaseDate", "2020-02-03T04:05:06Z"},
     {"keywords", "Keywords"},
     {"category", "Category"}},
    {{"genreType", 9},
     {"tvSeason", 1},
     {"tvEpisode", 3},
     {"podcast", 1},
     {"hdVideo", 1},
     {"mediaType", 10},
     {"rating", 4},
     {"contentID", 123456789},
     {"genreID", 4401}},
};
// Differs from the table above in form as well as in values: the genre is a text and there is no
// genre type, the purchase date has a space and no "Z" and must come back just so, and the
// playlist ID is larger than 32 bits can hold.
const PeerFile kMutagen = {
    "many-tags-mutagen.m4a",
    {{"name", "Title ü"},
     {"artist", "Artist"},
     {"albumArtist", "Album Artist"},
     {"album", "Album"},
     {"grouping", "Grouping"},
     {"composer", "Composer"},
     {"comments", "Comment"},
     {"genre", "Genre Text"},
     {"releaseDate", "2021-05-06T07:08:09Z"},
     {"tvShow", "TV Show"},
     {"tvNetwork", "TV Network"},
     {"tvEpisodeID", "S01E03"},
     {"shortDesc", "Description"},
     {"longDesc", "Long description"},
     {"lyrics", "Lyrics"},
     {"copyright", "Copyright"},
     {"encodingTool", "Encoding Tool"},
     {"encodedBy", "Encoded By"},
     {"purchaseDate", "2020-02-03 04:05:06"},
     {"keywords", "Keywords"},
     {"category", "Category"}},
    {{"tvSeason", 1},
     {"tvEpisode", 3},
     {"podcast", 1},
     {"hdVideo", 1},
     {"mediaType", 10},
     {"rating", 1},
     {"contentID", 123456789},
     {"artistID", 987654},
     {"playlistID", 1234567890123ull},
     {"genreID", 4401},
     {"composerID", 555}},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PeerFile. Without it a failing parameter would be printed as raw bytes.
void PrintTo(const PeerFile& peer, std::ostream* out) { *out << peer.file; }

class PeerWritten : public ::testing::TestWithParam<PeerFile> {};

TEST_P(PeerWritten, EveryFieldReadsBackWithThePeersValue) {
  const PeerFile& peer = GetParam();
  auto record = MP4Metadata::initWithFileURL(urlOf(fixture(peer.file)));
  ASSERT_NE(record, nullptr);
  for (const MetadataField& field : metadataFields()) {
    SCOPED_TRACE(field.name);
    FieldValue value = field.get(*record);
    // Texts are looked up first, then numbers, then the artwork by name. Whatever is left must be
    // absent, so a value that the reader invents fails as surely as one that it loses.
    if (auto text = peer.texts.find(field.name); text != peer.texts.end()) {
      ASSERT_TRUE(std::holds_alternative<Text>(value));
      EXPECT_EQ(*std::get<Text>(value), text->second);
    } else if (auto number = peer.numbers.find(field.name); number != peer.numbers.end()) {
      ASSERT_TRUE(std::holds_alternative<NumberRef>(value));
      EXPECT_EQ(std::get<NumberRef>(value)->unsignedLongLongValue(), number->second);
    } else if (std::string(field.name) == "artwork") {
      ASSERT_TRUE(std::holds_alternative<ImageRef>(value));
      // Both files are expected to carry the cover of cover.png. The pixels are compared, so the
      // way the cover is encoded in the file does not matter.
      Bytes png = readBytes(fixture("cover.png"));
      BitmapRepRef cover = decodeBitmap(png.data(), png.size());
      ASSERT_NE(cover, nullptr);
      EXPECT_TRUE(std::ranges::equal(std::get<ImageRef>(value)->representations().at(0)->rgba(),
                                     cover->rgba()));
    } else {
      EXPECT_TRUE(std::holds_alternative<std::monostate>(value));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Peers, PeerWritten, ::testing::Values(kAtomicParsley, kMutagen),
                         [](const auto& info) {
                           // "many-tags-ap.m4a" contains "-ap" and gets the first name; any other
                           // file gets the second. Names must be unique within the suite, so a
                           // third table needs a case of its own here.
                           return std::string(info.param.file).find("-ap") != std::string::npos
                                      ? std::string("AtomicParsley")
                                      : std::string("mutagen");
                         });

// ---- failures ---------------------------------------------------------------

TEST(RecordFile, WhatCannotBeOpenedFailsAndTouchesNothing) {
  ScratchDir dir;
  std::filesystem::path text = dir.copy("text.mp4");
  std::filesystem::create_directory(dir.path() / "folder.mp4");
  const Bytes textBefore = readBytes(text);
  // Five ways to fail: no URL, a URL that is not a file, a file that does not exist, a directory,
  // and a file that exists but is not an MP4.
  const std::vector<std::optional<FileURL>> urls = {
      std::nullopt,
      FileURL::fromString("https://example.com/movie.mp4"),
      urlOf(dir.path() / "missing.mp4"),
      urlOf(dir.path() / "folder.mp4"),
      urlOf(text),
  };
  for (const auto& url : urls) {
    SCOPED_TRACE(url && url->path() ? *url->path() : "(no path)");
    EXPECT_EQ(MP4Metadata::initWithFileURL(url), nullptr);
    // A new record for each URL, with a snapshot taken before the first failure. Both the failed
    // read and the failed write are compared with it, so a read that cleared the fields before
    // opening the file would be caught.
    auto record = distinctiveRecord();
    auto snapshot = record->metadataCopy();
    EXPECT_FALSE(record->copyFromFileAtURL(url));
    EXPECT_TRUE(record->isEqualToMetadata(snapshot)) << "a failed read changed the record";
    EXPECT_FALSE(record->writeToURL(url));
    EXPECT_TRUE(record->isEqualToMetadata(snapshot)) << "a failed write changed the record";
  }
  // A failed write must not create the file it could not find.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "missing.mp4"));
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "folder.mp4"));
  EXPECT_EQ(readBytes(text), textBefore);
}

// A writer that fails after the tags were stored drops them too: the file is
// byte-identical, so false is true to the file. Here the file is full to the
// item limit, with an old content-rating item, so the new one cannot be added
// once the tags have taken their places.
TEST(RecordFile, AWriteThatFailsHalfWayLeavesTheFileByteIdentical) {
  ScratchDir dir;
  std::filesystem::path path = dir.copy("co64.mp4");
  modify(path, [](MP4FileHandle handle) {
    addItem(handle, "iTunEXTC", {{MP4_ITMF_BT_UTF8, bytesOf("old rating")}});
    // Adds one-byte filler items until the library refuses one, so the test does not depend on the
    // number of the limit. The old rating goes in before them and so is certain to have its place.
    for (bool added = true; added;) {
      MP4ItmfItem* filler = MP4ItmfItemAlloc("xfil", 1);
      ASSERT_NE(filler, nullptr);
      MP4ItmfData& data = filler->dataList.elements[0];
      data.typeCode = MP4_ITMF_BT_UTF8;
      // Allocated with malloc because the item is released through the C interface, by
      // MP4ItmfItemFree below.
      data.value = static_cast<std::uint8_t*>(std::malloc(1));
      data.value[0] = 'f';
      data.valueSize = 1;
      added = MP4ItmfAddItem(handle, filler);
      // Freed in each round, whether the item was added or refused: adding does not take over the
      // caller's item.
      MP4ItmfItemFree(filler);
    }
  });
  // Taken after the filling, so it is the full file, not the fixture, that the failed write has to
  // leave as it was.
  const Bytes before = readBytes(path);

  auto record = MP4Metadata::init();
  record->setName(makeText("a new name"));
  record->setContentRating(makeText("us-tv|TV-14|500|"));
  EXPECT_FALSE(record->writeToURL(urlOf(path)));
  EXPECT_EQ(readBytes(path), before);
  // Reads the file once more as a record: the old rating must not have been removed to make room
  // for the one that failed.
  EXPECT_EQ(*MP4Metadata::initWithFileURL(urlOf(path))->contentRating(), "old rating");
}

// The reason a failed file operation leaves on the thread: its own where the
// record refused, the engine's where the engine did.
TEST(RecordFile, AFailedFileOperationLeavesItsReason) {
  FileURL movedFrom = FileURL::fromPath("/x.mp4");
  FileURL taken = std::move(movedFrom);
  // A URL can lack a usable path in different ways: there is no URL at all, it is relative, or its
  // contents have been moved away.
  const std::vector<std::optional<FileURL>> withoutPath = {
      std::nullopt, FileURL::fromString("file:relative/movie.mp4"),
      movedFrom,  // NOLINT(bugprone-use-after-move): a URL without a path
  };
  for (const auto& url : withoutPath) {
    // Puts a different reason in place before each call. Otherwise the one left by the call before
    // would satisfy the check even if this call set none.
    container::setReason(MP4_REASON_BUSY);
    EXPECT_EQ(MP4Metadata::initWithFileURL(url), nullptr);
    EXPECT_EQ(MP4GetLastReason(), MP4_REASON_INVALID_ARGUMENT);
    container::setReason(MP4_REASON_BUSY);
    EXPECT_FALSE(MP4Metadata::init()->copyFromFileAtURL(url));
    EXPECT_EQ(MP4GetLastReason(), MP4_REASON_INVALID_ARGUMENT);
    container::setReason(MP4_REASON_BUSY);
    EXPECT_FALSE(MP4Metadata::init()->writeToURL(url));
    EXPECT_EQ(MP4GetLastReason(), MP4_REASON_INVALID_ARGUMENT);
  }
  container::setReason(MP4_REASON_BUSY);
  EXPECT_FALSE(MP4Metadata::init()->writeTagsOfHandle(MP4_INVALID_FILE_HANDLE));
  EXPECT_EQ(MP4GetLastReason(), MP4_REASON_INVALID_ARGUMENT);

  // What the engine says about a file it cannot open is passed on as it is.
  ScratchDir dir;
  const std::filesystem::path missing = dir.path() / "missing.mp4";
  const std::filesystem::path text = dir.copy("text.mp4");
  // Asks the engine directly first and remembers its reason, so the test demands the same answer
  // from the record without fixing which reason it is.
  EXPECT_EQ(MP4Read(missing.c_str()), MP4_INVALID_FILE_HANDLE);
  const MP4Reason readReason = MP4GetLastReason();
  container::setReason(readReason);
  EXPECT_FALSE(MP4Metadata::init()->copyFromFileAtURL(urlOf(missing)));
  EXPECT_EQ(MP4GetLastReason(), readReason);
  EXPECT_EQ(MP4Modify(text.c_str(), 0), MP4_INVALID_FILE_HANDLE);
  // Writing opens the file for modification, so the reference here comes from MP4Modify, whose
  // reason may differ from that of MP4Read.
  const MP4Reason modifyReason = MP4GetLastReason();
  EXPECT_FALSE(MP4Metadata::init()->writeToURL(urlOf(text)));
  EXPECT_EQ(MP4GetLastReason(), modifyReason);
}

TEST(RecordFile, ReadOnlyFileIsReadAndNotWritten) {
  ScratchDir dir;
  std::filesystem::path path = dir.copy("co64.mp4");
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  const Bytes before = readBytes(path);
  auto record = MP4Metadata::initWithFileURL(urlOf(path));
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(*record->name(), "Co64 Title");
  // Root ignores permission bits; the immutable attribute stops it too.
  const std::string immutable = "chattr +i '" + path.string() + "' 2>/dev/null";
  // The && keeps chattr from being run for ordinary users, whom the file mode already stops. The
  // command can fail even for root, for example on a file system without this attribute, so its
  // result decides whether the test can go on.
  const bool locked = geteuid() == 0 && std::system(immutable.c_str()) == 0;
  if (geteuid() == 0 && !locked) {
    GTEST_SKIP() << "running as root and cannot make the file immutable here";
  }
  // EXPECT and not ASSERT from here on: an early return would leave the file immutable.
  EXPECT_FALSE(distinctiveRecord()->writeToURL(urlOf(path)));
  EXPECT_EQ(readBytes(path), before);
  // Not even root can delete a file while this attribute is set, so it has to come off before the
  // scratch directory is cleaned up.
  if (locked) std::system(("chattr -i '" + path.string() + "'").c_str());
}

}  // namespace
}  // namespace quorvane
