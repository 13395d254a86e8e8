/*
 * Converts between the payload of a QuickTime text box and a list of UTF-8 strings with their
 * languages. Reading guesses each string's encoding from its bytes and language code, and refuses
 * the whole payload if any part does not fit. Writing does no checks of its own, so
 * checkUserDataText must pass first.
 */
#include "container/user_data_text.h"

#include "container/language_code.h"
#include "container/text_encoding.h"
#include "formats/utf8.h"

namespace quorvane::container {
namespace {

constexpr uint16_t kUnspecifiedLanguage = 0x7fff;

std::string textOf(const uint8_t* p, size_t n, uint16_t language) {
  const std::string_view bytes(reinterpret_cast<const char*>(p), n);
  if (n >= 2 && ((p[0] == 0xfe && p[1] == 0xff) || (p[0] == 0xff && p[1] == 0xfe))) {
    return utf16ToUtf8(p, n);
  }
  // Tried before Mac Roman, so valid UTF-8 is kept even under a Macintosh language code.
  if (formats::isUtf8(bytes)) return std::string(bytes);
  if (isMacintoshLanguage(language)) return macRomanToUtf8(bytes);
  return formats::repairUtf8(bytes);
}

}  // namespace

std::optional<std::vector<LocalizedText>> parseUserDataText(const uint8_t* p, size_t n) {
  // An item-list style box holds a data box where the strings would be.
  if (n >= 8 && readBe32(p + 4) == fourcc("data")) return std::nullopt;
  std::vector<LocalizedText> out;
  size_t at = 0;
  // Cannot wrap: the size check below keeps `at` from passing `n`.
  while (n - at >= 4) {
    const size_t size = readBe16(p + at);
    const uint16_t code = readBe16(p + at + 2);
    if (size > n - at - 4) return std::nullopt;
    // An empty string with a language code other than 0 is still an entry.
    if (size == 0 && code == 0) break;  // padding
    LocalizedText text;
    text.text = textOf(p + at + 4, size, code);
    text.language = code == kUnspecifiedLanguage ? "" : languageOfCode(code);
    if (text.language.empty()) text.language = "und";
    out.push_back(std::move(text));
    at += 4 + size;
  }
  for (; at < n; ++at) {
    if (p[at] != 0) return std::nullopt;
  }
  if (out.empty()) return std::nullopt;
  return out;
}

std::optional<std::string> checkUserDataText(const std::vector<LocalizedText>& strings) {
  for (const LocalizedText& s : strings) {
    if (auto problem = languageProblem(s.language)) return problem;
    if (auto problem = storedTextProblem(s.text)) return problem;
    if (s.text.size() > 0xffff) return "a text box's string holds at most 65535 bytes";
  }
  return std::nullopt;
}

Bytes renderUserDataText(const std::vector<LocalizedText>& strings) {
  Bytes out;
  for (const LocalizedText& s : strings) {
    // The cast relies on the checked limit: a length of 65536 would be written as 0.
    appendBe16(out, uint16_t(s.text.size()));
    // The fallback is "und" packed as five bits a letter: 21, 14, 4 gives 0x55c4.
    appendBe16(out, packedLanguage(s.language).value_or(0x55c4));
    append(out, reinterpret_cast<const uint8_t*>(s.text.data()), s.text.size());
  }
  return out;
}

}  // namespace quorvane::container
