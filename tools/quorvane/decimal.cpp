/*
 * Parses a whole string as an unsigned decimal number within the caller's limit, checking the
 * characters first and leaving the conversion to from_chars.
 */
#include "decimal.h"

#include <charconv>

namespace quorvane::tool {

std::optional<std::uint64_t> parseDecimal(std::string_view text, std::uint64_t maximum) {
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Digits worth more than 64 bits come back as an error, so value is compared with maximum only
  // when it is real.
  if (error != std::errc() || end != text.data() + text.size() || value > maximum) {
    return std::nullopt;
  }
  return value;
}

}  // namespace quorvane::tool
