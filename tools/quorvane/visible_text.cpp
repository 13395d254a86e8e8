#include "visible_text.h"

#include <cstdio>

namespace quorvane::tool {

namespace {

void appendHex(std::string& out, unsigned char byte) {
  char escape[5];
  std::snprintf(escape, sizeof escape, "\\x%02x", byte);
  out += escape;
}

// A C1 control (U+0080 to U+009F) in UTF-8 at `i`: some terminals act on U+009B as
// on ESC [.
bool c1ControlAt(std::string_view text, std::size_t i) {
  return static_cast<unsigned char>(text[i]) == 0xC2 && i + 1 < text.size() &&
         static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
         static_cast<unsigned char>(text[i + 1]) <= 0x9F;
}

}  // namespace

std::string visibleText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20 || c == 0x7F) {
      appendHex(out, c);
    } else if (c1ControlAt(text, i)) {
      appendHex(out, c);
      appendHex(out, static_cast<unsigned char>(text[++i]));
    } else if (c == '\\') {
      out += "\\\\";
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string valueLines(std::string_view value, std::size_t column) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '\r' && i + 1 < value.size() && value[i + 1] == '\n') continue;
    if (c == '\n') {
      out += c;
      out.append(column, ' ');
    } else if ((u < 0x20 && c != '\t') || u == 0x7F) {
      out += '?';
    } else if (c1ControlAt(value, i)) {
      out += '?';
      ++i;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace quorvane::tool
