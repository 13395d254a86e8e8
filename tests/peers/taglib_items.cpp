// Prints the number items TagLib reads from an MPEG-4 file, one "code value" line each
// (code as UTF-8; value as TagLib's item holds it: signed or unsigned, in the width
// TagLib reads the code with; booleans as 0 or 1; pairs as "index/total").
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>

#include <cstdio>
#include <string>

namespace {

// How TagLib parses each number code.
enum class Read { Int, UInt, LongLong, Byte, Bool, Pair, Other };

Read readOf(const std::string& code) {
  for (const char* c : {"tmpo", "\xa9mvi", "\xa9mvc"})
    if (code == c) return Read::Int;
  for (const char* c : {"tvsn", "tves", "cnID", "sfID", "atID", "geID", "cmID"})
    if (code == c) return Read::UInt;
  if (code == "plID") return Read::LongLong;
  for (const char* c : {"stik", "rtng", "akID"})
    if (code == c) return Read::Byte;
  for (const char* c : {"cpil", "pgap", "pcst", "hdvd", "shwm"})
    if (code == c) return Read::Bool;
  if (code == "trkn" || code == "disk") return Read::Pair;
  return Read::Other;
}

std::string utf8(const std::string& latin1) {
  std::string out;
  for (unsigned char c : latin1) {
    if (c < 0x80) {
      out.push_back(char(c));
    } else {
      out.push_back(char(0xc0 | (c >> 6)));
      out.push_back(char(0x80 | (c & 0x3f)));
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: taglib_items FILE\n");
    return 2;
  }
  TagLib::MP4::File file(argv[1]);
  if (!file.isValid() || !file.tag()) return 1;
  for (const auto& [key, item] : file.tag()->itemMap()) {
    const std::string code = key.to8Bit(false);
    std::string value;
    switch (readOf(code)) {
      case Read::Int:
        value = std::to_string(item.toInt());
        break;
      case Read::UInt:
        value = std::to_string(item.toUInt());
        break;
      case Read::LongLong:
        value = std::to_string(item.toLongLong());
        break;
      case Read::Byte:
        value = std::to_string(unsigned(item.toByte()));
        break;
      case Read::Bool:
        value = item.toBool() ? "1" : "0";
        break;
      case Read::Pair:
        value =
            std::to_string(item.toIntPair().first) + "/" + std::to_string(item.toIntPair().second);
        break;
      case Read::Other:
        continue;
    }
    std::printf("%s %s\n", utf8(code).c_str(), value.c_str());
  }
  return 0;
}
