// Chapter files for `chapters --import` and `--export`, in three formats:
// "HH:MM:SS.mmm Title" lines; an ffmpeg metadata file (";FFMETADATA1" and [CHAPTER]
// blocks with TIMEBASE, START, END and title, values escaped with a backslash); and the
// OGM form ("CHAPTER01=HH:MM:SS.mmm", then "CHAPTER01NAME=Title").
#ifndef QUORVANE_TOOL_CHAPTER_FILE_H
#define QUORVANE_TOOL_CHAPTER_FILE_H

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane/edit.h"

namespace quorvane::tool {

// More than any chapter list a file can hold.
inline constexpr std::size_t kMaxChapterFileBytes = 64u << 20;

enum class ChapterFormat { Lines, FFMetadata, Ogm };

// "lines", "ffmetadata", "ogm"; and back (nothing for another name).
const char* chapterFormatName(ChapterFormat format);
std::optional<ChapterFormat> chapterFormatNamed(std::string_view name);

// The format a text says it is in: ffmpeg's when its first line is ";FFMETADATA1", OGM
// when its first line that is not blank starts "CHAPTERnn=", else lines (which start
// with a time, so no text fits two). A UTF-8 byte-order mark before it is passed over.
ChapterFormat detectChapterFormat(std::string_view text);

// The chapters of `text` in `format` (detected when not given), starts rising strictly,
// at least one, at most kMaxChapterCount. False with the reason (and the line it is on)
// in `error`. Titles are kept as written; an END that leaves a gap before the next
// chapter's start adds an untitled chapter over the gap. The text is parsed where it
// lies (its escapes undone in place): what is held is it and the chapters.
bool parseChapterFile(std::string text, std::optional<ChapterFormat> format,
                      std::vector<Chapter>& out, std::string& error);

// Reads and parses `path` ("-": standard input); the error names the source.
bool readChapterFile(const std::string& path, std::optional<ChapterFormat> format,
                     std::vector<Chapter>& out, std::string& error);

// The chapters as a file of `format` that imports again to the same list (ffmpeg's END
// is each chapter's start plus its duration). False, with the reason in `error`, for a
// title with a line break in the two formats of one line per value.
bool renderChapterFile(const std::vector<Chapter>& list, ChapterFormat format, std::string& out,
                       std::string& error);

// "HH:MM:SS.mmm".
std::string chapterClock(uint64_t ms);

}  // namespace quorvane::tool

#endif
