// quorvane chapters FILE: lists the chapters (text or JSON), or sets them from a file
// (--import), writes them to one (--export), or removes them (--remove).
//
// The text form is one chapter a line, "HH:MM:SS.mmm Title"; --import also reads an
// ffmpeg metadata file (chapter_file.h). "-" imports from standard input and exports
// to standard output.
#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "chapter_file.h"
#include "command.h"
#include "file_check.h"
#include "quorvane/edit.h"
#include "visible_text.h"

namespace quorvane::tool {

namespace {

struct ChaptersOptions {
  std::string file;
  bool json = false;
  std::string importFrom;
  std::string exportTo;
  bool remove = false;
};

std::string lines(const std::vector<Chapter>& list) {
  std::string out;
  for (const Chapter& c : list) out += chapterClock(c.startMs) + " " + c.title + "\n";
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

int failure(const std::string& message) {
  std::fprintf(stderr, "quorvane: %s\n", visibleText(message).c_str());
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
      return failure("cannot set the chapters of " + o.file + ": " +
                     (set.detail.empty() ? std::string(MP4ReasonText(set.reason)) : set.detail));
    }
    if (const Status saved = file.save(); !saved) return failure(saveFailure(o.file, saved.reason));
    return kExitOk;
  }
  const auto read = file.chapters();
  if (!read.ok()) {
    return failure("cannot read the chapters of " + o.file + ": " + MP4ReasonText(read.reason));
  }
  const Chapters& chapters = *read.value;
  if (o.exportTo == "-") {
    const std::string text = lines(chapters.list);
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() ||
        std::fflush(stdout) != 0) {
      return failure("cannot write to standard output");
    }
    return kExitOk;
  }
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
  // The listing is for a person: titles made visible (an export keeps them exact).
  for (const Chapter& c : chapters.list) {
    std::printf("%s %s\n", chapterClock(c.startMs).c_str(), visibleText(c.title).c_str());
  }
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
                  "Set the chapters from F (- for standard input): \"HH:MM:SS.mmm Title\" "
                  "lines or an ffmpeg metadata file with [CHAPTER] blocks")
      ->type_name("F");
  app->add_option("--export", options->exportTo,
                  "Write the chapters to F (- for standard output) as lines")
      ->type_name("F");
  app->add_flag("--remove", options->remove, "Remove the chapters (both kinds)");
  return {app, [options] { return runChapters(*options); }};
}

}  // namespace quorvane::tool
