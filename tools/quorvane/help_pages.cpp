#include "help_pages.h"

#include <cctype>
#include <sstream>
#include <vector>

#include "tag_fields.h"

namespace quorvane::tool {

namespace {

std::vector<CLI::App*> commandsOf(CLI::App& app) {
  return app.get_subcommands([](CLI::App*) { return true; });
}

// Options shown in --help: a hidden one has no group.
std::vector<const CLI::Option*> shownOptions(const CLI::App& app) {
  return app.get_options([](const CLI::Option* option) { return !option->get_group().empty(); });
}

bool takesValue(const CLI::Option& option) { return option.get_expected_min() > 0; }

// The values an option takes when its type name lists them ("jpeg|png", before what a
// check adds after a colon), space-separated; empty for any other.
std::string choicesOf(const CLI::Option& option) {
  const std::string full = option.get_type_name();
  const std::string name = full.substr(0, full.find(':'));
  if (name.find('|') == std::string::npos) return "";
  std::string out;
  for (char c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '|' && c != '-') return "";
    out += c == '|' ? ' ' : c;
  }
  return out;
}

// Text in roff: backslashes escaped, and no line may start with a control
// character ('.' or '\'').
std::string roff(const std::string& text) {
  std::string out;
  bool lineStart = true;
  for (char c : text) {
    if (lineStart && (c == '.' || c == '\'')) out += "\\&";
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
    lineStart = c == '\n';
  }
  return out;
}

std::string optionNames(const CLI::Option& option) {
  std::string names;
  for (const std::string& s : option.get_snames()) {
    names += (names.empty() ? "" : ", ") + std::string("\\fB") + roff("-" + s) + "\\fR";
  }
  for (const std::string& l : option.get_lnames()) {
    names += (names.empty() ? "" : ", ") + std::string("\\fB") + roff("--" + l) + "\\fR";
  }
  if (takesValue(option)) names += " \\fI" + roff(option.get_type_name()) + "\\fR";
  return names;
}

std::string usageLine(const CLI::App& command) {
  std::string line = "\\fBquorvane " + roff(command.get_name()) + "\\fR [\\fIOPTIONS\\fR]";
  for (const CLI::Option* option : command.get_options()) {
    if (!option->get_positional()) continue;
    std::string name = "\\fI" + roff(option->get_name()) + "\\fR";
    if (option->get_items_expected_max() > 1) name += "...";
    line += option->get_required() ? " " + name : " [" + name + "]";
  }
  return line;
}

// The footer's exit-status block, which every command shares.
std::string exitStatusOf(const std::string& footer) {
  const auto at = footer.find("Exit status:\n");
  return at == std::string::npos ? "" : footer.substr(at + 13);
}

}  // namespace

std::string manPage(CLI::App& app) {
  std::ostringstream out;
  out << ".TH QUORVANE 1 \"\" \"Quorvane 1\" \"User Commands\"\n"
      << ".SH NAME\nquorvane \\- shows and edits the metadata of MPEG-4 files\n"
      << ".SH SYNOPSIS\n\\fBquorvane\\fR \\fICOMMAND\\fR [\\fIOPTIONS\\fR] \\fIFILE\\fR...\n"
      << ".br\n\\fBquorvane\\fR \\fB\\-\\-help\\fR | \\fB\\-\\-version\\fR | "
         "\\fB\\-\\-json\\-schema\\fR\n"
      << ".SH DESCRIPTION\n"
      << roff(app.get_description()) << "\n"
      << ".PP\nA file name that starts with '\\-' goes after \\fB\\-\\-\\fR, as in "
      << "\\fBquorvane show \\-\\- \\-file.m4v\\fR.\n"
      << ".SH OPTIONS\n";
  for (const CLI::Option* option : shownOptions(app)) {
    out << ".TP\n" << optionNames(*option) << "\n" << roff(option->get_description()) << "\n";
  }
  out << ".SH COMMANDS\n";
  for (CLI::App* command : commandsOf(app)) {
    out << ".SS \"" << usageLine(*command) << "\"\n" << roff(command->get_description()) << "\n";
    for (const CLI::Option* option : shownOptions(*command)) {
      if (option->get_positional()) continue;
      out << ".TP\n" << optionNames(*option) << "\n" << roff(option->get_description()) << "\n";
    }
  }
  out << ".SH \"EXIT STATUS\"\n";
  std::istringstream codes(exitStatusOf(app.get_footer()));
  for (std::string line; std::getline(codes, line);) {
    const auto text = line.find_first_not_of(' ');
    if (text == std::string::npos) continue;
    const auto gap = line.find(' ', text);
    out << ".TP\n\\fB" << roff(line.substr(text, gap - text)) << "\\fR\n"
        << roff(line.substr(line.find_first_not_of(' ', gap))) << "\n";
  }
  out << ".SH \"SEE ALSO\"\n\\fBAtomicParsley\\fR(1), \\fBexiftool\\fR(1), \\fBffprobe\\fR(1)\n";
  return out.str();
}

std::string bashCompletion(CLI::App& app) {
  std::ostringstream out;
  std::string names;
  for (CLI::App* command : commandsOf(app)) names += command->get_name() + " ";
  for (const CLI::Option* option : shownOptions(app)) {
    for (const std::string& l : option->get_lnames()) names += "--" + l + " ";
  }
  // What --remove and --fields take: the fields by option name (the covers'
  // included); --fields also every freeform item.
  std::string removable;
  for (const TagField& field : tagFields()) removable += field.option + " ";
  out << "# bash completion for quorvane\n"
      << "_quorvane() {\n"
      << "  local cur=\"${COMP_WORDS[COMP_CWORD]}\" prev=\"${COMP_WORDS[COMP_CWORD-1]}\"\n"
      << "  local command=\"\" i\n"
      << "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
      << "    [[ ${COMP_WORDS[i]} == -* ]] || { command=${COMP_WORDS[i]}; break; }\n"
      << "  done\n"
      << "  COMPREPLY=()\n"
      << "  if [[ -z $command ]]; then\n"
      << "    COMPREPLY=($(compgen -W \"" << names << "\" -- \"$cur\"))\n"
      << "    return\n"
      << "  fi\n"
      << "  local options=\"\" valued=\"\" removes=\"\" selects=\"\"\n"
      << "  case $command in\n";
  for (CLI::App* command : commandsOf(app)) {
    std::string options;
    std::string valued;
    for (const CLI::Option* option : shownOptions(*command)) {
      if (option->get_positional()) continue;
      for (const std::string& s : option->get_snames()) options += "-" + s + " ";
      for (const std::string& l : option->get_lnames()) {
        options += "--" + l + " ";
        if (takesValue(*option)) valued += "--" + l + " ";
      }
    }
    // chapters --remove is a flag: only a --remove that takes names completes them.
    const CLI::Option* remove = command->get_option_no_throw("--remove");
    const bool removes = remove && takesValue(*remove);
    const bool narrows = command->get_option_no_throw("--fields") != nullptr;
    out << "    " << command->get_name() << ") options=\"" << options << "\" valued=\"" << valued
        << "\" removes=\"" << (removes ? removable : "") << "\" selects=\""
        << (narrows ? removable + "freeform" : "") << "\" ;;\n";
  }
  out << "  esac\n"
      << "  local values=\"\"\n"
      << "  case \"$command $prev\" in\n";
  for (CLI::App* command : commandsOf(app)) {
    for (const CLI::Option* option : shownOptions(*command)) {
      const std::string values = choicesOf(*option);
      if (values.empty()) continue;
      for (const std::string& l : option->get_lnames()) {
        out << "    \"" << command->get_name() << " --" << l << "\") values=\"" << values
            << "\" ;;\n";
      }
    }
  }
  out << "  esac\n"
      << "  if [[ -n $values ]]; then\n"
      << "    COMPREPLY=($(compgen -W \"$values\" -- \"$cur\"))\n"
      << "  elif [[ $prev == --remove ]]; then\n"
      << "    COMPREPLY=($(compgen -W \"$removes\" -- \"$cur\"))\n"
      << "  elif [[ $prev == --fields ]]; then\n"
      << "    # a comma-separated list: complete the name after the last comma\n"
      << "    local done=\"\" last=$cur\n"
      << "    [[ $cur == *,* ]] && done=${cur%,*}, last=${cur##*,}\n"
      << "    COMPREPLY=($(compgen -P \"$done\" -W \"$selects\" -- \"$last\"))\n"
      << "  elif [[ $cur == -* && \" $valued \" != *\" $prev \"* ]]; then\n"
      << "    COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))\n"
      << "  fi\n"
      << "  # anything else: bash's own completion of file names\n"
      << "}\n"
      << "complete -o default -F _quorvane quorvane\n";
  return out.str();
}

}  // namespace quorvane::tool
