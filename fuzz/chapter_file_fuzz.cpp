// The tool's chapter file parser on any bytes, in each format and detected: it gives
// rising starts and titles without NUL, or an error; and what it gives exports and
// imports again to the same list in every format that holds it.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "chapter_file.h"

using quorvane::Chapter;
using namespace quorvane::tool;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (auto format :
       {std::optional<ChapterFormat>{}, std::optional(ChapterFormat::Lines),
        std::optional(ChapterFormat::FFMetadata), std::optional(ChapterFormat::Ogm)}) {
    std::vector<Chapter> list;
    std::string error;
    if (!parseChapterFile(text, format, list, error)) {
      if (error.empty() || !list.empty()) std::abort();
      continue;
    }
    for (size_t i = 0; i < list.size(); ++i) {
      if (list[i].title.find('\0') != std::string::npos) std::abort();
      if (i > 0 && list[i].startMs <= list[i - 1].startMs) std::abort();
    }
    for (ChapterFormat out :
         {ChapterFormat::Lines, ChapterFormat::FFMetadata, ChapterFormat::Ogm}) {
      std::string exported;
      if (!renderChapterFile(list, out, exported, error)) continue;
      std::vector<Chapter> again;
      if (!parseChapterFile(exported, out, again, error)) std::abort();
      if (again.size() != list.size()) std::abort();
      for (size_t i = 0; i < list.size(); ++i) {
        if (again[i].startMs != list[i].startMs || again[i].title != list[i].title) std::abort();
      }
    }
  }
  return 0;
}
