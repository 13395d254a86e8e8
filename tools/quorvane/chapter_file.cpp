#include "chapter_file.h"

#include <cinttypes>
#include <cstdio>
#include <optional>

#include "file_bytes.h"

namespace quorvane::tool {

namespace {

constexpr std::string_view kByteOrderMark = "\xef\xbb\xbf";

// Starts in milliseconds stay within what a chpl holds (100 ns units, 64 bits).
constexpr uint64_t kMaxStartMs = UINT64_MAX / 10000;

std::string at(size_t line) { return "line " + std::to_string(line) + ": "; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Only digits, at least one, no sign or space; nothing when it does not fit 64 bits.
std::optional<uint64_t> wholeNumber(std::string_view s) {
  if (s.empty()) return std::nullopt;
  uint64_t n = 0;
  for (char c : s) {
    if (!isDigit(c) || n > (UINT64_MAX - uint64_t(c - '0')) / 10) return std::nullopt;
    n = n * 10 + uint64_t(c - '0');
  }
  return n;
}

// "[[H]H:]MM:SS[.fff]" in milliseconds.
std::optional<uint64_t> parseClock(std::string_view text) {
  uint64_t fields[3] = {0, 0, 0};
  int count = 0;
  size_t pos = 0;
  while (true) {
    size_t end = pos;
    while (end < text.size() && isDigit(text[end])) ++end;
    if (end == pos || end - pos > 9 || count == 3) return std::nullopt;
    fields[count++] = *wholeNumber(text.substr(pos, end - pos));
    pos = end;
    if (pos == text.size() || text[pos] != ':') break;
    ++pos;
  }
  if (count < 2) return std::nullopt;
  uint64_t ms = 0;
  if (pos < text.size()) {
    if (text[pos] != '.') return std::nullopt;
    const std::string_view fraction = text.substr(pos + 1);
    if (fraction.empty() || fraction.size() > 9) return std::nullopt;
    for (char c : fraction) {
      if (!isDigit(c)) return std::nullopt;
    }
    // The first three digits, as milliseconds ("5" is 500).
    for (size_t k = 0; k < 3; ++k) ms = ms * 10 + (k < fraction.size() ? fraction[k] - '0' : 0);
  }
  const uint64_t h = count == 3 ? fields[0] : 0;
  const uint64_t m = fields[count - 2], s = fields[count - 1];
  if (count == 3 && m > 59) return std::nullopt;
  if (s > 59) return std::nullopt;
  return ((h * 60 + m) * 60 + s) * 1000 + ms;
}

// A chapter as read, with the lines its start and end came from.
struct Read {
  Chapter chapter;
  size_t line = 0;
  std::optional<uint64_t> endMs;
  size_t endLine = 0;
};

// Adds a chapter read on `line`; false past the most chapters a file holds, so that what
// is held while reading stays bounded by that and not by the text's length.
bool addRead(std::vector<Read>& read, Read r, std::string& error) {
  if (read.size() == kMaxChapterCount) {
    error = at(r.line) + "more than " + std::to_string(kMaxChapterCount) +
            " chapters, more than a file holds";
    return false;
  }
  read.push_back(std::move(r));
  return true;
}

// Starts rising strictly; gaps an END leaves become untitled chapters. The titles are
// moved out of `read`.
bool assemble(std::vector<Read>& read, std::vector<Chapter>& out, std::string& error) {
  out.reserve(read.size());
  for (size_t i = 0; i < read.size(); ++i) {
    Read& r = read[i];
    if (i > 0 && r.chapter.startMs <= read[i - 1].chapter.startMs) {
      error = at(r.line) + "the chapter starts at " + chapterClock(r.chapter.startMs) +
              ", not after the one before it (" + at(read[i - 1].line) +
              chapterClock(read[i - 1].chapter.startMs) + ")";
      return false;
    }
    if (r.endMs && *r.endMs < r.chapter.startMs) {
      error = at(r.endLine) + "END comes before START";
      return false;
    }
    out.push_back(std::move(r.chapter));
    if (!r.endMs || i + 1 == read.size()) continue;
    const uint64_t next = read[i + 1].chapter.startMs;
    if (*r.endMs > next) {
      error = at(r.endLine) + "the chapter ends at " + chapterClock(*r.endMs) +
              ", after the next one starts (" + at(read[i + 1].line) + chapterClock(next) + ")";
      return false;
    }
    if (*r.endMs<next&& * r.endMs> r.chapter.startMs) out.push_back({*r.endMs, 0, ""});
  }
  return true;
}

// Calls `each(number, line)` for each line of a text, numbered from 1, without its line
// break ("\n" or "\r\n"), until it gives false; gives false then. The lines are views
// into the text: nothing is copied or held per line.
template <class Each>
bool forEachLine(std::string_view text, Each&& each) {
  size_t number = 0;
  for (size_t pos = 0; pos < text.size();) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!each(++number, line)) return false;
  }
  return true;
}

bool isBlank(std::string_view line) { return line.find_first_not_of(" \t") == line.npos; }

bool checkTitle(std::string_view title, size_t line, std::string& error) {
  if (title.find('\0') != std::string_view::npos) {
    error = at(line) + "the title holds a NUL";
    return false;
  }
  return true;
}

bool parseLines(std::string_view text, std::vector<Chapter>& out, std::string& error) {
  std::vector<Read> read;
  const bool each = forEachLine(text, [&](size_t number, std::string_view line) {
    if (isBlank(line) || line[0] == '#') return true;
    const size_t space = line.find_first_of(" \t");
    const auto ms = parseClock(line.substr(0, space));
    if (!ms) {
      error = at(number) + "not \"HH:MM:SS.mmm Title\"";
      return false;
    }
    if (*ms > kMaxStartMs) {
      error = at(number) + "the start is later than a file can hold";
      return false;
    }
    // The title is what follows the one space after the time, as written.
    const std::string_view title = space == line.npos ? "" : line.substr(space + 1);
    return checkTitle(title, number, error) &&
           addRead(read, {{*ms, 0, std::string(title)}, number, std::nullopt, 0}, error);
  });
  return each && assemble(read, out, error);
}

// One line of an ffmpeg metadata file after its escapes: the text, where its first
// unescaped '=' is, and whether it starts with a character that was escaped.
struct MetadataLine {
  std::string_view text;
  size_t equals = std::string_view::npos;
  bool escapedStart = false;
  size_t number = 0;  // the line it starts on
};

// Calls `each(line)` for each logical line of an ffmpeg metadata file, until it gives
// false; gives false then. A backslash makes the next character (a newline too) literal.
// The escapes are undone where the line lies, in `text` itself: a line only shrinks, so
// it is written over its own bytes, and the views of earlier lines stay as they were.
template <class Each>
bool forEachMetadataLine(std::string& text, Each&& each) {
  size_t number = 1;
  for (size_t pos = 0; pos < text.size();) {
    MetadataLine line;
    line.number = number;
    const size_t begin = pos;
    size_t put = pos;
    bool lastEscaped = false, ended = false;
    while (pos < text.size()) {
      const char c = text[pos++];
      if (c == '\\' && pos < text.size()) {
        const char next = text[pos++];
        if (put == begin) line.escapedStart = true;
        text[put++] = next;
        if (next == '\n') ++number;
        lastEscaped = true;
        continue;
      }
      if (c == '\n') {
        // A CR before the newline ends the line too, unless it was escaped.
        if (!lastEscaped && put > begin && text[put - 1] == '\r') --put;
        ++number;
        ended = true;
        break;
      }
      if (c == '=' && line.equals == std::string_view::npos) line.equals = put - begin;
      text[put++] = c;
      lastEscaped = false;
    }
    line.text = std::string_view(text).substr(begin, put - begin);
    if (!ended && line.text.empty()) break;
    if (!each(line)) return false;
  }
  return true;
}

// A number of a [CHAPTER] block, with its line.
struct Field {
  uint64_t value = 0;
  size_t line = 0;
};

bool parseFfmetadata(std::string& text, std::vector<Chapter>& out, std::string& error) {
  std::vector<Read> read;
  bool first = true;
  bool inChapter = false;
  size_t blockLine = 0;
  uint64_t num = 1, den = 1000;
  std::optional<Field> start, end;
  std::string_view title;
  size_t titleLine = 0;
  auto ms = [&](const Field& f, std::optional<uint64_t>& result) {
    const unsigned __int128 v = (unsigned __int128)f.value * num * 1000 / den;
    if (v > kMaxStartMs) {
      error = at(f.line) + "the time is later than a file can hold";
      return false;
    }
    result = uint64_t(v);
    return true;
  };
  auto finish = [&]() {
    if (!inChapter) return true;
    if (!start) {
      error = at(blockLine) + "a [CHAPTER] block without START";
      return false;
    }
    if (!checkTitle(title, titleLine, error)) return false;
    Read r;
    std::optional<uint64_t> startMs;
    if (!ms(*start, startMs) || (end && !ms(*end, r.endMs))) return false;
    r.chapter = {*startMs, 0, std::string(title)};
    r.line = start->line;
    r.endLine = end ? end->line : 0;
    return addRead(read, std::move(r), error);
  };
  const bool each = forEachMetadataLine(text, [&](const MetadataLine& line) {
    const std::string_view s = line.text;
    if (first) {
      first = false;
      if (s == ";FFMETADATA1") return true;
      error = at(1) + "not \";FFMETADATA1\", the first line of an ffmpeg metadata file";
      return false;
    }
    if (s.empty()) return true;
    if (!line.escapedStart && (s[0] == ';' || s[0] == '#')) return true;
    if (!line.escapedStart && s[0] == '[') {
      if (!finish()) return false;
      if (s != "[CHAPTER]" && s != "[STREAM]") {
        error = at(line.number) + "the section " + std::string(s) +
                " is neither [CHAPTER] nor [STREAM]";
        return false;
      }
      inChapter = s == "[CHAPTER]";
      blockLine = line.number;
      num = 1;
      den = 1000;
      start.reset();
      end.reset();
      title = {};
      return true;
    }
    if (line.equals == std::string_view::npos) {
      error = at(line.number) + "neither KEY=value, a [SECTION] nor a comment";
      return false;
    }
    if (!inChapter) return true;
    const std::string_view key = s.substr(0, line.equals), value = s.substr(line.equals + 1);
    if (key == "TIMEBASE") {
      const size_t slash = value.find('/');
      const auto n = wholeNumber(value.substr(0, slash));
      const auto d = slash == value.npos ? std::nullopt : wholeNumber(value.substr(slash + 1));
      if (!n || !d || *n == 0 || *d == 0 || *n > 0xffffffffu || *d > 0xffffffffu) {
        error = at(line.number) + "TIMEBASE is not NUM/DEN (two whole numbers above 0)";
        return false;
      }
      num = *n;
      den = *d;
    } else if (key == "START" || key == "END") {
      const auto v = wholeNumber(value);
      if (!v) {
        error = at(line.number) + std::string(key) + " is not a whole number";
        return false;
      }
      (key == "START" ? start : end) = Field{*v, line.number};
    } else if (key == "title") {
      title = value;
      titleLine = line.number;
    }
    return true;
  });
  if (!each) return false;
  if (first) {
    error = at(1) + "not \";FFMETADATA1\", the first line of an ffmpeg metadata file";
    return false;
  }
  return finish() && assemble(read, out, error);
}

// "CHAPTERnn=" or "CHAPTERnnNAME=" at the start of a line: the number, and where the
// value starts; nothing for another line.
struct OgmKey {
  uint64_t number = 0;
  bool name = false;
  size_t valueAt = 0;
};

std::optional<OgmKey> ogmKey(std::string_view line) {
  constexpr std::string_view kPrefix = "CHAPTER";
  if (line.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  size_t end = kPrefix.size();
  while (end < line.size() && isDigit(line[end])) ++end;
  if (end == kPrefix.size() || end - kPrefix.size() > 9) return std::nullopt;
  OgmKey key;
  key.number = *wholeNumber(line.substr(kPrefix.size(), end - kPrefix.size()));
  if (line.substr(end, 5) == "NAME=") {
    key.name = true;
    key.valueAt = end + 5;
  } else if (line.substr(end, 1) == "=") {
    key.valueAt = end + 1;
  } else {
    return std::nullopt;
  }
  return key;
}

bool parseOgm(std::string_view text, std::vector<Chapter>& out, std::string& error) {
  std::vector<Read> read;
  std::optional<uint64_t> lastNumber;
  std::string lastLabel;
  bool named = false;  // the last chapter has its NAME line
  const bool each = forEachLine(text, [&](size_t number, std::string_view line) {
    if (isBlank(line)) return true;
    const auto key = ogmKey(line);
    if (!key) {
      error = at(number) + "not \"CHAPTERnn=HH:MM:SS.mmm\" or \"CHAPTERnnNAME=Title\"";
      return false;
    }
    const std::string_view value = line.substr(key->valueAt);
    const std::string label =
        "CHAPTER" + std::string(line.substr(7, key->valueAt - 8 - (key->name ? 4 : 0)));
    if (key->name) {
      if (!lastNumber || *lastNumber != key->number || named) {
        error = at(number) + label + "NAME does not follow its " + label + "= line";
        return false;
      }
      if (!checkTitle(value, number, error)) return false;
      read.back().chapter.title = value;
      named = true;
      return true;
    }
    if (lastNumber && key->number <= *lastNumber) {
      error = at(number) + label + " comes after " + lastLabel + "; the numbers must rise";
      return false;
    }
    const auto ms = parseClock(value);
    if (!ms) {
      error = at(number) + label + " is not \"HH:MM:SS.mmm\"";
      return false;
    }
    if (*ms > kMaxStartMs) {
      error = at(number) + "the start is later than a file can hold";
      return false;
    }
    if (!addRead(read, {{*ms, 0, ""}, number, std::nullopt, 0}, error)) return false;
    lastNumber = key->number;
    lastLabel = label;
    named = false;
    return true;
  });
  return each && assemble(read, out, error);
}

// A value of an ffmpeg metadata file: its special characters escaped.
std::string escapedValue(const std::string& value) {
  std::string out;
  for (char c : value) {
    if (c == '=' || c == ';' || c == '#' || c == '\\' || c == '\n' || c == '\r') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

const char* chapterFormatName(ChapterFormat format) {
  switch (format) {
    case ChapterFormat::FFMetadata:
      return "ffmetadata";
    case ChapterFormat::Ogm:
      return "ogm";
    case ChapterFormat::Lines:
      break;
  }
  return "lines";
}

std::optional<ChapterFormat> chapterFormatNamed(std::string_view name) {
  for (ChapterFormat f : {ChapterFormat::Lines, ChapterFormat::FFMetadata, ChapterFormat::Ogm}) {
    if (name == chapterFormatName(f)) return f;
  }
  return std::nullopt;
}

ChapterFormat detectChapterFormat(std::string_view text) {
  if (text.substr(0, 3) == kByteOrderMark) text.remove_prefix(3);
  std::string_view first = text.substr(0, text.find('\n'));
  if (!first.empty() && first.back() == '\r') first.remove_suffix(1);
  if (first == ";FFMETADATA1") return ChapterFormat::FFMetadata;
  ChapterFormat found = ChapterFormat::Lines;
  forEachLine(text, [&](size_t, std::string_view line) {
    if (line.find_first_not_of(" \t\r") == std::string_view::npos) return true;
    if (ogmKey(line)) found = ChapterFormat::Ogm;
    return false;
  });
  return found;
}

std::string chapterClock(uint64_t ms) {
  char text[64];
  std::snprintf(text, sizeof text, "%02" PRIu64 ":%02" PRIu64 ":%02" PRIu64 ".%03" PRIu64,
                ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
  return text;
}

bool parseChapterFile(std::string text, std::optional<ChapterFormat> format,
                      std::vector<Chapter>& out, std::string& error) {
  out.clear();
  // A byte-order mark is no part of the first line.
  if (std::string_view(text).substr(0, 3) == kByteOrderMark) text.erase(0, 3);
  const ChapterFormat chosen = format ? *format : detectChapterFormat(text);
  const bool parsed = chosen == ChapterFormat::FFMetadata ? parseFfmetadata(text, out, error)
                      : chosen == ChapterFormat::Ogm      ? parseOgm(text, out, error)
                                                          : parseLines(text, out, error);
  if (!parsed) {
    out.clear();
    return false;
  }
  if (out.empty()) {
    error = chosen == ChapterFormat::FFMetadata ? "no [CHAPTER] block"
            : chosen == ChapterFormat::Ogm      ? "no \"CHAPTERnn=HH:MM:SS.mmm\" line"
                                                : "no \"HH:MM:SS.mmm Title\" line";
    return false;
  }
  return true;
}

bool readChapterFile(const std::string& path, std::optional<ChapterFormat> format,
                     std::vector<Chapter>& out, std::string& error) {
  std::string text;
  const std::string name = path == "-" ? "standard input" : path;
  const bool read = path == "-" ? readStandardInput(kMaxChapterFileBytes, text, error)
                                : readFileBytes(path, kMaxChapterFileBytes, text, error);
  if (!read) {
    error = "cannot read " + name + ": " + error;
    return false;
  }
  // Parsed where it lies: the one buffer is all the text that is held.
  if (!parseChapterFile(std::move(text), format, out, error)) {
    error = name + ": " + error;
    return false;
  }
  return true;
}

bool renderChapterFile(const std::vector<Chapter>& list, ChapterFormat format, std::string& out,
                       std::string& error) {
  out.clear();
  if (format == ChapterFormat::FFMetadata) {
    out = ";FFMETADATA1\n";
    for (const Chapter& c : list) {
      out += "[CHAPTER]\nTIMEBASE=1/1000\nSTART=" + std::to_string(c.startMs) +
             "\nEND=" + std::to_string(c.startMs + c.durationMs) +
             "\ntitle=" + escapedValue(c.title) + "\n";
    }
    return true;
  }
  for (size_t i = 0; i < list.size(); ++i) {
    const Chapter& c = list[i];
    if (c.title.find_first_of("\r\n") != std::string::npos) {
      error = "the title of chapter " + std::to_string(i + 1) + " holds a line break, which the " +
              chapterFormatName(format) + " format cannot hold (--format ffmetadata can)";
      out.clear();
      return false;
    }
    if (format == ChapterFormat::Lines) {
      out += chapterClock(c.startMs) + " " + c.title + "\n";
      continue;
    }
    char number[32];
    std::snprintf(number, sizeof number, "CHAPTER%02zu", i + 1);
    out += std::string(number) + "=" + chapterClock(c.startMs) + "\n" + number + "NAME=" + c.title +
           "\n";
  }
  return true;
}

}  // namespace quorvane::tool
