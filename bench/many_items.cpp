// Many items set one by one through TagFile on one handle, then one save: new QuickTime
// keys, new freeform items, new items of plain codes, new udta text boxes, and a chapter
// list of many entries.
// Each kind runs at a count and at 4x that count; the ratio of the times says whether
// the cost grows with the count (about 4x) or with its square (about 16x). Not a test.
//
//   many_items TEST_DATA_DIR SCRATCH_DIR
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "quorvane/edit.h"

namespace {

using quorvane::OpenMode;
using quorvane::Status;
using quorvane::TagFile;

// A udta text code of its own for each i: the copyright sign and three letters or digits.
std::string textCode(size_t i) {
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  constexpr size_t kBase = sizeof(kChars) - 1;
  std::string code = "\xc2\xa9";
  for (size_t k = 0; k < 3; ++k) {
    code += kChars[i % kBase];
    i /= kBase;
  }
  return code;
}

struct Kind {
  const char* name;
  const char* fixture;  // in the test data folder
  size_t count;         // the smaller count; the larger is 4x
  // Makes `count` changes on the open file; false when one is refused.
  std::function<bool(TagFile&, size_t count)> changes;
};

// Milliseconds for the open, the changes and the save on a fresh copy; negative on a failure.
double run(const Kind& kind, size_t count, const std::filesystem::path& data,
           const std::filesystem::path& scratch) {
  const auto path = scratch / (std::to_string(count) + "-" + kind.fixture);
  std::filesystem::copy_file(data / kind.fixture, path,
                             std::filesystem::copy_options::overwrite_existing);
  const auto start = std::chrono::steady_clock::now();
  {
    auto file = TagFile::open(path.string(), OpenMode::Edit);
    if (!file) return -1;
    if (!kind.changes(*file.value, count)) return -1;
    if (!file.value->save()) return -1;
  }
  const auto end = std::chrono::steady_clock::now();
  std::filesystem::remove(path);
  return std::chrono::duration<double, std::milli>(end - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: many_items TEST_DATA_DIR SCRATCH_DIR\n");
    return 2;
  }
  const std::filesystem::path data = argv[1];
  const std::filesystem::path scratch = argv[2];
  const Kind kinds[] = {
      {"quicktime keys", "quicktime-keys.mov", 3000,
       [](TagFile& f, size_t n) {
         for (size_t i = 0; i < n; ++i) {
           const std::string key = "com.example.key" + std::to_string(i);
           if (!f.setQuickTimeValue(key, "value " + std::to_string(i))) return false;
         }
         return true;
       }},
      {"freeform items", "quicktime-keys.mov", 3000,
       [](TagFile& f, size_t n) {
         for (size_t i = 0; i < n; ++i) {
           const std::string name = "name " + std::to_string(i);
           if (!f.setFreeformTexts("com.example", name, {"value " + std::to_string(i)})) {
             return false;
           }
         }
         return true;
       }},
      // Items of codes no row names ("x" and three letters or digits each).
      {"items by code", "quicktime-keys.mov", 3000,
       [](TagFile& f, size_t n) {
         for (size_t i = 0; i < n; ++i) {
           const std::string code = "x" + textCode(i).substr(2);
           const std::string text = "value " + std::to_string(i);
           if (!f.setData(code, {{1, 0, std::vector<uint8_t>(text.begin(), text.end())}})) {
             return false;
           }
         }
         return true;
       }},
      {"udta text boxes", "quicktime-keys.mov", 3000,
       [](TagFile& f, size_t n) {
         for (size_t i = 0; i < n; ++i) {
           if (!f.setUserDataText(textCode(i), {{"value " + std::to_string(i), "eng"}})) {
             return false;
           }
         }
         return true;
       }},
      // One list of chapters a millisecond apart, in a movie of 20 s.
      {"chapters", "long-moov-last.m4a", 4000,
       [](TagFile& f, size_t n) {
         std::vector<quorvane::Chapter> list;
         for (size_t i = 0; i < n; ++i) list.push_back({i, 1, "Chapter " + std::to_string(i)});
         return bool(f.setChapters(list));
       }},
  };
  int failures = 0;
  for (const Kind& kind : kinds) {
    const double small = run(kind, kind.count, data, scratch);
    const double large = run(kind, 4 * kind.count, data, scratch);
    if (small < 0 || large < 0) {
      std::printf("%-16s refused or failed\n", kind.name);
      ++failures;
      continue;
    }
    std::printf("%-16s %6zu: %8.1f ms   %6zu: %8.1f ms   4x the count: %.1fx the time\n", kind.name,
                kind.count, small, 4 * kind.count, large, large / small);
  }
  return failures == 0 ? 0 : 1;
}
