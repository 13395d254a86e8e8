// quorvane: shows and edits the metadata of MPEG-4 files.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>
#include <vector>

#include "command.h"
#include "quorvane/version.h"

using namespace quorvane::tool;

int main(int argc, char** argv) {
  try {
    CLI::App app{"Shows and edits the metadata of MPEG-4 files (.mp4, .m4v, .m4a, .mov).",
                 "quorvane"};
    app.require_subcommand(1);
    app.failure_message([](const CLI::App* failed, const CLI::Error& e) {
      return "quorvane: " + CLI::FailureMessage::simple(failed, e);
    });
    app.add_flag_callback(
        "--version",
        [] {
          std::fputs(reinterpret_cast<const char*>(QuorvaneVersionString), stdout);
          throw CLI::Success();
        },
        "Print the version and exit");
    const std::vector<Command> commands = {
        addShowCommand(app),     addSetCommand(app),     addCopyCommand(app),
        addClearCommand(app),    addArtworkCommand(app), addOptimizeCommand(app),
        addChaptersCommand(app),
    };
    try {
      app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
      const int status = app.exit(e);
      return status == 0 ? kExitOk : kExitUsage;
    }
    for (const Command& command : commands) {
      if (command.app->parsed()) return command.run();
    }
    return usageError("no command given (see quorvane --help)");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quorvane: %s\n", e.what());
    return kExitFailed;
  }
}
