// quorvane: shows and edits the metadata of MPEG-4 files.
#include <fcntl.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "command.h"
#include "help_pages.h"
#include "quorvane/version.h"
#include "standard_output.h"
#include "tag_json.h"
#include "visible_text.h"

using namespace quorvane::tool;

namespace {

std::string commandList(const std::vector<Command>& commands) {
  std::string names;
  for (const Command& command : commands) {
    if (!names.empty()) names += ", ";
    names += command.app->get_name();
  }
  return names;
}

// "quorvane bogus": CLI11 would only say that a command is required.
const char* unknownCommand(int argc, char** argv, const std::vector<Command>& commands) {
  if (argc < 2 || argv[1][0] == '-') return nullptr;
  for (const Command& command : commands) {
    if (command.app->get_name() == argv[1]) return nullptr;
  }
  return argv[1];
}

bool isOption(const CLI::App& app, std::string_view token) {
  if (token.starts_with("--")) {
    const std::string name(token.substr(0, token.find('=')));
    return app.get_option_no_throw(name) != nullptr;
  }
  // "-j4", "-qj4": the first letter names the option.
  return app.get_option_no_throw(std::string("-") + token[1]) != nullptr;
}

// An argument of the command that starts with '-' and is none of its
// options, before any "--": most likely a file name taken for an option.
const char* unknownOption(int argc, char** argv, const CLI::App& command) {
  bool inCommand = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view token = argv[i];
    if (!inCommand) {
      inCommand = token == command.get_name();
      continue;
    }
    if (token == "--") return nullptr;
    if (token.size() > 1 && token[0] == '-' && !isOption(command, token)) return argv[i];
  }
  return nullptr;
}

int unknownOptionError(const CLI::App& command, const std::string& token) {
  const std::string name = command.get_name();
  std::string message = token + " is not an option of " + name;
  if (CLI::ExistingFile(token).empty()) {
    message += "; a file name that starts with '-' goes after --: quorvane " + name +
               " [OPTIONS] -- " + token;
  } else {
    message += " (see quorvane " + name + " --help)";
  }
  return usageError(message);
}

// The tool's version on a line of its own, then the library's version string (which
// ends with a line feed).
void printVersion() {
  std::fputs("quorvane " QUORVANE_TOOL_VERSION "\n", stdout);
  std::fputs(reinterpret_cast<const char*>(QuorvaneVersionString), stdout);
}

// A standard descriptor the caller closed would be the next file opened, a movie among
// them, and whatever is printed meanwhile would land in it. Each takes a device instead:
// input reads nothing, and output fails as a full disk does, so that the tool still
// says it could not write.
void holdStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int held = ::open(fd == 0 ? "/dev/null" : "/dev/full", fd == 0 ? O_RDONLY : O_WRONLY);
    if (held == -1) held = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (held != -1 && held != fd) ::close(held);  // the lowest free number: never so
  }
}

int run(int argc, char** argv) {
  // Scripts ask for the version alone: answered before the commands and their
  // options are built, which costs more than the answer.
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    printVersion();
    return kExitOk;
  }
  try {
    CLI::App app{"Shows and edits the metadata of MPEG-4 files (.mp4, .m4v, .m4a, .mov).",
                 "quorvane"};
    app.require_subcommand(1);
    app.failure_message([](const CLI::App* failed, const CLI::Error& e) {
      // CLI11's message is lines of its own; each is made visible.
      std::string lines;
      std::istringstream message(CLI::FailureMessage::simple(failed, e));
      for (std::string line; std::getline(message, line);) {
        lines += (lines.empty() ? "quorvane: " : "") + visibleText(line) + "\n";
      }
      return lines;
    });
    app.add_flag_callback(
        "--version",
        [] {
          printVersion();
          throw CLI::Success();
        },
        "Print the tool's version, then the library's, and exit");
    // Read by the build, which makes the manual page and the completion from them.
    app.add_flag_callback(
           "--man-page",
           [&app] {
             std::fputs(manPage(app).c_str(), stdout);
             throw CLI::Success();
           },
           "Print the manual page (roff) and exit")
        ->group("");
    app.add_flag_callback(
           "--bash-completion",
           [&app] {
             std::fputs(bashCompletion(app).c_str(), stdout);
             throw CLI::Success();
           },
           "Print the bash completion script and exit")
        ->group("");
    app.add_flag_callback(
        "--json-schema",
        [] {
          std::fputs((tagsSchema().dump(2) + "\n").c_str(), stdout);
          throw CLI::Success();
        },
        "Print the JSON Schema of show --json and exit");
    const std::vector<Command> commands = {
        addShowCommand(app),     addSetCommand(app),     addCopyCommand(app),
        addClearCommand(app),    addArtworkCommand(app), addOptimizeCommand(app),
        addChaptersCommand(app),
    };
    // Set once the commands exist: a command made after it would inherit it, and
    // a command's help is no place to send the reader to a command's help.
    app.footer("Run quorvane COMMAND --help for the options of a command.\n\n" + exitStatusText());
    for (const Command& command : commands) {
      if (command.app->get_footer().empty()) command.app->footer(exitStatusText());
    }
    if (argc < 2) {
      return usageError("no command given (the commands: " + commandList(commands) +
                        "; see quorvane --help)");
    }
    if (const char* name = unknownCommand(argc, argv, commands)) {
      return usageError("unknown command \"" + std::string(name) +
                        "\" (the commands: " + commandList(commands) + ")");
    }
    try {
      app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
      if (e.get_exit_code() != static_cast<int>(CLI::ExitCodes::Success)) {
        for (const Command& command : commands) {
          if (!command.app->parsed()) continue;
          if (const char* token = unknownOption(argc, argv, *command.app)) {
            return unknownOptionError(*command.app, token);
          }
        }
      }
      const int status = app.exit(e);
      return status == 0 ? kExitOk : kExitUsage;
    }
    for (const Command& command : commands) {
      if (command.app->parsed()) return command.run();
    }
    return usageError("no command given (see quorvane --help)");
  } catch (const std::bad_alloc&) {
    printError(outOfMemoryText());
    return kExitFailed;
  } catch (const std::exception& e) {
    printError(e.what());
    return kExitFailed;
  }
}

}  // namespace

int main(int argc, char** argv) {
  holdStandardDescriptors();
  const int status = run(argc, argv);
  // Help, listings and names written: a run whose output was lost has not succeeded.
  if (!standardOutputWritten() && status == kExitOk) return kExitFailed;
  return status;
}
