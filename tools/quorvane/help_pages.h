// The manual page and the bash completion script, made from the parser's own
// commands and options so that they cannot drift from `--help`.
#ifndef QUORVANE_TOOL_HELP_PAGES_H
#define QUORVANE_TOOL_HELP_PAGES_H

#include <CLI/CLI.hpp>
#include <string>

namespace quorvane::tool {

// quorvane(1) in roff.
std::string manPage(CLI::App& app);

// A bash script defining the completion of quorvane's commands, options and
// field names.
std::string bashCompletion(CLI::App& app);

}  // namespace quorvane::tool

#endif
