// Language codes as the boxes store them in 16 bits: ISO 639-2 packed into three
// letters of five bits each ('a' is 1), or, in QuickTime boxes, a Macintosh language
// code below 0x400.
#ifndef QUORVANE_CONTAINER_LANGUAGE_CODE_H
#define QUORVANE_CONTAINER_LANGUAGE_CODE_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane::container {

// The ISO 639-2 code of a 15-bit code (the top bit is ignored): the packed letters, or
// the language of a Macintosh code; empty when it is neither.
std::string languageOfCode(uint16_t code);
// Whether the code is a Macintosh one (below 0x400).
inline bool isMacintoshLanguage(uint16_t code) { return (code & 0x7fff) < 0x400; }
// The packed form of three lower-case letters; absent for anything else.
std::optional<uint16_t> packedLanguage(std::string_view language);
// Why a language cannot be stored (it is not three lower-case letters); nothing when
// it can.
std::optional<std::string> languageProblem(std::string_view language);

}  // namespace quorvane::container

#endif
