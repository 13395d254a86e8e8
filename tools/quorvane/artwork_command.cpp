// quorvane artwork FILE --export OUT.png: the cover art as a PNG file.
#include <cstdio>
#include <memory>
#include <string>

#include "command.h"
#include "file_bytes.h"
#include "file_check.h"

namespace quorvane::tool {

namespace {

struct ArtworkOptions {
  std::string file;
  std::string exportPath;
};

int runArtwork(const ArtworkOptions& options) {
  std::string error;
  auto record = openRecord(options.file, Access::Read, error);
  if (!record) {
    std::fprintf(stderr, "quorvane: %s\n", error.c_str());
    return kExitFailed;
  }
  ImageRef image = record->artwork();
  if (!image) {
    std::fprintf(stderr, "quorvane: %s has no artwork\n", options.file.c_str());
    return kExitFailed;
  }
  const auto png = encodePNG(image->representations());
  if (!png) {
    std::fprintf(stderr, "quorvane: cannot encode the artwork of %s as PNG\n",
                 options.file.c_str());
    return kExitFailed;
  }
  if (!writeFileBytes(options.exportPath, *png, error)) {
    std::fprintf(stderr, "quorvane: cannot write %s: %s\n", options.exportPath.c_str(),
                 error.c_str());
    return kExitFailed;
  }
  return kExitOk;
}

}  // namespace

Command addArtworkCommand(CLI::App& parent) {
  auto options = std::make_shared<ArtworkOptions>();
  CLI::App* app = parent.add_subcommand("artwork", "Export the cover art of a file");
  app->add_option("FILE", options->file, "An MPEG-4 file")->type_name("PATH")->required();
  app->add_option("--export", options->exportPath, "Write the cover art to this PNG file")
      ->type_name("OUT.png")
      ->required();
  return {app, [options] { return runArtwork(*options); }};
}

}  // namespace quorvane::tool
