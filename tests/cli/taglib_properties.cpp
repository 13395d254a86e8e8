// taglib_properties FILE: TagLib's property map of an MPEG-4 file as one JSON object,
// {"KEY": ["value", ...]}, keys in TagLib's order; for the peer tests.
#include <taglib/mp4file.h>
#include <taglib/tpropertymap.h>

#include <cstdio>
#include <string>

namespace {

// Builds a JSON string literal byte by byte. A quote or backslash gets a backslash before it, and
// other bytes below 0x20 become four-digit escapes, so a newline ends in 000a. Bytes from 0x80 up
// pass unchanged, so the text must already be UTF-8, which to8Bit(true) gives.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  // Unsigned, since a negative char would pass the test for control characters.
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else {
      out += char(c);
    }
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: taglib_properties FILE\n", stderr);
    return 1;
  }
  TagLib::MP4::File file(argv[1]);
  if (!file.isValid()) {
    std::fprintf(stderr, "taglib_properties: cannot read %s\n", argv[1]);
    return 1;
  }
  const TagLib::PropertyMap properties = file.properties();
  std::string out = "{";
  for (const auto& [key, values] : properties) {
    // The opening brace is one character, so a greater length means a key precedes.
    if (out.size() > 1) out += ", ";
    out += quoted(key.to8Bit(true)) + ": [";
    bool first = true;
    for (const auto& value : values) {
      out += (first ? "" : ", ") + quoted(value.to8Bit(true));
      first = false;
    }
    out += "]";
  }
  std::puts((out + "}").c_str());
  return 0;
}
