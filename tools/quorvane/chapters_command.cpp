// quorvane chapters FILE...: lists the chapters of each file (text or JSON), or sets
// them from a chapter file (--import), writes them to one (--export), or removes them
// (--remove).
//
// Chapter files come in three formats (chapter_file.h), chosen with --format: lines
// ("HH:MM:SS.mmm Title", the default of --export), ffmpeg's metadata files and OGM
// chapter files; --import detects the format when none is given. "-" imports from
// standard input and exports to standard output.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "batch.h"
#include "chapter_file.h"
#include "command.h"
#include "distinct_files.h"
#include "file_bytes.h"
#include "file_check.h"
#include "quorvane/edit.h"
#include "standard_output.h"
#include "tag_save.h"
#include "visible_text.h"

namespace quorvane::tool {

namespace {

struct ChaptersOptions {
  std::vector<std::string> files;
  bool json = false;
  std::string importFrom;
  std::string exportTo;
  std::string format;
  bool remove = false;
  BatchSettings batch;
};

// What --export stands for in the export's name: the file's path without its extension.
constexpr std::string_view kPathStem = "{}";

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

Outcome failure(std::string message) { return {false, "", std::move(message), {}}; }

// "dir/ep1.mp4" -> "dir/ep1"; a name without an extension stays as it is.
std::string pathStem(const std::string& path) {
  const auto dot = path.find_last_of('.');
  const auto slash = path.find_last_of('/');
  if (dot == std::string::npos || dot == 0 || (slash != std::string::npos && dot <= slash + 1)) {
    return path;
  }
  return path.substr(0, dot);
}

// The export's name for `file`: each "{}" of `pattern` replaced by the file's stem.
std::string exportName(const std::string& pattern, const std::string& file) {
  std::string out;
  for (size_t pos = 0;;) {
    const size_t at = pattern.find(kPathStem, pos);
    if (at == std::string::npos) return out + pattern.substr(pos);
    out += pattern.substr(pos, at - pos) + pathStem(file);
    pos = at + kPathStem.size();
  }
}

// The device and inode of an existing file.
std::optional<std::pair<dev_t, ino_t>> identity(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return std::make_pair(st.st_dev, st.st_ino);
}

// Whether the file at `path` is a movie (a box typed ftyp first): an export pattern
// such as {}.mp4 must not replace one the user did not name.
bool holdsMovie(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  unsigned char header[8] = {};
  const bool movie = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                     ::pread(fd, header, sizeof header, 0) == ssize_t(sizeof header) &&
                     std::string_view(reinterpret_cast<const char*>(header) + 4, 4) == "ftyp";
  ::close(fd);
  return movie;
}

// Where a name lands: its folder's device and inode and its last part, so that "a.txt",
// "./a.txt" and a path through a link to the folder are one place; the normal absolute
// path when the folder does not exist.
std::string placeOf(const std::string& name) {
  const std::filesystem::path path(name);
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
  if (auto id = identity(folder.string())) {
    return std::to_string(id->first) + ":" + std::to_string(id->second) + "/" +
           path.filename().string();
  }
  std::error_code error;
  return std::filesystem::absolute(path, error).lexically_normal().string();
}

// The export names, one per file; an error when one of them would write over one of
// the files (or another export), or several files would go to one name.
std::optional<std::string> planExports(const ChaptersOptions& o,
                                       const std::vector<std::string>& files,
                                       std::vector<std::string>& names) {
  const bool several = files.size() > 1;
  if (o.exportTo == "-") {
    if (several) return "--export - writes one file's chapters; name several with {} in it";
    names = {"-"};
    return std::nullopt;
  }
  if (several && o.exportTo.find(kPathStem) == std::string::npos) {
    return "--export " + o.exportTo +
           " names one file for several; put {} in it (each file's path without its "
           "extension: --export {}.txt)";
  }
  if (auto problem = pathProblem(o.exportTo)) return problem;
  std::set<std::pair<dev_t, ino_t>> inputs;
  for (const std::string& file : files) {
    if (auto id = identity(file)) inputs.insert(*id);
  }
  std::set<std::string> taken;
  for (const std::string& file : files) {
    std::string name = exportName(o.exportTo, file);
    if (!taken.insert(placeOf(name)).second)
      return "--export writes " + name + " twice; the names collide";
    if (auto id = identity(name); id && inputs.count(*id)) {
      return "--export " + name + " would write over a file it reads";
    }
    if (holdsMovie(name)) return "--export " + name + " would write over a movie";
    names.push_back(std::move(name));
  }
  return std::nullopt;
}

// The file's chapters, or why they cannot be read.
std::optional<Chapters> chaptersOf(const std::string& path, std::string& error) {
  auto file = openTags(path, OpenMode::Read, error);
  if (!file) return std::nullopt;
  auto read = file->chapters();
  if (!read) {
    error = "cannot read the chapters of " + path + ": " + MP4ReasonText(read.reason);
    return std::nullopt;
  }
  return std::move(*read.value);
}

Outcome listFile(const ChaptersOptions& o, const std::string& path) {
  std::string error;
  const std::optional<Chapters> read = chaptersOf(path, error);
  if (!read) return failure(error);
  const Chapters& chapters = *read;
  const bool several = o.files.size() > 1;
  Outcome outcome;
  if (o.json) {
    nlohmann::json list = nlohmann::json::array();
    for (const Chapter& c : chapters.list) {
      list.push_back({{"start", c.startMs}, {"duration", c.durationMs}, {"title", c.title}});
    }
    const nlohmann::json doc = {
        {"file", path}, {"kind", kindName(chapters.kind)}, {"chapters", list}};
    // One file: an indented object; several: one object a line (JSON Lines).
    outcome.output =
        doc.dump(several ? -1 : 2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    return outcome;
  }
  // The listing is for a person: names and titles made visible (an export keeps them).
  const std::string indent = several ? "  " : "";
  if (several) outcome.output = visibleText(path) + "\n";
  for (const Chapter& c : chapters.list) {
    outcome.output += indent + chapterClock(c.startMs) + " " + visibleText(c.title) + "\n";
  }
  if (several && chapters.list.empty()) outcome.output += "  (no chapters)\n";
  return outcome;
}

Outcome exportFile(ChapterFormat format, const std::string& path, const std::string& target) {
  std::string error;
  const std::optional<Chapters> read = chaptersOf(path, error);
  if (!read) return failure(error);
  std::string text;
  if (!renderChapterFile(read->list, format, text, error)) {
    return failure("cannot export the chapters of " + path + ": " + error);
  }
  const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  if (target == "-") {
    std::fwrite(text.data(), 1, text.size(), stdout);
    return {standardOutputWritten(), "", "", {}};  // a failure is said once, there
  }
  if (!writeFileBytes(target, bytes, error))
    return failure("cannot write " + target + ": " + error);
  return {};
}

Outcome editFile(const ChaptersOptions& o, const std::vector<Chapter>& imported,
                 const std::string& path) {
  std::string error;
  auto file = openTags(path, OpenMode::Edit, error);
  if (!file) return failure(error);
  const Status set = o.remove ? file->removeChapters() : file->setChapters(imported);
  if (!set) {
    return failure("cannot set the chapters of " + path + ": " +
                   (set.detail.empty() ? std::string(MP4ReasonText(set.reason)) : set.detail));
  }
  if (const Status saved = file->save(); !saved) return failure(saveFailure(path, saved.reason));
  return {};
}

int runChapters(const ChaptersOptions& o) {
  const int actions = !o.importFrom.empty() + !o.exportTo.empty() + o.remove;
  if (actions > 1) return usageError("choose one of --import, --export and --remove");
  if (o.json && actions > 0) return usageError("--json only goes with listing");
  if (!o.format.empty() && o.importFrom.empty() && o.exportTo.empty()) {
    return usageError(
        "--format goes with --import or --export (--export - prints the chapters "
        "in that format)");
  }
  const std::optional<ChapterFormat> format =
      o.format.empty() ? std::nullopt : chapterFormatNamed(o.format);
  for (const std::string& file : o.files) {
    if (auto problem = pathProblem(file)) return usageError(*problem);
  }
  std::vector<Chapter> imported;
  if (!o.importFrom.empty()) {
    std::string error;
    if (auto problem = pathProblem(o.importFrom)) return usageError(*problem);
    if (!readChapterFile(o.importFrom, format, imported, error)) return usageError(error);
  }
  BatchSettings batch = o.batch;
  // A file named twice (or through another path) is exported or saved once.
  const std::vector<std::string> files = actions > 0 ? distinctFiles(o.files) : o.files;
  if (!o.exportTo.empty()) {
    std::vector<std::string> names;
    if (auto problem = planExports(o, files, names)) return usageError(*problem);
    const ChapterFormat chosen = format.value_or(ChapterFormat::Lines);
    // Standard output takes one file's export, written as it is read.
    if (names.front() == "-") batch.quiet = true;
    std::map<std::string, std::string> targets;
    for (size_t i = 0; i < names.size(); ++i) targets[files[i]] = names[i];
    return runBatch(files, batch, [&](const std::string& path) {
      return exportFile(chosen, path, targets.at(path));
    });
  }
  if (actions > 0) {
    return runBatch(files, batch,
                    [&](const std::string& path) { return editFile(o, imported, path); });
  }
  // Text listings of several files are set apart by a blank line; JSON lines follow.
  const std::string separator = o.json || o.files.size() == 1 ? "" : "\n";
  return runBatch(
      o.files, batch, [&](const std::string& path) { return listFile(o, path); }, separator);
}

}  // namespace

Command addChaptersCommand(CLI::App& parent) {
  auto options = std::make_shared<ChaptersOptions>();
  CLI::App* app = addSubcommand(
      parent, "chapters",
      "List the chapters of each FILE (\"HH:MM:SS.mmm Title\" lines; with several files, each "
      "under its name), or import, export or remove them");
  app->add_option("FILE", options->files, "MPEG-4 files")->type_name("PATH")->required();
  app->add_flag("--json", options->json,
                "List as JSON: file, kind (track, nero, none) and chapters (start, duration, "
                "title; in ms); several files: one object a line");
  app->add_option("--import", options->importFrom,
                  "Set each file's chapters from F (- for standard input), in the format of "
                  "--format, or the one F's first line shows")
      ->type_name("F");
  app->add_option("--export", options->exportTo,
                  "Write the chapters to F (- for standard output) in the format of --format "
                  "(lines when not given); with several files, {} in F stands for each file's "
                  "path without its extension")
      ->type_name("F");
  app->add_option("--format", options->format,
                  "The chapter file's format: lines (\"HH:MM:SS.mmm Title\"), ffmetadata "
                  "(ffmpeg's \";FFMETADATA1\" with [CHAPTER] blocks: ffmpeg -i FILE -f "
                  "ffmetadata F writes it, -i F -map_chapters 1 reads it) or ogm "
                  "(\"CHAPTER01=HH:MM:SS.mmm\" and \"CHAPTER01NAME=Title\" lines)")
      ->type_name("lines|ffmetadata|ogm")
      ->check(CLI::IsMember({"lines", "ffmetadata", "ogm"}).description(""));
  app->add_flag("--remove", options->remove, "Remove the chapters (both kinds)");
  addBatchOptions(*app, options->batch);
  return {app, [options] { return runChapters(*options); }};
}

}  // namespace quorvane::tool
