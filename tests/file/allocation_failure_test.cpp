// Memory running out at any allocation of a public entry point: the call either does
// all it was asked (a read gives every value the file holds) or fails with
// MP4_REASON_NO_MEMORY and leaves the file byte for byte as it was. Nothing reads as
// absent because memory ran out.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "container/reason.h"
#include "file/scratch_file.h"
#include "quorvane/edit.h"
#include "quorvane/items.h"
#include "quorvane/metadata.h"
#include "replaced_new.h"

namespace {

// Allocations of this thread, inside the library's calls, left before the one that
// fails; -1: none fails.
thread_local long allocationsLeft = -1;
thread_local int insideCalls = 0;

// Runs one call of the library: only its own allocations are counted (and failed),
// not the test's.
template <typename Call>
auto lib(Call&& call) {
  struct Inside {
    Inside() { ++insideCalls; }
    ~Inside() { --insideCalls; }
  } inside;
  return call();
}

}  // namespace

void onAllocation(std::size_t) {
  if (allocationsLeft < 0 || insideCalls == 0) return;
  if (allocationsLeft-- == 0) throw std::bad_alloc();
}

namespace quorvane::testing {
namespace {

const std::filesystem::path kSample =
    std::filesystem::path(QUORVANE_SOURCE_DIR) / "samples" / "sample.m4v";

std::optional<FileURL> urlOf(const std::filesystem::path& path) {
  return FileURL::fromPath(path.string());
}

// The file a call works on, its name in each form made before the call.
struct Target {
  std::string name;
  std::optional<FileURL> url;
  const char* c_str() const { return name.c_str(); }
};

struct EntryPoint {
  const char* name;
  // Runs the call on the file; true when it did all it was asked (a read: checked).
  std::function<bool(const Target&)> call;
  // A write's: whether the file holds what it wrote.
  std::function<bool(const Target&)> written = nullptr;
};

// Whether two records hold the same values. Images compare by identity, so a cover
// counts by its presence (the covers' bytes are checked through the edit API).
bool sameValues(const std::shared_ptr<MP4Metadata>& a, const std::shared_ptr<MP4Metadata>& b) {
  if (!a || !b || (a->artwork() == nullptr) != (b->artwork() == nullptr)) return false;
  const ImageRef artA = a->artwork();
  const ImageRef artB = b->artwork();
  a->setArtwork(nullptr);
  b->setArtwork(nullptr);
  const bool same = a->isEqualToMetadata(b);
  a->setArtwork(artA);
  b->setArtwork(artB);
  return same;
}

// What the reads must give: read once with memory to spare.
struct Expected {
  std::shared_ptr<MP4Metadata> record;
  ItemDictionary movieInfo;
  ItemDictionary contentRating;
  std::vector<Cover> covers;
  std::vector<FileItem> items;
};

const std::vector<std::string> artists = {"A", "B"};
const std::vector<std::string> moods = {"y"};

std::vector<EntryPoint> entryPoints(const Expected& e) {
  return {
      {"MP4Metadata::initWithFileURL",
       [&](const Target& path) {
         auto record = lib([&] { return MP4Metadata::initWithFileURL(path.url); });
         return sameValues(record, e.record);
       }},
      {"MP4Metadata::initWithTagFile",
       [&](const Target& path) {
         auto file = lib([&] { return TagFile::open(path.name, OpenMode::Read); });
         if (!file) return false;
         auto record = lib([&] { return MP4Metadata::initWithTagFile(*file.value); });
         return sameValues(record, e.record);
       }},
      {"MP4ItmfReadItunMOVI and MP4ItmfReadItunEXTC",
       [&](const Target& path) {
         MP4FileHandle h = lib([&] { return MP4Read(path.c_str()); });
         if (!h) return false;
         container::setReason(MP4_REASON_NONE);
         const ItemDictionary movie = lib([&] { return MP4ItmfReadItunMOVI(h); });
         const ItemDictionary rating = lib([&] { return MP4ItmfReadItunEXTC(h); });
         // An empty dictionary is a failure only with its reason.
         const bool ok = MP4GetLastReason() == MP4_REASON_NONE;
         EXPECT_TRUE(!ok || (movie == e.movieInfo && rating == e.contentRating));
         MP4Close(h, 0);
         return ok;
       }},
      {"TagFile::open, items, covers",
       [&](const Target& path) {
         auto file = lib([&] { return TagFile::open(path.name, OpenMode::Read); });
         if (!file) return false;
         container::setReason(MP4_REASON_NONE);
         const auto items = lib([&] { return file.value->items(); });
         const auto covers = lib([&] { return file.value->covers(); });
         const bool ok = MP4GetLastReason() == MP4_REASON_NONE;
         EXPECT_TRUE(!ok || (items == e.items && covers == e.covers));
         return ok;
       }},
      {"MP4Metadata::writeToURL",
       [&](const Target& path) {
         auto record = MP4Metadata::init();
         if (!record || !lib([&] { return record->copyFromFileAtURL(path.url); })) return false;
         record->setName(makeText("New name"));
         record->setStudio(makeText("New studio"));
         return lib([&] { return record->writeToURL(path.url); });
       },
       [&](const Target& path) {
         auto back = MP4Metadata::initWithFileURL(path.url);
         return back && back->name() && *back->name() == "New name" && back->studio() &&
                *back->studio() == "New studio" && back->cast() &&
                *back->cast() == *e.record->cast();
       }},
      {"MP4Metadata::writeToTagFile and TagFile::save",
       [&](const Target& path) {
         auto record = lib([&] { return MP4Metadata::initWithFileURL(path.url); });
         if (!record) return false;
         record->setCast(makeNameList({"Someone Else"}));
         auto file = lib([&] { return TagFile::open(path.name, OpenMode::Edit); });
         return file && lib([&] { return record->writeToTagFile(*file.value); }) &&
                lib([&] { return file.value->save(); }).ok();
       },
       [&](const Target& path) {
         auto back = MP4Metadata::initWithFileURL(path.url);
         return back && back->cast() && *back->cast() == std::vector<std::string>{"Someone Else"} &&
                back->studio() && *back->studio() == *e.record->studio();
       }},
      {"TagFile::setTexts, setInteger, addCover, setFreeformTexts and save",
       [&](const Target& path) {
         auto file = lib([&] { return TagFile::open(path.name, OpenMode::Edit); });
         if (!file) return false;
         TagFile& f = *file.value;
         if (!lib([&] { return f.setTexts("artist", artists); }) ||
             !lib([&] { return f.setInteger("tvSeason", 4294967295u); }) ||
             !lib([&] { return f.addCover(e.covers.at(0)); }) ||
             !lib([&] { return f.setFreeformTexts("com.example", "x", moods); })) {
           return false;
         }
         return lib([&] { return f.save(); }).ok();
       },
       [&](const Target& path) {
         auto back = TagFile::open(path.name, OpenMode::Read);
         return back && back.value->covers().size() == e.covers.size() + 1 &&
                back.value->integer("tvSeason") == 4294967295u &&
                back.value->texts("artist") == artists;
       }},
      {"MP4Modify, MP4ItmfWriteItunMOVI and MP4Close",
       [&](const Target& path) {
         MP4FileHandle h = lib([&] { return MP4Modify(path.c_str(), 0); });
         if (!h) return false;
         ItemDictionary credits = e.movieInfo;
         credits[MP4ItmfStudioKey] = std::string("Other");
         if (!lib([&] { return MP4ItmfWriteItunMOVI(h, &credits); })) {
           MP4Close(h, MP4_CLOSE_DISCARD);
           return false;
         }
         return lib([&] { return MP4Close(h, 0); });
       },
       [&](const Target& path) {
         MP4FileHandle h = MP4Read(path.c_str());
         if (!h) return false;
         const ItemDictionary movie = MP4ItmfReadItunMOVI(h);
         MP4Close(h, 0);
         ItemDictionary credits = e.movieInfo;
         credits[MP4ItmfStudioKey] = std::string("Other");
         return movie == credits;
       }},
  };
}

TEST(AllocationFailure, EveryEntryPointFailsWithItsReasonOrDoesItAll) {
  Expected e;
  e.record = MP4Metadata::initWithFileURL(urlOf(kSample));
  ASSERT_NE(e.record, nullptr);
  ASSERT_NE(e.record->studio(), nullptr);
  ASSERT_NE(e.record->contentRating(), nullptr);
  {
    MP4FileHandle h = MP4Read(kSample.c_str());
    ASSERT_NE(h, nullptr);
    e.movieInfo = MP4ItmfReadItunMOVI(h);
    e.contentRating = MP4ItmfReadItunEXTC(h);
    MP4Close(h, 0);
    auto file = TagFile::open(kSample.string(), OpenMode::Read);
    ASSERT_TRUE(file);
    e.covers = file.value->covers();
    e.items = file.value->items();
  }
  ASSERT_FALSE(e.covers.empty());
  const Bytes original = readBytes(kSample);
  ScratchDir dir;
  const auto path = dir.path() / "f.m4v";
  for (const EntryPoint& entry : entryPoints(e)) {
    SCOPED_TRACE(entry.name);
    long failures = 0;
    for (long n = 0;; ++n) {
      ASSERT_LT(n, 100000) << "no run without a failure";
      std::filesystem::copy_file(kSample, path, std::filesystem::copy_options::overwrite_existing);
      container::setReason(MP4_REASON_NONE);
      const Target target{path.string(), urlOf(path)};
      allocationsLeft = n;
      const bool done = entry.call(target);
      const bool failed = allocationsLeft < 0;
      allocationsLeft = -1;
      if (!failed) {  // fewer than n + 1 allocations: nothing failed
        EXPECT_TRUE(done);
        if (entry.written) {
          EXPECT_TRUE(entry.written(target));
        }
        break;
      }
      const MP4Reason reason = MP4GetLastReason();
      // The allocation that failed was not needed; or, past the commit point, the new
      // metadata is in the file but its barrier was not reached.
      if (done || (reason == MP4_REASON_NOT_DURABLE && entry.written)) {
        if (entry.written) {
          ASSERT_TRUE(entry.written(target)) << "allocation " << n;
        }
        continue;
      }
      ++failures;
      ASSERT_EQ(reason, MP4_REASON_NO_MEMORY) << "allocation " << n;
      ASSERT_EQ(readBytes(path), original) << "allocation " << n;
      // Nothing of the call is left holding the file (its descriptor, its lock).
      MP4FileHandle again = MP4Modify(path.c_str(), 0);
      ASSERT_NE(again, nullptr) << "allocation " << n << ": reason " << MP4GetLastReason();
      MP4Close(again, MP4_CLOSE_DISCARD);
    }
    EXPECT_GT(failures, 0);
  }
}

}  // namespace
}  // namespace quorvane::testing
