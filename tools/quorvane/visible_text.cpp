/*
 * Makes text printable on a terminal, checks UTF-8 and quotes user input for messages. Both the
 * check and the printable form walk the bytes through one decoder, which returns a sequence's
 * length or 0, so they agree on what is malformed. Decoded characters are then sorted by code
 * point into those copied and those replaced. Quoting does not decode: it only looks for a
 * character boundary when it has to cut.
 */
#include "visible_text.h"

#include <cstdint>
#include <cstdio>

namespace quorvane::tool {

namespace {

// The length of the well-formed UTF-8 sequence at `i` and its code point; 0 when
// the byte there starts none.
std::size_t sequenceAt(std::string_view text, std::size_t i, std::uint32_t& point) {
  // Plain char may be signed, so bytes are made unsigned before the range comparisons.
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) {
    point = lead;
    return 1;
  }
  std::size_t length = 0;
  // Bounds for the second byte only. Narrowing them after E0 and F0 rejects overlong forms, and
  // after F4 anything past U+10FFFF; leads C0 and C1, always overlong, match no branch below.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    point = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    point = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // Checked before any continuation byte is read, so a sequence cut off by the end of the text
  // counts as malformed.
  if (i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    const unsigned char next = byte(i + k);
    if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) return 0;
    // Each continuation byte adds six bits: E2 82 AC goes 0x02, 0x82, 0x20AC.
    point = (point << 6) | (next & 0x3F);
  }
  return length;
}

// Characters a terminal acts on or that change how the rest of the line reads.
bool isHidden(std::uint32_t point) {
  return point < 0x20 || point == 0x7F || (point >= 0x80 && point <= 0x9F) || point == 0x061C ||
         point == 0x200E || point == 0x200F || (point >= 0x202A && point <= 0x202E) ||
         (point >= 0x2066 && point <= 0x2069) || point == 0x2028 || point == 0x2029 ||
         point == 0xFEFF;
}

void appendEscape(std::string& out, const char* format, unsigned value) {
  char escape[12];
  std::snprintf(escape, sizeof escape, format, value);
  out += escape;
}

}  // namespace

std::string quotedInput(std::string_view text, std::size_t limit) {
  std::size_t cut = text.size();
  if (cut > limit) {
    // text[cut] is the first byte dropped. With limit 80 and a three-byte character at 79 to 81,
    // text[80] is a continuation byte, so the cut moves to 79.
    cut = limit;
    // Back to the start of a character (a sequence is at most 4 bytes long).
    for (int k = 0; k < 3 && cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80;
         ++k) {
      --cut;
    }
  }
  std::string out = "\"";
  out.append(text.substr(0, cut)).append(cut < text.size() ? "\"..." : "\"");
  return out;
}

bool isUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    std::uint32_t point = 0;
    const std::size_t length = sequenceAt(text, i, point);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::string visibleText(std::string_view text, std::optional<std::size_t> lineColumn) {
  const bool lines = lineColumn.has_value();
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    std::uint32_t point = 0;
    const std::size_t length = sequenceAt(text, i, point);
    if (length == 0) {  // a byte that is not UTF-8
      if (lines) {
        out += '?';
      } else {
        appendEscape(out, "\\x%02x", static_cast<unsigned char>(text[i]));
      }
      // Advances one byte only, so valid text after a broken sequence survives: E2 82 41 gives two
      // replacements, then "A".
      ++i;
      continue;
    }
    const std::string_view character = text.substr(i, length);
    i += length;
    if (lines) {
      // Drops the CR of a CR LF pair; the LF then breaks the line on the next pass. A lone CR
      // becomes '?'.
      if (point == '\r' && i < text.size() && text[i] == '\n') continue;
      if (point == '\n') {
        out += '\n';
        out.append(*lineColumn, ' ');
      } else if (point == '\t' || !isHidden(point)) {
        out += character;
      } else {
        out += '?';
      }
      continue;
    }
    if (point == '\n') {
      out += "\\n";
    } else if (point == '\t') {
      out += "\\t";
    } else if (point == '\r') {
      out += "\\r";
    } else if (point == '\\') {
      out += "\\\\";
    } else if (point < 0x80 && isHidden(point)) {
      appendEscape(out, "\\x%02x", point);
    } else if (point >= 0x80 && point <= 0x9F) {
      // as the bytes were written, as before
      for (char c : character) appendEscape(out, "\\x%02x", static_cast<unsigned char>(c));
    } else if (isHidden(point)) {
      // Four digits are enough, as the highest point isHidden accepts is U+FEFF.
      appendEscape(out, "\\u%04x", point);
    } else {
      out += character;
    }
  }
  return out;
}

}  // namespace quorvane::tool
