// A subcommand: its CLI11 parser and what runs once it has parsed.
#ifndef QUORVANE_TOOL_COMMAND_H
#define QUORVANE_TOOL_COMMAND_H

#include <CLI/CLI.hpp>
#include <functional>
#include <string>

#include "batch.h"

namespace quorvane::tool {

// Exit statuses.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;  // some file could not be done
inline constexpr int kExitUsage = 2;   // bad arguments; no file was touched

struct Command {
  CLI::App* app = nullptr;
  std::function<int()> run;
};

// A subcommand whose help ends with the exit statuses and how to name a file
// that starts with '-'.
CLI::App* addSubcommand(CLI::App& parent, const std::string& name, const std::string& description);

// The "Exit status:" block that ends every help page.
std::string exitStatusText();

// "-j N" (threads for a batch, at least 1; defaults to the number of cores)
// and "-q" (no progress bar, notes or summary).
void addBatchOptions(CLI::App& app, BatchSettings& settings);

// Prints "quorvane: <message>" on stderr and gives kExitUsage.
int usageError(const std::string& message);

// Prints "quorvane: <message>" on stderr, its control characters visible.
void printError(const std::string& message);

Command addShowCommand(CLI::App& parent);
Command addSetCommand(CLI::App& parent);
Command addCopyCommand(CLI::App& parent);
Command addClearCommand(CLI::App& parent);
Command addArtworkCommand(CLI::App& parent);
Command addOptimizeCommand(CLI::App& parent);
Command addChaptersCommand(CLI::App& parent);

}  // namespace quorvane::tool

#endif
