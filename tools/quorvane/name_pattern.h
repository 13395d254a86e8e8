// `set --from-name PATTERN`: fields read from a file's name. The pattern is literal
// text with fields in braces ("{tv-show} - S{tv-season}E{tv-episode} - {name}", any
// field by its option or JSON name) and '*' for any text that goes nowhere.
#ifndef QUORVANE_TOOL_NAME_PATTERN_H
#define QUORVANE_TOOL_NAME_PATTERN_H

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tag_fields.h"

namespace quorvane::tool {

struct NamePattern {
  struct Piece {
    enum class Kind { Text, Field, Anything } kind = Kind::Text;
    std::string text;                 // Text: the literal
    const TagField* field = nullptr;  // Field: what it fills
  };
  std::vector<Piece> pieces;
  std::string source;  // as given
};

// Patterns longer than this are refused; a file name is at most 255 bytes.
constexpr std::size_t kMaxNamePatternBytes = 4096;

// The pattern, or nothing with the reason in `error`: an unknown field (with the
// nearest name), a field given twice or one no file name can hold (the covers), a
// brace without its partner, two fields or '*'s with no text between them (where
// one would end is anybody's guess).
std::optional<NamePattern> parseNamePattern(std::string_view text, std::string& error);

// Each field's text as the name gives it, in the pattern's order, or nothing when
// the name does not match. A field's text is never empty; a number field's is
// digits only. The shortest text wins where several splits match. The name is
// tried without its extension first, then whole.
using NameValues = std::vector<std::pair<const TagField*, std::string>>;
std::optional<NameValues> matchName(const NamePattern& pattern, std::string_view fileName);

}  // namespace quorvane::tool

#endif
