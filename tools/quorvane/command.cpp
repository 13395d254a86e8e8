/*
 * Gives the subcommands their common parts: a parser with a uniform help footer, the batch
 * options, and error output. A subcommand's builder calls addSubcommand first, adds its own
 * options, then has addBatchOptions bind the shared ones to its settings. When it runs, bad
 * arguments go through usageError, which prints the message and supplies the exit status.
 */
#include "command.h"

#include <cstdio>

#include "visible_text.h"

namespace quorvane::tool {

// More threads than this only add contention on the disk.
constexpr unsigned kMaxJobs = 1024;

CLI::App* addSubcommand(CLI::App& parent, const std::string& name, const std::string& description) {
  CLI::App* app = parent.add_subcommand(name, description);
  app->footer(
      "A file name that starts with '-' goes after --, as in\n"
      "  quorvane " +
      name + " [OPTIONS] -- -file.m4v\n\n" + exitStatusText());
  return app;
}

std::string exitStatusText() {
  return "Exit status:\n"
         "  0  every file was done\n"
         "  1  some file could not be done (the others were)\n"
         "  2  bad arguments; no file was touched";
}

void addBatchOptions(CLI::App& app, BatchSettings& settings) {
  // Zero means that -j was not given. The range check below applies only to a value the user
  // types, so "-j 0" is refused while this default stays.
  settings.jobs = 0;
  app.add_option("-j,--jobs", settings.jobs,
                 "Files worked on at once (default: the number of cores, and for set, copy "
                 "and clear no more than one for each 32 files)")
      ->type_name("N")
      ->check(CLI::Range(1u, kMaxJobs).description(""));
  app.add_flag("-q,--quiet", settings.quiet,
               "No progress bar, notes or summary line; errors still show");
}

void printError(const std::string& message) {
  std::fprintf(stderr, "quorvane: %s\n", visibleText(message).c_str());
}

// Returning the status lets a caller report and leave in one statement: return usageError(...).
int usageError(const std::string& message) {
  printError(message);
  return kExitUsage;
}

}  // namespace quorvane::tool
