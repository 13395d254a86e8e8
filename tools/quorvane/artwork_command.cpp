// quorvane artwork FILE --export OUT: the covers as the file stores them,
// each in its own format.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "command.h"
#include "cover_info.h"
#include "file_bytes.h"
#include "standard_output.h"
#include "tag_save.h"
#include "visible_text.h"

namespace quorvane::tool {

namespace {

struct ArtworkOptions {
  std::string file;
  std::string exportPath;
  unsigned index = 0;  // 1-based; 0 for every cover
  bool quiet = false;
};

// The covers' stored bytes, in file order; false with the message in `error`.
bool readCovers(const std::string& path, std::vector<Cover>& covers, std::string& error) {
  auto file = openTags(path, OpenMode::Read, error);
  if (!file) return false;
  covers = file->covers();
  return true;
}

// OUT without an image extension it may carry: "cover.jpg" -> "cover".
std::string stemOf(const std::string& path) {
  const auto dot = path.find_last_of('.');
  // A dot followed by a slash belongs to a directory: "out.d/cover" has no extension and is
  // returned whole.
  if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return path;
  std::string extension = path.substr(dot + 1);
  // The comparison ignores case, so "Cover.JPG" gives "Cover". The lambda takes unsigned char
  // because tolower is undefined for negative values other than EOF.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const std::string& known : coverExtensions()) {
    if (extension == known) return path.substr(0, dot);
  }
  // An unknown ending is part of the name and stays.
  return path;
}

// False, said on stderr, when the bytes did not all go out.
bool writeStandardOutput(std::span<const std::uint8_t> bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  // The count from fwrite is not looked at; success is judged here, for the stream as a whole.
  return standardOutputWritten();
}

int runArtwork(const ArtworkOptions& options) {
  const bool toStandardOutput = options.exportPath == "-";
  // Checked before the file is opened, so image bytes never go to a terminal and the mistake is
  // reported as one of usage.
  if (toStandardOutput && ::isatty(1)) {
    return usageError("--export -: standard output is a terminal; redirect it to a file");
  }
  std::vector<Cover> covers;
  std::string error;
  if (!readCovers(options.file, covers, error)) {
    printError(error);
    return kExitFailed;
  }
  if (covers.empty()) {
    printError(options.file + " has no artwork");
    return kExitFailed;
  }
  // Index 0, for every cover, passes this test. Together with the check for no covers it
  // guarantees that at least one is chosen below, which chosen.front() needs.
  if (options.index > covers.size()) {
    printError(options.file + " has " + std::to_string(covers.size()) + " cover" +
               (covers.size() == 1 ? "" : "s") + "; there is no cover " +
               std::to_string(options.index));
    return kExitFailed;
  }
  std::vector<std::size_t> chosen;
  for (std::size_t i = 0; i < covers.size(); ++i) {
    // The option counts from 1 and the vector from 0, so --index 2 chooses entry 1.
    if (options.index == 0 || options.index == i + 1) chosen.push_back(i);
  }
  if (toStandardOutput) {
    if (chosen.size() > 1) {
      printError(options.file + " has " + std::to_string(covers.size()) +
                 " covers; choose one with --index N to write it to standard output");
      return kExitFailed;
    }
    return writeStandardOutput(covers[chosen.front()].bytes) ? kExitOk : kExitFailed;
  }
  const std::string stem = stemOf(options.exportPath);
  for (std::size_t i : chosen) {
    const Cover& cover = covers[i];
    // The number is the cover's place in the file and appears only when several are written:
    // --index 2 alone gives "cover.jpg", not "cover-2.jpg". The extension follows the cover's
    // format, whatever OUT said.
    const std::string target = stem + (chosen.size() > 1 ? "-" + std::to_string(i + 1) : "") + "." +
                               coverExtension(describeCover(cover).format);
    // The first failure ends the export; covers written before it stay on disk.
    if (!writeFileBytes(target, cover.bytes, error)) {
      printError("cannot write " + target + ": " + error);
      return kExitFailed;
    }
    if (!options.quiet) std::printf("%s\n", visibleText(target).c_str());
  }
  return kExitOk;
}

}  // namespace

Command addArtworkCommand(CLI::App& parent) {
  // The parser fills these fields after this function has returned, so the options are shared with
  // the returned lambda, which keeps them alive.
  auto options = std::make_shared<ArtworkOptions>();
  CLI::App* app = addSubcommand(parent, "artwork", "Export the cover art of a file");
  app->add_option("FILE", options->file, "An MPEG-4 file")->type_name("PATH")->required();
  app->add_option("--export", options->exportPath,
                  "Write each cover's stored bytes to OUT with the extension of its own "
                  "format (cover.png, cover.jpg; several covers as cover-1.jpg, "
                  "cover-2.png, ...) and print the names written; \"-\": the one cover to "
                  "standard output")
      ->type_name("OUT")
      ->required();
  // The check refuses 0, so a 0 in the options can only mean that --index was not given.
  app->add_option("--index", options->index, "Only cover N (from 1, in file order)")
      ->type_name("N")
      ->check(CLI::PositiveNumber.description(""));
  app->add_flag("-q,--quiet", options->quiet, "Do not print the names written");
  return {app, [options] { return runArtwork(*options); }};
}

}  // namespace quorvane::tool
