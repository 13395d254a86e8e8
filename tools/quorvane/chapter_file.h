// Chapter files for `chapters --import`: "HH:MM:SS.mmm Title" lines, or an ffmpeg
// metadata file (";FFMETADATA1" and [CHAPTER] blocks with TIMEBASE, START, END and
// title, values escaped with a backslash).
#ifndef QUORVANE_TOOL_CHAPTER_FILE_H
#define QUORVANE_TOOL_CHAPTER_FILE_H

#include <cstddef>
#include <string>
#include <vector>

#include "quorvane/edit.h"

namespace quorvane::tool {

// More than any chapter list a file can hold.
inline constexpr std::size_t kMaxChapterFileBytes = 64u << 20;

// The chapters of `text`, starts rising strictly, at least one. False with the reason
// (and the line it is on) in `error`. Titles are kept as written; an END that leaves a
// gap before the next chapter's start adds an untitled chapter over the gap.
bool parseChapterFile(const std::string& text, std::vector<Chapter>& out, std::string& error);

// Reads and parses `path` ("-": standard input); the error names the source.
bool readChapterFile(const std::string& path, std::vector<Chapter>& out, std::string& error);

// "HH:MM:SS.mmm".
std::string chapterClock(uint64_t ms);

}  // namespace quorvane::tool

#endif
