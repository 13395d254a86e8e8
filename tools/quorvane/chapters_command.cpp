// quorvane chapters FILE: lists the chapters (text or JSON), or sets them from a file
// (--import), writes them to one (--export), or removes them (--remove).
//
// The text form is one chapter a line, "HH:MM:SS.mmm Title"; --import also reads an
// ffmpeg metadata file (";FFMETADATA1" and [CHAPTER] blocks with TIMEBASE, START and
// title).
#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "command.h"
#include "quorvane/edit.h"

namespace quorvane::tool {

namespace {

struct ChaptersOptions {
  std::string file;
  bool json = false;
  std::string importFrom;
  std::string exportTo;
  bool remove = false;
};

std::string clock(uint64_t ms) {
  char text[64];
  std::snprintf(text, sizeof text, "%02" PRIu64 ":%02" PRIu64 ":%02" PRIu64 ".%03" PRIu64,
                ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
  return text;
}

std::string lines(const std::vector<Chapter>& list) {
  std::string out;
  for (const Chapter& c : list) out += clock(c.startMs) + " " + c.title + "\n";
  return out;
}

const char* kindName(ChapterKind kind) {
  switch (kind) {
    case ChapterKind::Track:
      return "track";
    case ChapterKind::Nero:
      return "nero";
    case ChapterKind::None:
      break;
  }
  return "none";
}

// "[[H]H:]MM:SS[.fff]" in milliseconds.
std::optional<uint64_t> parseClock(const std::string& text) {
  uint64_t fields[3] = {0, 0, 0};
  int count = 0;
  size_t at = 0;
  while (true) {
    size_t end = at;
    while (end < text.size() && std::isdigit(uint8_t(text[end]))) ++end;
    if (end == at || end - at > 9 || count == 3) return std::nullopt;
    fields[count++] = std::stoull(text.substr(at, end - at));
    at = end;
    if (at == text.size() || text[at] != ':') break;
    ++at;
  }
  if (count < 2) return std::nullopt;
  uint64_t ms = 0;
  if (at < text.size()) {
    if (text[at] != '.') return std::nullopt;
    const std::string fraction = text.substr(at + 1);
    if (fraction.empty() || fraction.size() > 9) return std::nullopt;
    for (char c : fraction) {
      if (!std::isdigit(uint8_t(c))) return std::nullopt;
    }
    ms = std::stoull((fraction + "00").substr(0, 3));
  }
  const uint64_t h = count == 3 ? fields[0] : 0;
  const uint64_t m = fields[count - 2], s = fields[count - 1];
  if (count == 3 && m > 59) return std::nullopt;
  if (s > 59) return std::nullopt;
  return ((h * 60 + m) * 60 + s) * 1000 + ms;
}

std::string trimEnd(std::string s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == ' ' || s.back() == '\t')) s.pop_back();
  return s;
}

// ffmpeg metadata values escape '=', ';', '#', '\' and newlines with a backslash.
std::string unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) ++i;
    out.push_back(s[i]);
  }
  return out;
}

bool parseFfmetadata(std::istream& in, std::vector<Chapter>& out, std::string& error) {
  std::string line;
  bool inChapter = false;
  uint64_t num = 1, den = 1000;
  uint64_t start = 0;
  bool hasStart = false;
  std::string title;
  size_t number = 1;
  auto finish = [&]() {
    if (!inChapter) return true;
    if (!hasStart) {
      error = "a [CHAPTER] block without START";
      return false;
    }
    out.push_back({uint64_t((unsigned __int128)start * num * 1000 / den), 0, title});
    return true;
  };
  while (std::getline(in, line)) {
    ++number;
    line = trimEnd(line);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line[0] == '[') {
      if (!finish()) return false;
      inChapter = line == "[CHAPTER]";
      num = 1;
      den = 1000;
      hasStart = false;
      title.clear();
      continue;
    }
    if (!inChapter) continue;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    try {
      if (key == "TIMEBASE") {
        const size_t slash = value.find('/');
        if (slash == std::string::npos) throw std::invalid_argument("timebase");
        num = std::stoull(value.substr(0, slash));
        den = std::stoull(value.substr(slash + 1));
        if (num == 0 || den == 0 || num > 0xffffffffu || den > 0xffffffffu) {
          throw std::invalid_argument("timebase");
        }
      } else if (key == "START") {
        if (value.empty() || value[0] == '-') throw std::invalid_argument("start");
        start = std::stoull(value);
        hasStart = true;
        if (start > (uint64_t(1) << 40)) throw std::invalid_argument("start");
      } else if (key == "title") {
        title = unescape(value);
      }
    } catch (const std::exception&) {
      error = "line " + std::to_string(number) + ": bad " + key + " value";
      return false;
    }
  }
  return finish();
}

bool parseLines(std::istream& in, std::vector<Chapter>& out, std::string& error) {
  std::string line;
  size_t number = 0;
  while (std::getline(in, line)) {
    ++number;
    line = trimEnd(line);
    if (line.empty() || line[0] == '#') continue;
    const size_t space = line.find_first_of(" \t");
    const auto ms = parseClock(line.substr(0, space));
    if (!ms) {
      error = "line " + std::to_string(number) + ": not \"HH:MM:SS.mmm Title\"";
      return false;
    }
    std::string title;
    if (space != std::string::npos) {
      const size_t from = line.find_first_not_of(" \t", space);
      if (from != std::string::npos) title = line.substr(from);
    }
    out.push_back({*ms, 0, title});
  }
  return true;
}

bool readChapterFile(const std::string& path, std::vector<Chapter>& out, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read " + path;
    return false;
  }
  std::string first;
  std::getline(in, first);
  const bool ffmetadata = trimEnd(first) == ";FFMETADATA1";
  if (!ffmetadata) in.seekg(0);
  std::string why;
  const bool ok = ffmetadata ? parseFfmetadata(in, out, why) : parseLines(in, out, why);
  if (!ok) error = path + ": " + why;
  return ok;
}

int failure(const std::string& message) {
  std::fprintf(stderr, "quorvane: %s\n", message.c_str());
  return kExitFailed;
}

int runChapters(const ChaptersOptions& o) {
  const int actions = !o.importFrom.empty() + !o.exportTo.empty() + o.remove;
  if (actions > 1) return usageError("choose one of --import, --export and --remove");
  if (o.json && actions > 0) return usageError("--json only goes with listing");
  std::vector<Chapter> imported;
  if (!o.importFrom.empty()) {
    std::string error;
    if (!readChapterFile(o.importFrom, imported, error)) return usageError(error);
  }
  const bool edit = !o.importFrom.empty() || o.remove;
  auto opened = TagFile::open(o.file, edit ? OpenMode::Edit : OpenMode::Read);
  if (!opened.ok()) {
    return failure("cannot open " + o.file + ": " + MP4ReasonText(opened.reason));
  }
  TagFile& file = *opened.value;
  if (edit) {
    const Status set = o.remove ? file.removeChapters() : file.setChapters(imported);
    if (!set) {
      return failure("cannot set the chapters of " + o.file + ": " + MP4ReasonText(set.reason));
    }
    if (const Status saved = file.save(); !saved) {
      return failure("cannot write " + o.file + ": " + MP4ReasonText(saved.reason) +
                     "; the file is as it was");
    }
    return kExitOk;
  }
  const auto read = file.chapters();
  if (!read.ok()) {
    return failure("cannot read the chapters of " + o.file + ": " + MP4ReasonText(read.reason));
  }
  const Chapters& chapters = *read.value;
  if (!o.exportTo.empty()) {
    std::ofstream out(o.exportTo, std::ios::binary | std::ios::trunc);
    out << lines(chapters.list);
    out.close();
    if (!out) return failure("cannot write " + o.exportTo);
    return kExitOk;
  }
  if (o.json) {
    nlohmann::json list = nlohmann::json::array();
    for (const Chapter& c : chapters.list) {
      list.push_back({{"start", c.startMs}, {"duration", c.durationMs}, {"title", c.title}});
    }
    const nlohmann::json doc = {
        {"file", o.file}, {"kind", kindName(chapters.kind)}, {"chapters", list}};
    std::printf("%s\n", doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
    return kExitOk;
  }
  std::fputs(lines(chapters.list).c_str(), stdout);
  return kExitOk;
}

}  // namespace

Command addChaptersCommand(CLI::App& parent) {
  auto options = std::make_shared<ChaptersOptions>();
  CLI::App* app = parent.add_subcommand(
      "chapters",
      "List the chapters of FILE (\"HH:MM:SS.mmm Title\" lines), or import, export or remove "
      "them");
  app->add_option("FILE", options->file, "An MPEG-4 file")->type_name("PATH")->required();
  app->add_flag("--json", options->json, "List as JSON: kind (track, nero, none) and chapters");
  app->add_option("--import", options->importFrom,
                  "Set the chapters from F: \"HH:MM:SS.mmm Title\" lines or an ffmpeg metadata "
                  "file with [CHAPTER] blocks")
      ->type_name("F");
  app->add_option("--export", options->exportTo, "Write the chapters to F as lines")
      ->type_name("F");
  app->add_flag("--remove", options->remove, "Remove the chapters (both kinds)");
  return {app, [options] { return runChapters(*options); }};
}

}  // namespace quorvane::tool
