// Saving many open edits, or many records, in one call: each entry its own outcome, a
// failing file as it was (or as another program left it), the others saved.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "container/sync_together.h"
#include "file/scratch_file.h"
#include "quorvane/edit.h"
#include "quorvane/metadata.h"

namespace quorvane {
namespace {

using namespace quorvane::testing;
namespace fs = std::filesystem;

std::string titleOf(const fs::path& path) {
  auto file = TagFile::open(path.string(), OpenMode::Read);
  if (!file) return "(unreadable)";
  return file.value->text("name").value_or("");
}

// `n` copies of audio.m4a in `dir`, each with its record titled "Record i" to write back.
void titledRecords(ScratchDir& dir, size_t n, std::vector<fs::path>& paths,
                   std::vector<RecordWrite>& writes) {
  for (size_t i = 0; i < n; ++i) {
    paths.push_back(dir.copy("audio.m4a", std::to_string(i) + ".m4a"));
    auto record = MP4Metadata::initWithFileURL(FileURL::fromPath(paths.back().string()));
    ASSERT_TRUE(record);
    record->setName(makeText("Record " + std::to_string(i)));
    writes.push_back({record, FileURL::fromPath(paths.back().string())});
  }
}

// Writes beyond `limit` bytes fail with EFBIG (SIGXFSZ ignored) while it lives.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t limit) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    signal_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lower = saved_;
    lower.rlim_cur = limit;
    EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &lower), 0);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, signal_);
  }

 private:
  rlimit saved_{};
  void (*signal_)(int) = nullptr;
};

// free-slot.mp4 holds 8 KiB of padding after its moov: a short title goes into it, a
// title longer than the padding has to be appended, past the file's end.
TEST(BatchSave, OneFailingEditLeavesItsFileAsItWasAndTheOthersSaved) {
  ScratchDir dir;
  std::vector<fs::path> paths;
  for (int i = 0; i < 5; ++i)
    paths.push_back(dir.copy("free-slot.mp4", std::to_string(i) + ".mp4"));
  const Bytes original = readBytes(paths[0]);
  const uint64_t size = fs::file_size(paths[0]);

  std::vector<TagFile> files;
  for (const fs::path& p : paths) {
    auto file = TagFile::open(p.string(), OpenMode::Edit);
    ASSERT_TRUE(file) << p;
    files.push_back(std::move(*file.value));
  }
  for (size_t i = 0; i < files.size(); ++i) {
    ASSERT_TRUE(files[i].setText("name", "Batch " + std::to_string(i)));
  }
  // 1: its commit must append, and the file cannot grow.
  ASSERT_TRUE(files[1].setText("comments", std::string(9000, 'c')));
  // 3: another program rewrites a byte of its moov (the mvhd) after it was opened.
  {
    std::fstream meddle(paths[3], std::ios::in | std::ios::out | std::ios::binary);
    meddle.seekp(28 + 40);
    meddle.put('\x7f');
  }
  const Bytes theirs = readBytes(paths[3]);
  ASSERT_NE(theirs, original);
  auto reader = TagFile::open(paths[0].string(), OpenMode::Read);
  ASSERT_TRUE(reader);
  auto closed = TagFile::open(paths[4].string(), OpenMode::Read);
  ASSERT_TRUE(closed);
  closed.value->close();

  std::vector<TagFile*> batch = {&files[0], &files[1],      &files[2], &files[3],
                                 &files[4], &*reader.value, nullptr,   &*closed.value};
  std::vector<Status> out;
  {
    const FileSizeLimit limit(size);
    out = TagFile::saveAll(batch);
  }
  ASSERT_EQ(out.size(), batch.size());
  const MP4Reason expected[] = {MP4_REASON_NONE,
                                MP4_REASON_NO_SPACE,
                                MP4_REASON_NONE,
                                MP4_REASON_CHANGED,
                                MP4_REASON_NONE,
                                MP4_REASON_NONE,
                                MP4_REASON_INVALID_ARGUMENT,
                                MP4_REASON_INVALID_ARGUMENT};
  for (size_t i = 0; i < out.size(); ++i) {
    EXPECT_EQ(out[i].reason, expected[i]) << i << ": " << MP4ReasonText(out[i].reason);
  }
  EXPECT_EQ(MP4GetLastReason(), MP4_REASON_NO_SPACE);  // the first failure's
  for (const TagFile& f : files) EXPECT_FALSE(f.isOpen());
  EXPECT_FALSE(reader.value->isOpen());

  EXPECT_EQ(titleOf(paths[0]), "Batch 0");
  EXPECT_EQ(readBytes(paths[1]), original);
  EXPECT_EQ(titleOf(paths[2]), "Batch 2");
  EXPECT_EQ(readBytes(paths[3]), theirs);
  EXPECT_EQ(titleOf(paths[4]), "Batch 4");
  for (const size_t i : {0, 2, 4}) EXPECT_EQ(fs::file_size(paths[i]), size) << i;
  // The locks went with the handles: the failed file can be saved now.
  auto again = TagFile::open(paths[1].string(), OpenMode::Edit);
  ASSERT_TRUE(again);
  ASSERT_TRUE(again.value->setText("name", "Later"));
  EXPECT_TRUE(again.value->save());
  EXPECT_EQ(titleOf(paths[1]), "Later");
}

// More records than are open at once (a few hundred at a time), with a missing file,
// an absent record and a file named twice among them.
TEST(BatchSave, RecordsWrittenTogetherEachWithItsReason) {
  ScratchDir dir;
  const size_t n = 300;
  std::vector<RecordWrite> writes;
  std::vector<fs::path> paths;
  ASSERT_NO_FATAL_FAILURE(titledRecords(dir, n, paths, writes));
  const Bytes original = readBytes(paths[0]);
  writes[7].url = FileURL::fromPath((dir.path() / "missing.m4a").string());
  writes[260].record = nullptr;
  writes[9].url = writes[8].url;  // held by the write before it

  const std::vector<MP4Reason> out = writeRecords(writes);
  EXPECT_EQ(MP4GetLastReason(), MP4_REASON_NOT_FOUND);  // the first failure's
  ASSERT_EQ(out.size(), n);
  for (size_t i = 0; i < n; ++i) {
    const MP4Reason want = i == 7     ? MP4_REASON_NOT_FOUND
                           : i == 9   ? MP4_REASON_BUSY
                           : i == 260 ? MP4_REASON_INVALID_ARGUMENT
                                      : MP4_REASON_NONE;
    EXPECT_EQ(out[i], want) << i;
    if (i == 7) continue;
    if (want == MP4_REASON_NONE) {
      EXPECT_EQ(titleOf(paths[i]), "Record " + std::to_string(i)) << i;
    } else {
      EXPECT_EQ(readBytes(paths[i]), original) << i;
    }
  }
  EXPECT_FALSE(fs::exists(dir.path() / "missing.m4a"));
  EXPECT_TRUE(writeRecords({}).empty());
}

// Batches at the edges: one file; the same file named twice (its second entry refused,
// the file saved once); files on two file systems.
TEST(BatchSave, BatchesAtTheEdges) {
  ScratchDir dir;
  struct Row {
    const char* what;
    std::vector<size_t> entries;  // indices of the files opened, in batch order
    std::vector<MP4Reason> expected;
  };
  const Row rows[] = {
      {"one file", {0}, {MP4_REASON_NONE}},
      {"a file twice", {0, 1, 0}, {MP4_REASON_NONE, MP4_REASON_NONE, MP4_REASON_INVALID_ARGUMENT}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::vector<fs::path> paths;
    std::vector<TagFile> files;
    for (size_t i = 0; i < 2; ++i) {
      paths.push_back(dir.copy("audio.m4a", std::string(row.what) + std::to_string(i) + ".m4a"));
      auto file = TagFile::open(paths.back().string(), OpenMode::Edit);
      ASSERT_TRUE(file);
      ASSERT_TRUE(file.value->setText("name", "Edge " + std::to_string(i)));
      files.push_back(std::move(*file.value));
    }
    std::vector<TagFile*> batch;
    for (size_t i : row.entries) batch.push_back(&files[i]);
    const std::vector<Status> out = TagFile::saveAll(batch);
    ASSERT_EQ(out.size(), row.expected.size());
    for (size_t k = 0; k < out.size(); ++k) EXPECT_EQ(out[k].reason, row.expected[k]) << k;
    for (size_t i : row.entries) {
      EXPECT_EQ(titleOf(paths[i]), "Edge " + std::to_string(i));
      EXPECT_FALSE(files[i].isOpen());
    }
  }

  // /dev/shm is a file system of its own where it is there.
  struct stat here {
  }, shm{};
  if (::stat(dir.path().c_str(), &here) != 0 || ::stat("/dev/shm", &shm) != 0 ||
      here.st_dev == shm.st_dev || ::access("/dev/shm", W_OK) != 0) {
    GTEST_SKIP() << "no second file system to write to";
  }
  std::string pattern = "/dev/shm/quorvane-XXXXXX";
  ASSERT_TRUE(::mkdtemp(pattern.data()));
  const fs::path other = pattern;
  std::vector<fs::path> paths;
  std::vector<TagFile> files;
  for (size_t i = 0; i < 8; ++i) {
    paths.push_back((i % 2 ? other : dir.path()) / ("fs" + std::to_string(i) + ".m4a"));
    fs::copy_file(fixture("audio.m4a"), paths.back());
    auto file = TagFile::open(paths.back().string(), OpenMode::Edit);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file.value->setText("name", "Two file systems " + std::to_string(i)));
    files.push_back(std::move(*file.value));
  }
  std::vector<TagFile*> batch;
  for (TagFile& f : files) batch.push_back(&f);
  for (const Status& s : TagFile::saveAll(batch)) EXPECT_TRUE(s.ok()) << MP4ReasonText(s.reason);
  for (size_t i = 0; i < paths.size(); ++i) {
    EXPECT_EQ(titleOf(paths[i]), "Two file systems " + std::to_string(i));
  }
  fs::remove_all(other);
}

// The process may hold 256 descriptors: more records than that are written in batches
// that fit, every one saved; edit handles are opened until none can be, the one that
// cannot failing with its reason, and those open are saved together on a thread whose
// ring cannot be set up for want of a descriptor (their barriers then go on threads).
TEST(BatchSave, ManyFilesWithFewDescriptors) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // A sanitizer checks memory (a thread's start) through a pipe of its own, which it
  // cannot have while every descriptor is taken.
  GTEST_SKIP() << "sanitizers need descriptors of their own";
#endif
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  ScratchDir dir;
  const size_t n = 1500;
  std::vector<fs::path> paths;
  std::vector<RecordWrite> writes;
  ASSERT_NO_FATAL_FAILURE(titledRecords(dir, n, paths, writes));
  bool ringUsable = false;
  std::thread([&] {
    ringUsable = quorvane::container::SyncRing::ofThisThread() != nullptr;
  }).join();
  struct Restore {
    rlimit limit;
    ~Restore() { setrlimit(RLIMIT_NOFILE, &limit); }
  } restore{saved};
  rlimit few = saved;
  few.rlim_cur = 256;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &few), 0);

  const std::vector<MP4Reason> out = writeRecords(writes);
  ASSERT_EQ(out.size(), n);
  for (size_t i = 0; i < n; ++i) {
    EXPECT_EQ(out[i], MP4_REASON_NONE) << i << ": " << MP4ReasonText(out[i]);
    EXPECT_EQ(titleOf(paths[i]), "Record " + std::to_string(i)) << i;
  }

  std::thread([&] {
    std::vector<TagFile> files;
    size_t refused = n;
    for (size_t i = 0; i < n; ++i) {
      auto file = TagFile::open(paths[i].string(), OpenMode::Edit);
      if (!file) {
        EXPECT_EQ(file.reason, MP4_REASON_TOO_MANY_OPEN_FILES) << MP4ReasonText(file.reason);
        refused = i;
        break;
      }
      ASSERT_TRUE(file.value->setText("name", "Edit " + std::to_string(i)));
      files.push_back(std::move(*file.value));
    }
    ASSERT_LT(refused, n);
    ASSERT_GT(files.size(), 100u);
    std::vector<TagFile*> batch;
    for (TagFile& f : files) batch.push_back(&f);
    // Every descriptor is taken: the ring's too.
    std::vector<int> spare;
    for (int fd; (fd = ::dup(0)) >= 0;) spare.push_back(fd);
    const std::vector<Status> saved = TagFile::saveAll(batch);
    for (int fd : spare) ::close(fd);
    ASSERT_EQ(saved.size(), files.size());
    for (size_t i = 0; i < files.size(); ++i) {
      EXPECT_TRUE(saved[i].ok()) << i << ": " << MP4ReasonText(saved[i].reason);
      EXPECT_EQ(titleOf(paths[i]), "Edit " + std::to_string(i)) << i;
    }
    EXPECT_EQ(titleOf(paths[refused]), "Record " + std::to_string(refused));
    // With descriptors to spare again, the thread's ring is set up after all.
    if (ringUsable) {
      EXPECT_NE(quorvane::container::SyncRing::ofThisThread(), nullptr);
    }
  }).join();
}

}  // namespace
}  // namespace quorvane
