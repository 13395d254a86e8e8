// Text for a terminal: file names and messages with their control characters
// written out, so that a name cannot move the cursor, colour the screen or
// forge a line of its own.
#ifndef QUORVANE_TOOL_VISIBLE_TEXT_H
#define QUORVANE_TOOL_VISIBLE_TEXT_H

#include <string>
#include <string_view>

namespace quorvane::tool {

// C0 controls, DEL and the C1 controls (U+0080 to U+009F) as "\n", "\t",
// "\r" or "\xNN", and a backslash doubled, so that an escape cannot be
// mistaken for the name's own characters. Everything else as it stands.
std::string visibleText(std::string_view text);

// Tag values over lines of their own: each line after the first starts under
// `column`, a line may end in CR LF (as lyrics written on Windows do), and every
// other control character, C1 ones included (some terminals act on U+009B as on
// ESC [), becomes '?', so that a tag cannot send escape sequences to the terminal.
std::string valueLines(std::string_view value, std::size_t column);

}  // namespace quorvane::tool

#endif
