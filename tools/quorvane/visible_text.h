// Text for a terminal: every line of the tool a person reads (listings, file
// names, messages) goes through visibleText, so that a name or a tag cannot move
// the cursor, colour the screen, reorder what follows or forge a line of its own.
// JSON output carries the exact values instead.
#ifndef QUORVANE_TOOL_VISIBLE_TEXT_H
#define QUORVANE_TOOL_VISIBLE_TEXT_H

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane::tool {

// What a terminal may act on instead of showing: C0 controls and DEL, C1 controls
// in UTF-8 and as raw bytes (0x9B acts as ESC [ on some terminals), bytes that are
// not UTF-8, and the bidirectional and invisible format characters (U+061C,
// U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069, U+2028, U+2029, U+FEFF).
//
// Without `lineColumn` (names, messages): one line, each such character written out
// as "\n", "\t", "\r", "\xNN" (a byte) or "\uNNNN" (a character), and a backslash
// doubled, so that an escape cannot be mistaken for the text's own characters.
// With it (tag values): lines of their own, each after the first starting under
// that column, a line may end in CR LF (as lyrics written on Windows do), tabs
// kept, and every other such character shown as '?'.
std::string visibleText(std::string_view text,
                        std::optional<std::size_t> lineColumn = std::nullopt);

// User input named in a message: in double quotes, at most `limit` bytes of it (cut
// between characters, "..." after the closing quote when cut). Left as given otherwise:
// a message is made visible once, where it is printed.
std::string quotedInput(std::string_view text, std::size_t limit = 80);

// Whether the bytes are well-formed UTF-8 (no surrogates, nothing past U+10FFFF).
bool isUtf8(std::string_view text);

}  // namespace quorvane::tool

#endif
