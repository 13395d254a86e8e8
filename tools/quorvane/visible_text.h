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

}  // namespace quorvane::tool

#endif
