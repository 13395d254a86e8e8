/*
 * Parses a --from-name pattern into a list of literal and capturing pieces, then fits file names
 * to that list by backtracking. The parser refuses two neighbouring captures, and the matcher
 * depends on this: it finds the end of a capture by looking for the literal text of the next
 * piece. Matching strips the folder first, then tries the name without its extension before the
 * whole name. A match must use up both the pieces and the name, so a pattern is anchored at both
 * ends.
 */
#include "name_pattern.h"

#include <algorithm>
#include <cctype>

#include "visible_text.h"

namespace quorvane::tool {

namespace {

using Piece = NamePattern::Piece;

bool digitsOnly(const TagField& field) {
  switch (field.kind) {
    case ItemKind::Integer:
    case ItemKind::GenreId:
    case ItemKind::NumberPair:
      return true;
    default:
      return false;
  }
}

bool isCapture(const Piece& piece) { return piece.kind != Piece::Kind::Text; }

// Matches pieces[from...] against name[at...], filling `values`. Positions that
// failed once fail again: remembered, so the work stays within pieces x name.
class Matcher {
 public:
  // Keeps a reference to the pieces and a view of the name, so both must outlive the matcher. The
  // table has a column for the end of the name and a row for the end of the pieces: 3 pieces and a
  // 10-byte name take 4 x 11 = 44 flags.
  Matcher(const NamePattern& pattern, std::string_view name)
      : pieces_(pattern.pieces),
        name_(name),
        failed_((pieces_.size() + 1) * (name.size() + 1), false) {}

  bool match(std::size_t from, std::size_t at, NameValues& values) {
    if (from == pieces_.size()) return at == name_.size();
    // A proxy for one bit of the table, which is never resized, so it stays valid through the
    // recursion below. Whether the rest matches depends on `from` and `at` alone, not on the
    // values gathered so far, which is why one flag is enough.
    std::vector<bool>::reference failed = failed_[from * (name_.size() + 1) + at];
    if (failed) return false;
    const Piece& piece = pieces_[from];
    if (piece.kind == Piece::Kind::Text) {
      if (name_.substr(at).starts_with(piece.text) &&
          match(from + 1, at + piece.text.size(), values)) {
        return true;
      }
      failed = true;
      return false;
    }
    // A capture runs to where the next text starts (or to the end), shortest first;
    // a number field's runs over digits only.
    const bool last = from + 1 == pieces_.size();
    std::size_t limit = name_.size();
    if (piece.kind == Piece::Kind::Field && digitsOnly(*piece.field)) {
      limit = at;
      while (limit < name_.size() && std::isdigit(static_cast<unsigned char>(name_[limit]))) {
        ++limit;
      }
    }
    // Never empty: at least one byte, even for a last capture at the name's end.
    for (std::size_t end = last ? std::max(name_.size(), at + 1) : at + 1; end <= limit; ++end) {
      // The next piece is literal text here, as the parser keeps captures apart; a capture's empty
      // text would match at every position.
      if (!last && !name_.substr(end).starts_with(pieces_[from + 1].text)) continue;
      const std::size_t kept = values.size();
      if (piece.kind == Piece::Kind::Field) {
        values.emplace_back(piece.field, std::string(name_.substr(at, end - at)));
      }
      if (match(from + 1, end, values)) return true;
      // Drops what this split added, its own value and those of later pieces, before a longer
      // capture is tried.
      values.resize(kept);
    }
    failed = true;
    return false;
  }

 private:
  const std::vector<Piece>& pieces_;
  std::string_view name_;
  std::vector<bool> failed_;
};

std::optional<NameValues> matchWhole(const NamePattern& pattern, std::string_view name) {
  NameValues values;
  Matcher matcher(pattern, name);
  if (!matcher.match(0, 0, values)) return std::nullopt;
  return values;
}

}  // namespace

std::optional<NamePattern> parseNamePattern(std::string_view text, std::string& error) {
  if (text.empty()) {
    error = "--from-name: the pattern is empty";
    return std::nullopt;
  }
  if (text.size() > kMaxNamePatternBytes) {
    error = "--from-name: the pattern is longer than " + std::to_string(kMaxNamePatternBytes) +
            " bytes";
    return std::nullopt;
  }
  if (text.find('/') != std::string_view::npos || text.find('\0') != std::string_view::npos) {
    error =
        "--from-name: a file name holds no '/' or NUL; the pattern matches the name "
        "without its folder";
    return std::nullopt;
  }
  NamePattern pattern;
  pattern.source = std::string(text);
  const auto refuse = [&](const std::string& why) {
    error = "--from-name " + quotedInput(text) + ": " + why;
    return std::nullopt;
  };
  for (std::size_t at = 0; at < text.size();) {
    const char c = text[at];
    Piece piece;
    if (c == '{') {
      const std::size_t close = text.find('}', at + 1);
      const std::size_t open = text.find('{', at + 1);
      // When there is no further '{', `open` is npos, the largest value, and the comparison is
      // false. In "{a{b}" the second '{' at 2 comes before the '}' at 4, so the first is refused.
      if (close == std::string_view::npos || open < close) {
        return refuse("the '{' at byte " + std::to_string(at + 1) + " has no '}'");
      }
      const std::string name(text.substr(at + 1, close - at - 1));
      const TagField* field = findTagField(name);
      // A lookup hit counts only when the text is exactly the field's name or its option; any
      // other spelling is refused with a suggestion.
      if (!field || (field->name != name && field->option != name)) {
        return refuse("no field named " + quotedInput(name) + " (the nearest is \"" +
                      optionName(nearestKey(name.substr(0, 64))) + "\")");
      }
      if (field->kind == ItemKind::CoverList) {
        return refuse("{" + name + "}: a file name cannot hold a cover");
      }
      // Compares field pointers, so giving a field once by option and once by JSON name is still a
      // repeat. Text and '*' pieces hold null, which never equals a found field.
      for (const Piece& other : pattern.pieces) {
        if (other.field == field) return refuse("{" + name + "} is given twice");
      }
      piece.kind = Piece::Kind::Field;
      piece.field = field;
      at = close + 1;
    } else if (c == '}') {
      return refuse("the '}' at byte " + std::to_string(at + 1) + " has no '{'");
    } else if (c == '*') {
      piece.kind = Piece::Kind::Anything;
      ++at;
    } else {
      // The current byte is not one of the three, so the run has at least one byte and the loop
      // moves on.
      const std::size_t next = text.find_first_of("{}*", at);
      piece.text = std::string(text.substr(at, next - at));
      at = next == std::string_view::npos ? text.size() : next;
    }
    if (isCapture(piece) && !pattern.pieces.empty() && isCapture(pattern.pieces.back())) {
      return refuse(
          "two fields or '*'s with no text between them: where one ends and "
          "the next starts cannot be told");
    }
    pattern.pieces.push_back(std::move(piece));
  }
  if (std::none_of(pattern.pieces.begin(), pattern.pieces.end(),
                   [](const Piece& p) { return p.kind == Piece::Kind::Field; })) {
    return refuse("no field in braces, so nothing to set");
  }
  return pattern;
}

std::optional<NameValues> matchName(const NamePattern& pattern, std::string_view fileName) {
  const std::size_t slash = fileName.rfind('/');
  if (slash != std::string_view::npos) fileName.remove_prefix(slash + 1);
  const std::size_t dot = fileName.rfind('.');
  // A dot at the very start is no extension: ".abc" is tried only whole, while "a.b.mp4" is tried
  // as "a.b" and then as it stands.
  if (dot != std::string_view::npos && dot > 0) {
    if (auto values = matchWhole(pattern, fileName.substr(0, dot))) return values;
  }
  return matchWhole(pattern, fileName);
}

}  // namespace quorvane::tool
