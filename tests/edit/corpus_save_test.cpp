// Saves on scratch copies of the real files of the shared external corpus, when it is
// there: an edit changes only what it was asked to and never moves the media (ffprobe
// and mutagen agree), writing back what was read writes nothing, the record rewrites
// only what it always writes, an optimized file plays and reads as before, and a file
// we refuse comes with a reason and stays as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>

#include "edit/corpus_files.h"
#include "quorvane/metadata.h"

namespace quorvane::testing {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

const char* const kTitle = "Quorvane corpus title";

// One top-level box: where it starts, its whole size and its type.
struct TopBox {
  uint64_t offset;
  uint64_t size;
  std::string type;
};

// The top-level boxes, as far as their headers hold together.
std::vector<TopBox> topLevel(const Bytes& b) {
  std::vector<TopBox> out;
  uint64_t at = 0;
  while (at + 8 <= b.size()) {
    uint64_t size = be32(b, at);
    if (size == 1) {
      if (at + 16 > b.size()) break;
      size = (uint64_t(be32(b, at + 8)) << 32) | be32(b, at + 12);
    } else if (size == 0) {
      size = b.size() - at;
    }
    if (size < 8 || size > b.size() - at) break;
    out.push_back({at, size, std::string(b.begin() + long(at + 4), b.begin() + long(at + 8))});
    at += size;
  }
  return out;
}

bool isPadding(const std::string& type) {
  return type == "free" || type == "skip" || type == "wide";
}

// Every top-level box but moov and padding is in `after` at the same offset with the
// same type and payload (its size field may change from 0, "to the end", to the
// explicit size): the media never moved. Empty when so, else what moved.
std::string mediaMoved(const Bytes& before, const Bytes& after) {
  for (const TopBox& box : topLevel(before)) {
    if (box.type == "moov" || isPadding(box.type)) continue;
    const auto begin = before.begin() + long(box.offset);
    if (box.offset + box.size > after.size() ||
        !std::equal(begin + 4, begin + long(box.size), after.begin() + long(box.offset + 4))) {
      return box.type + " at " + std::to_string(box.offset);
    }
  }
  return "";
}

// The children of the first moov, as (type, bytes), without udta: what an edit of the
// items never touches.
std::vector<std::pair<std::string, Bytes>> moovBesideUdta(const Bytes& file) {
  for (const auto& [type, bytes] : children(file, 0, file.size())) {
    if (type != "moov") continue;
    auto kids = children(bytes, 8, bytes.size());
    std::erase_if(kids, [](const auto& kid) { return kid.first == "udta"; });
    return kids;
  }
  return {};
}

std::string fourcc(const Bytes& item) { return std::string(item.begin() + 4, item.begin() + 8); }

std::vector<Bytes> itemsBut(std::vector<Bytes> items, const std::set<std::string>& codes) {
  std::erase_if(items, [&](const Bytes& item) { return codes.count(fourcc(item)) > 0; });
  return items;
}

// ---- the corpus and scratch copies ------------------------------------------

fs::path scratchCopy(const ScratchDir& dir, const fs::path& original, const std::string& kind) {
  const fs::path target = dir.path() / kind / original.filename();
  fs::create_directories(target.parent_path());
  fs::copy_file(original, target, fs::copy_options::overwrite_existing);
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
  return target;
}

bool havePeers() {
  return std::system(
             "command -v ffprobe >/dev/null && /usr/bin/python3 -c 'import mutagen' "
             "2>/dev/null") == 0;
}

struct timespec modified(const fs::path& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mtim;
}

bool sameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

class CorpusSave : public ::testing::Test {
 protected:
  void SetUp() override {
    files_ = corpusFiles();
    if (files_.empty()) GTEST_SKIP() << "no external corpus beside the repository";
    if (!havePeers()) GTEST_SKIP() << "missing tool: ffprobe or mutagen (python3-mutagen)";
  }

  // The corpus files we open for editing; the others are refusals.
  std::vector<fs::path> editable() {
    std::vector<fs::path> out;
    for (const auto& path : files_) {
      const fs::path copy = scratchCopy(scratch_, path, "probe");
      if (TagFile::open(copy.string(), OpenMode::Edit)) out.push_back(path);
    }
    return out;
  }

  std::vector<fs::path> files_;
  ScratchDir scratch_;
};

// ---- an edit of one item ------------------------------------------------------

TEST_F(CorpusSave, EditOfTheTitleChangesOnlyTheTitle) {
  std::vector<fs::path> originals, edited;
  std::map<std::string, std::vector<std::string>> refusedSaves;
  for (const auto& path : editable()) {
    const fs::path copy = scratchCopy(scratch_, path, "edit");
    const Bytes before = readBytes(copy);
    TagFile file = openFile(copy);
    ASSERT_TRUE(file.setText("\xa9nam", kTitle).ok()) << path.filename();
    const Status saved = file.save();
    const Bytes after = readBytes(copy);
    if (!saved) {
      EXPECT_NE(saved.reason, MP4_REASON_NONE);
      EXPECT_EQ(before, after) << path.filename() << ": a refused save wrote";
      refusedSaves[MP4ReasonText(saved.reason)].push_back(path.filename().string());
      continue;
    }
    EXPECT_EQ(itemsBut(rawItems(before), {"\xa9nam"}), itemsBut(rawItems(after), {"\xa9nam"}))
        << path.filename() << ": another item changed";
    std::vector<Bytes> titles = rawItems(after);
    std::erase_if(titles, [](const Bytes& item) { return fourcc(item) != "\xa9nam"; });
    EXPECT_EQ(titles.size(), 1u) << path.filename();
    EXPECT_EQ(mediaMoved(before, after), "") << path.filename() << ": a box outside moov moved";
    EXPECT_EQ(moovBesideUdta(before), moovBesideUdta(after))
        << path.filename() << ": moov changed beside udta";
    auto reread = TagFile::open(copy.string(), OpenMode::Read);
    ASSERT_TRUE(reread.ok()) << path.filename() << ": " << MP4ReasonText(reread.reason);
    EXPECT_EQ(reread.value->texts("\xa9nam"), std::vector<std::string>{kTitle});
    originals.push_back(path);
    edited.push_back(copy);
  }
  ASSERT_FALSE(edited.empty());

  std::vector<fs::path> all = originals;
  all.insert(all.end(), edited.begin(), edited.end());
  const json tags = readByMutagen(all);
  const json media = probeMedia(all);
  size_t compared = 0, packets = 0;
  std::vector<std::string> unseen;  // edited files of which mutagen sees no item
  for (size_t i = 0; i < originals.size(); ++i) {
    const std::string name = originals[i].filename().string();
    EXPECT_EQ(mediaDifference(media[originals[i].string()], media[edited[i].string()]), "")
        << name << ": ffprobe sees other media";
    packets += mediaPackets(media[originals[i].string()]);
    json was = tags[originals[i].string()];
    json now = tags[edited[i].string()];
    if (was.is_null()) continue;  // mutagen refuses the original
    ASSERT_FALSE(now.is_null()) << name << ": mutagen reads the original, not the edit";
    if (was.empty() && now.empty()) {  // mutagen sees no items here, not even the new title
      unseen.push_back(name);
      continue;
    }
    EXPECT_EQ(now["\u00a9nam"], json::array({kTitle})) << name;
    compared += expectReadsAsMutagen(openFile(edited[i], OpenMode::Read), now, name);
    was.erase("\u00a9nam");
    now.erase("\u00a9nam");
    EXPECT_EQ(was, now) << name << ": mutagen reads other tags";
  }
  EXPECT_GT(compared, 0u);
  EXPECT_GT(packets, 0u);
  std::printf("%zu media packets kept; %zu values of the edited files read as mutagen reads them\n",
              packets, compared);
  for (const auto& name : unseen)
    std::printf("  mutagen sees no item of the edited %s\n", name.c_str());
  std::printf("%zu of %zu files saved with a new title\n", edited.size(), files_.size());
  for (const auto& [reason, names] : refusedSaves) {
    std::printf("  save refused (%s): %zu\n", reason.c_str(), names.size());
    for (const auto& name : names) std::printf("    %s\n", name.c_str());
  }
}

// ---- writing back what was read -------------------------------------------------

// A freeform item without a mean and a name cannot be named to set it; it stays as it is.
bool addressable(const FileItem& item) {
  if (item.code == "uuid") return false;
  return item.code != "----" ||
         (item.mean && !item.mean->empty() && item.name && !item.name->empty());
}

// Sets every item of the file to what the edit API read of it: by the typed calls of
// its catalogue row where the row reads the whole item, else as data atoms.
void writeBackTyped(TagFile& file) {
  std::set<std::string> done;
  for (const FileItem& item : file.items()) {
    if (!addressable(item)) continue;
    if (!done.insert(item.code + item.mean.value_or("") + "\n" + item.name.value_or("")).second) {
      continue;
    }
    Status status;
    const ItemRow* row = item.code == "----" ? nullptr : findItemRow(item.code);
    const bool single = file.data(item.code).size() == 1;
    if (item.code == "----") {
      status = file.setFreeform(*item.mean, *item.name, file.freeform(*item.mean, *item.name));
    } else if (row && (row->kind == ItemKind::Text || row->kind == ItemKind::TextList)) {
      status = file.setTexts(item.code, file.texts(item.code));
    } else if (row && single &&
               (row->kind == ItemKind::Integer || row->kind == ItemKind::GenreId)) {
      if (auto v = file.integer(item.code)) status = file.setInteger(item.code, *v);
    } else if (row && single && row->kind == ItemKind::Boolean) {
      if (auto v = file.boolean(item.code)) status = file.setBoolean(item.code, *v);
    } else if (row && single && row->kind == ItemKind::NumberPair) {
      if (auto v = file.pair(item.code)) status = file.setPair(item.code, *v);
    } else if (row && row->kind == ItemKind::CoverList) {
      const auto covers = file.covers();
      for (size_t i = 0; i < covers.size() && status.ok(); ++i) {
        status = file.replaceCover(i, covers[i]);
      }
    } else {
      status = file.setData(item.code, file.data(item.code));
    }
    EXPECT_TRUE(status.ok()) << itemCodeText(item.code) << ": " << MP4ReasonText(status.reason);
  }
}

TEST_F(CorpusSave, WritingBackWhatWasReadWritesNothing) {
  size_t files = 0;
  for (const auto& path : editable()) {
    const fs::path copy = scratchCopy(scratch_, path, "same");
    const Bytes before = readBytes(copy);
    const auto time = modified(copy);
    for (bool typed : {true, false}) {
      SCOPED_TRACE(path.filename().string() + (typed ? " typed" : " as data"));
      TagFile file = openFile(copy);
      if (typed) {
        writeBackTyped(file);
      } else {
        for (const FileItem& item : file.items()) {
          if (!addressable(item)) continue;
          if (item.code == "----") {
            EXPECT_TRUE(file.setFreeform(*item.mean, *item.name, item.data).ok());
          } else {
            EXPECT_TRUE(file.setData(item.code, file.data(item.code)).ok());
          }
        }
      }
      EXPECT_TRUE(file.save().ok());
      EXPECT_EQ(readBytes(copy), before);
      EXPECT_TRUE(sameTime(modified(copy), time)) << "the file was written";
    }
    ++files;
  }
  EXPECT_GT(files, 0u);
}

TEST_F(CorpusSave, RecordWriteBackChangesOnlyWhatTheRecordAlwaysWrites) {
  std::map<std::string, size_t> changed;
  size_t written = 0;
  std::vector<fs::path> originals, rewritten;
  for (const auto& path : editable()) {
    const fs::path copy = scratchCopy(scratch_, path, "record");
    const Bytes before = readBytes(copy);
    const auto url = FileURL::fromPath(copy.string());
    const auto record = MP4Metadata::initWithFileURL(url);
    if (!record) {
      ADD_FAILURE() << path.filename() << ": the edit API opens it, the record does not ("
                    << MP4ReasonText(MP4GetLastReason()) << ")";
      continue;
    }
    if (!record->writeToURL(url)) {
      EXPECT_EQ(readBytes(copy), before) << path.filename() << ": a failed write wrote";
      ++changed[std::string("not written: ") + MP4ReasonText(MP4GetLastReason())];
      continue;
    }
    ++written;
    const Bytes after = readBytes(copy);
    EXPECT_EQ(mediaMoved(before, after), "") << path.filename();
    EXPECT_EQ(moovBesideUdta(before), moovBesideUdta(after)) << path.filename();
    // The item codes whose bytes differ.
    std::map<std::string, std::vector<Bytes>> was, now;
    for (Bytes& item : rawItems(before)) was[fourcc(item)].push_back(std::move(item));
    for (Bytes& item : rawItems(after)) now[fourcc(item)].push_back(std::move(item));
    std::set<std::string> codes;
    for (const auto& [code, items] : was) codes.insert(code);
    for (const auto& [code, items] : now) codes.insert(code);
    for (const std::string& code : codes) {
      if (was[code] == now[code]) continue;
      ++changed[itemCodeText(code)];
      // The record writes an absent media kind as 9 and every cover as PNG; the rest of
      // what these files hold it reads and writes back unchanged.
      EXPECT_TRUE(code == "stik" || code == "covr") << path.filename() << " " << itemCodeText(code);
      if (code == "stik") {
        EXPECT_TRUE(was[code].empty()) << path.filename() << ": a media kind rewritten";
      }
    }
    originals.push_back(path);
    rewritten.push_back(copy);
  }
  EXPECT_GT(written, 0u);
  std::printf("%zu files written back through the record; items that changed:\n", written);
  for (const auto& [what, count] : changed) std::printf("  %s: %zu files\n", what.c_str(), count);
}

// ---- optimize -------------------------------------------------------------------

// Whether the first moov comes before the first mdat.
bool moovFirst(const Bytes& file) {
  for (const TopBox& box : topLevel(file)) {
    if (box.type == "moov" || box.type == "mdat") return box.type == "moov";
  }
  return false;
}

// Every other file goes through MP4OptimizeWithFlags with a second hard link that must
// keep the old bytes.
TEST_F(CorpusSave, OptimizeKeepsMediaAndTagsOrRefuses) {
  std::map<std::string, std::vector<std::string>> refused;
  std::vector<fs::path> originals, optimized;
  for (size_t i = 0; i < files_.size(); ++i) {
    const fs::path& path = files_[i];
    const std::string name = path.filename().string();
    const fs::path copy = scratchCopy(scratch_, path, "optimize");
    const Bytes before = readBytes(copy);
    // A file the editor refuses, optimize refuses for the same reason.
    std::optional<MP4Reason> editorRefuses;
    if (auto opened = TagFile::open(copy.string(), OpenMode::Edit); !opened) {
      editorRefuses = opened.reason;
    }
    const bool split = i % 2 == 1;
    const fs::path link = scratch_.path() / "optimize" / (name + ".link");
    if (split) fs::create_hard_link(copy, link);
    if (!(split ? MP4OptimizeWithFlags(copy.c_str(), MP4_OPTIMIZE_SPLIT_HARD_LINKS)
                : MP4Optimize(copy.c_str()))) {
      const MP4Reason reason = MP4GetLastReason();
      EXPECT_NE(reason, MP4_REASON_NONE) << name;
      EXPECT_NE(reason, MP4_REASON_HARD_LINKED) << name;
      if (editorRefuses) {
        EXPECT_EQ(MP4ReasonText(reason), MP4ReasonText(*editorRefuses)) << name;
      }
      EXPECT_EQ(readBytes(copy), before) << name << ": a refused optimize wrote";
      refused[MP4ReasonText(reason)].push_back(name);
      continue;
    }
    EXPECT_FALSE(editorRefuses) << name << ": optimized a file the editor refuses";
    if (split) {
      EXPECT_EQ(readBytes(link), before) << name << ": the other link changed";
    }
    const Bytes after = readBytes(copy);
    EXPECT_TRUE(rawItems(before) == rawItems(after)) << name << ": the items changed";
    EXPECT_TRUE(moovFirst(after)) << name << ": moov is not before the media";
    originals.push_back(path);
    optimized.push_back(copy);
  }
  std::vector<fs::path> all = originals;
  all.insert(all.end(), optimized.begin(), optimized.end());
  const json tags = readByMutagen(all);
  const json media = probeMedia(all);
  size_t packets = 0;
  for (size_t i = 0; i < originals.size(); ++i) {
    const std::string name = originals[i].filename().string();
    packets += mediaPackets(media[originals[i].string()]);
    EXPECT_EQ(tags[originals[i].string()], tags[optimized[i].string()]) << name;
    EXPECT_EQ(mediaDifference(media[originals[i].string()], media[optimized[i].string()]), "")
        << name << ": ffprobe sees other media";
    // The room left after the moov takes a later save: nothing is appended.
    const Bytes was = readBytes(optimized[i]);
    TagFile file = openFile(optimized[i]);
    ASSERT_TRUE(file.setText("\xa9nam", kTitle).ok()) << name;
    EXPECT_TRUE(file.save().ok()) << name;
    const Bytes now = readBytes(optimized[i]);
    EXPECT_EQ(now.size(), was.size()) << name << ": a save after optimize grew the file";
    EXPECT_TRUE(moovFirst(now)) << name << ": a save after optimize moved moov behind the media";
  }
  EXPECT_GT(packets, 0u);
  std::printf("%zu of %zu files optimized, %zu media packets kept\n", optimized.size(),
              files_.size(), packets);
  for (const auto& [reason, names] : refused) {
    std::printf("  refused (%s): %zu\n", reason.c_str(), names.size());
    for (const auto& name : names) std::printf("    %s\n", name.c_str());
  }
}

// ---- removing every item ----------------------------------------------------------

// Every file that opens loses every child of its item list, those no key names
// included (freeform items without data, without mean and name, named by NULs in
// tinytag's test.m4a and empty_custom_field.m4a and music-metadata's issue-387.m4a),
// and keeps its media.
TEST_F(CorpusSave, RemovingEveryItemLeavesNone) {
  size_t cleared = 0;
  for (const auto& path : editable()) {
    const fs::path copy = scratchCopy(scratch_, path, "clear");
    const Bytes before = readBytes(copy);
    {
      TagFile f = openFile(copy);
      if (f.items().empty()) continue;
      ASSERT_TRUE(f.removeEveryItem()) << path.filename();
      const Status saved = f.save();
      if (!saved) continue;  // a save this layout refuses (fragmented without room)
    }
    ++cleared;
    EXPECT_TRUE(openFile(copy, OpenMode::Read).items().empty()) << path.filename();
    EXPECT_TRUE(rawItems(copy).empty()) << path.filename();
    EXPECT_EQ(mediaMoved(before, readBytes(copy)), "") << path.filename();
  }
  for (const char* name :
       {"tinytag__test.m4a", "tinytag__empty_custom_field.m4a", "music-metadata__issue-387.m4a"}) {
    const auto it = std::find_if(files_.begin(), files_.end(),
                                 [&](const fs::path& p) { return p.filename() == name; });
    if (it == files_.end()) continue;
    const fs::path copy = scratchCopy(scratch_, *it, "named");
    {
      TagFile f = openFile(copy);
      EXPECT_FALSE(f.items().empty()) << name;
      ASSERT_TRUE(f.removeEveryItem());
      ASSERT_TRUE(f.save()) << name;
    }
    EXPECT_TRUE(rawItems(copy).empty()) << name;
  }
  std::printf("%zu corpus files cleared\n", cleared);
}

// ---- refusals ---------------------------------------------------------------------

TEST_F(CorpusSave, RefusedFilesComeWithAReason) {
  std::map<std::string, std::vector<std::string>> refused;
  for (const auto& path : files_) {
    const fs::path copy = scratchCopy(scratch_, path, "refuse");
    const Bytes before = readBytes(copy);
    auto opened = TagFile::open(copy.string(), OpenMode::Edit);
    if (opened) continue;
    const MP4Reason reason = opened.reason;
    EXPECT_EQ(MP4GetLastReason(), reason) << path.filename();
    // A file of the corpus is refused for what it holds, never for how it was opened.
    static const std::set<MP4Reason> forContent = {MP4_REASON_NOT_MP4,    MP4_REASON_MALFORMED,
                                                   MP4_REASON_TOO_LARGE,  MP4_REASON_UNSUPPORTED,
                                                   MP4_REASON_FRAGMENTED, MP4_REASON_CUT_SHORT};
    EXPECT_TRUE(forContent.count(reason)) << path.filename() << ": " << MP4ReasonText(reason);
    // Nor does a write through the record get in.
    const auto url = FileURL::fromPath(copy.string());
    if (const auto record = MP4Metadata::initWithFileURL(url)) {
      EXPECT_FALSE(record->writeToURL(url)) << path.filename();
    }
    EXPECT_EQ(readBytes(copy), before) << path.filename();
    refused[MP4ReasonText(reason)].push_back(path.filename().string());
  }
  size_t count = 0;
  for (const auto& [reason, names] : refused) {
    count += names.size();
    std::printf("refused (%s): %zu\n", reason.c_str(), names.size());
    for (const auto& name : names) std::printf("  %s\n", name.c_str());
  }
  std::printf("%zu of %zu files refused for editing\n", count, files_.size());
}

}  // namespace
}  // namespace quorvane::testing
