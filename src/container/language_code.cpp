/*
 * Converts 16-bit language codes to three-letter names, through a table for codes below 24 and by
 * unpacking three 5-bit letters from 0x400 up, and packs such names back.
 */
#include "container/language_code.h"

#include <iterator>

namespace quorvane::container {

std::string languageOfCode(uint16_t code) {
  code &= 0x7fff;
  static const char* const kMacintosh[] = {"eng", "fra", "deu", "ita", "nld", "swe", "spa", "dan",
                                           "por", "nor", "heb", "jpn", "ara", "fin", "ell", "isl",
                                           "mlt", "tur", "hrv", "zho", "urd", "hin", "tha", "kor"};
  if (code < std::size(kMacintosh)) return kMacintosh[code];
  std::string out;
  // Below 0x400 the first letter would be 0, so codes from 24 up to here give an empty string.
  if (code < 0x400) return out;
  for (int shift = 10; shift >= 0; shift -= 5) {
    const int letter = (code >> shift) & 0x1f;
    if (letter < 1 || letter > 26) return {};
    // For example 0x15c7 holds 5, 14 and 7, which gives "eng".
    out.push_back(char(0x60 + letter));
  }
  return out;
}

std::optional<uint16_t> packedLanguage(std::string_view language) {
  if (language.size() != 3) return std::nullopt;
  uint16_t code = 0;
  for (char c : language) {
    if (c < 'a' || c > 'z') return std::nullopt;
    // "und" packs 21, 14 and 4 into 0x55c4.
    code = uint16_t((code << 5) | (c - 0x60));
  }
  return code;
}

std::optional<std::string> languageProblem(std::string_view language) {
  if (packedLanguage(language)) return std::nullopt;
  return "a language is three lower-case letters (ISO 639-2, \"und\" for none)";
}

}  // namespace quorvane::container
