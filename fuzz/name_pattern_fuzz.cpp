// set --from-name's pattern and matcher on any bytes (the pattern, a line feed, the
// name): a pattern parses or says why; a match gives each field once, never empty, a
// number field digits only, and the texts in the name's order.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "name_pattern.h"

using quorvane::ItemKind;
using namespace quorvane::tool;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find('\n');
  const std::string patternText = input.substr(0, split);
  const std::string name = split == std::string::npos ? "" : input.substr(split + 1);
  std::string error;
  const auto pattern = parseNamePattern(patternText, error);
  if (!pattern) {
    if (error.empty()) std::abort();
    return 0;
  }
  const auto values = matchName(*pattern, name);
  if (!values) return 0;
  std::set<const TagField*> seen;
  size_t at = 0;
  for (const auto& [field, text] : *values) {
    if (!field || text.empty() || !seen.insert(field).second) std::abort();
    if (field->kind == ItemKind::Integer || field->kind == ItemKind::GenreId ||
        field->kind == ItemKind::NumberPair) {
      for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) std::abort();
      }
    }
    const size_t found = name.find(text, at);
    if (found == std::string::npos) std::abort();
    at = found + text.size();
  }
  return 0;
}
