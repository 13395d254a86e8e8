// TagFile on every kind of medium: a path, a caller's bytes, a buffer it saves into and
// a host's Stream read and save every fixture (and the external corpus, when it is
// there) alike, and a Stream that fails or throws is a failure with its medium intact.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <stdexcept>

#include "edit/corpus_files.h"

namespace quorvane::testing {
namespace {

namespace fs = std::filesystem;

enum class Kind { Path, MemoryView, MemoryBuffer, Stream };
constexpr Kind kKinds[] = {Kind::Path, Kind::MemoryView, Kind::MemoryBuffer, Kind::Stream};
const char* kindName(Kind k) {
  switch (k) {
    case Kind::Path:
      return "path";
    case Kind::MemoryView:
      return "memory view";
    case Kind::MemoryBuffer:
      return "memory buffer";
    case Kind::Stream:
      return "stream";
  }
  return "?";
}

// A Stream over bytes it holds: reads come back at most 700 bytes at a time; call
// `failAt` (of any kind) fails, by returning failure or, with `throws`, by throwing.
struct BytesStream : Stream {
  explicit BytesStream(Bytes b) : bytes(std::move(b)) {}
  Bytes bytes;
  size_t failAt = SIZE_MAX;
  size_t calls = 0;
  bool throws = false;
  int locks = 0, unlocks = 0;

  bool hit() {
    if (calls++ != failAt) return false;
    if (throws) throw std::runtime_error("host failure");
    return true;
  }
  std::optional<uint64_t> size() override {
    if (hit()) return std::nullopt;
    return bytes.size();
  }
  std::optional<size_t> read(uint64_t offset, void* buffer, size_t n) override {
    if (hit()) return std::nullopt;
    if (offset >= bytes.size()) return 0;
    const size_t k = std::min({n, size_t(700), size_t(bytes.size() - offset)});
    std::memcpy(buffer, bytes.data() + offset, k);
    return k;
  }
  bool write(uint64_t offset, const void* buffer, size_t n) override {
    if (hit()) return false;
    if (offset + n > bytes.size()) bytes.resize(offset + n);
    std::memcpy(bytes.data() + offset, buffer, n);
    return true;
  }
  bool truncate(uint64_t size) override {
    if (hit()) return false;
    bytes.resize(size);
    return true;
  }
  bool sync() override { return !hit(); }
  bool lock() override { return ++locks, true; }
  void unlock() override { ++unlocks; }
};

// One fixture on one kind of medium, with what it holds after the TagFile is done.
struct Medium {
  Kind kind;
  fs::path path;  // Kind::Path: a scratch copy
  Bytes bytes;    // the other kinds
  std::unique_ptr<BytesStream> stream;

  Medium(Kind k, const Bytes& original, const ScratchDir& dir) : kind(k), bytes(original) {
    if (kind == Kind::Path) {
      path = dir.path() / "medium";
      std::ofstream(path, std::ios::binary | std::ios::trunc)
          .write(reinterpret_cast<const char*>(original.data()), std::streamsize(original.size()));
    }
    if (kind == Kind::Stream) stream = std::make_unique<BytesStream>(original);
  }

  Result<TagFile> open(OpenMode mode) {
    switch (kind) {
      case Kind::Path:
        return TagFile::open(path.string(), mode);
      case Kind::MemoryView:
        return TagFile::openMemory(bytes.data(), bytes.size());
      case Kind::MemoryBuffer:
        return TagFile::openMemory(bytes, mode);
      case Kind::Stream:
        return TagFile::open(*stream, mode);
    }
    return {};
  }

  Bytes now() const {
    if (kind == Kind::Path) return readBytes(path);
    return kind == Kind::Stream ? stream->bytes : bytes;
  }
};

std::string describeChapters(const Result<Chapters>& c) {
  if (!c) return std::string("no chapters: ") + MP4ReasonText(c.reason);
  std::string out = "kind " + std::to_string(int(c.value->kind)) + ":";
  for (const Chapter& ch : c.value->list) {
    out += " " + std::to_string(ch.startMs) + "+" + std::to_string(ch.durationMs) + " " + ch.title;
  }
  return out;
}

// Everything the readers give, or the reason the open failed.
struct Reading {
  std::string opened;
  std::vector<FileItem> items;
  std::vector<Cover> covers;
  std::string chapters;
  bool operator==(const Reading&) const = default;
};

Reading readingOf(Result<TagFile> opened) {
  if (!opened) return {std::string("refused: ") + MP4ReasonText(opened.reason), {}, {}, {}};
  const TagFile& f = *opened.value;
  return {"opened", f.items(), f.covers(), describeChapters(f.chapters())};
}

// The edit each save case makes: a title, a cover, chapters, one item fewer.
std::string editAndSave(Result<TagFile> opened, const Bytes& cover) {
  if (!opened) return std::string("refused: ") + MP4ReasonText(opened.reason);
  TagFile& f = *opened.value;
  const auto items = f.items();
  if (!items.empty() && items.back().code != "----" && items.back().code != "uuid") {
    (void)f.remove(items.back().code);
  }
  (void)f.setText("name", "Saved on another medium");
  (void)f.addCover({CoverFormat::Png, cover});
  (void)f.setChapters({{0, 0, "One"}, {500, 0, "Two"}});
  const Status saved = f.save();
  return saved ? "saved" : std::string("failed: ") + MP4ReasonText(saved.reason);
}

std::vector<fs::path> table() {
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(QUORVANE_TEST_DATA)) {
    const std::string ext = e.path().extension().string();
    if (ext == ".m4a" || ext == ".mp4" || ext == ".m4v" || ext == ".mov" || ext == ".m4b") {
      files.push_back(e.path());
    }
  }
  std::sort(files.begin(), files.end());
  for (const fs::path& p : corpusFiles()) files.push_back(p);
  return files;
}

TEST(EditMedia, EveryFileReadsAndSavesAlikeOnEveryKind) {
  ScratchDir dir;
  const Bytes cover = readBytes(fixture("cover.png"));
  size_t saved = 0, withChapters = 0;
  for (const fs::path& file : table()) {
    SCOPED_TRACE(file.filename().string());
    const Bytes original = readBytes(file);
    std::optional<Reading> first;
    for (Kind kind : kKinds) {
      SCOPED_TRACE(kindName(kind));
      Medium m(kind, original, dir);
      const Reading r = readingOf(m.open(OpenMode::Read));
      if (!first) first = r;
      EXPECT_EQ(r, *first);
    }
    if (first->chapters.find("kind 0") == std::string::npos) ++withChapters;

    std::optional<std::pair<std::string, Bytes>> firstSave;
    for (Kind kind : {Kind::Path, Kind::MemoryBuffer, Kind::Stream}) {
      SCOPED_TRACE(kindName(kind));
      Medium m(kind, original, dir);
      const std::string outcome = editAndSave(m.open(OpenMode::Edit), cover);
      const std::pair<std::string, Bytes> result{outcome, m.now()};
      if (!firstSave) firstSave = result;
      EXPECT_EQ(result.first, firstSave->first);
      EXPECT_TRUE(result.second == firstSave->second) << "the saved bytes differ";
      if (kind == Kind::Stream) {
        EXPECT_EQ(m.stream->locks, 1);  // taken before anything is read
        EXPECT_EQ(m.stream->unlocks, 1);
      }
    }
    if (firstSave->first == "saved") ++saved;
  }
  EXPECT_GT(saved, 10u);
  EXPECT_GT(withChapters, 2u);
}

// Each call of a save on a Stream fails in turn, by a failure or by throwing: the save
// fails with a reason, and before the commit point the bytes are as they were; after
// it they hold the new metadata.
TEST(EditMedia, AStreamFailingAnyCallLeavesItsBytesOrTheNewOnes) {
  const Bytes original = readBytes(fixture("chapters-ffmpeg.m4b"));
  const Bytes cover = readBytes(fixture("cover.png"));
  BytesStream clean(original);
  ASSERT_EQ(editAndSave(TagFile::open(clean, OpenMode::Edit), cover), "saved");
  for (bool throws : {false, true}) {
    size_t failures = 0;
    for (size_t k = 0;; ++k) {
      SCOPED_TRACE((throws ? "throwing at call " : "failing call ") + std::to_string(k));
      BytesStream s(original);
      s.failAt = k;
      s.throws = throws;
      const std::string outcome = editAndSave(TagFile::open(s, OpenMode::Edit), cover);
      EXPECT_EQ(s.unlocks, s.locks);
      if (s.calls <= k) {
        EXPECT_EQ(outcome, "saved");
        EXPECT_EQ(s.bytes, clean.bytes);
        break;
      }
      if (outcome == "saved") {
        // A read that only looked at what the file held (the old chapters, to compare).
        EXPECT_EQ(s.bytes, clean.bytes);
        continue;
      }
      ++failures;
      if (outcome == std::string("failed: ") + MP4ReasonText(MP4_REASON_NOT_DURABLE)) {
        EXPECT_EQ(s.bytes, clean.bytes);
      } else {
        EXPECT_TRUE(outcome == std::string("failed: ") + MP4ReasonText(MP4_REASON_IO_ERROR) ||
                    outcome == std::string("refused: ") + MP4ReasonText(MP4_REASON_IO_ERROR))
            << outcome;
        EXPECT_EQ(s.bytes, original);
      }
    }
    EXPECT_GT(failures, 10u);
  }
}

TEST(EditMedia, ReadOnlyMediaRefuseEditsAndSaves) {
  const Bytes original = readBytes(fixture("audio.m4a"));
  auto view = TagFile::openMemory(original.data(), original.size());
  ASSERT_TRUE(view);
  EXPECT_FALSE(view.value->isEditable());
  EXPECT_EQ(view.value->setText("name", "x").reason, MP4_REASON_INVALID_ARGUMENT);

  // A Stream without write(): the save fails and nothing changes.
  struct ReadOnly : Stream {
    const Bytes& b;
    explicit ReadOnly(const Bytes& b) : b(b) {}
    std::optional<uint64_t> size() override { return b.size(); }
    std::optional<size_t> read(uint64_t offset, void* buffer, size_t n) override {
      if (offset >= b.size()) return 0;
      n = std::min<size_t>(n, b.size() - offset);
      std::memcpy(buffer, b.data() + offset, n);
      return n;
    }
  } readOnly(original);
  auto edit = TagFile::open(readOnly, OpenMode::Edit);
  ASSERT_TRUE(edit);
  ASSERT_TRUE(edit.value->setText("name", "x"));
  EXPECT_FALSE(edit.value->save());

  Bytes junk = {1, 2, 3};
  EXPECT_EQ(TagFile::openMemory(junk, OpenMode::Edit).reason, MP4_REASON_NOT_MP4);
  EXPECT_EQ(TagFile::openMemory(nullptr, 4).reason, MP4_REASON_INVALID_ARGUMENT);
}

}  // namespace
}  // namespace quorvane::testing
