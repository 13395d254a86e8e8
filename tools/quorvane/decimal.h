// Strict decimal numbers for number fields.
#ifndef QUORVANE_TOOL_DECIMAL_H
#define QUORVANE_TOOL_DECIMAL_H

#include <cstdint>
#include <optional>
#include <string_view>

namespace quorvane::tool {

// Digits only (no sign, space, prefix or suffix), at most `maximum`.
std::optional<std::uint64_t> parseDecimal(std::string_view text, std::uint64_t maximum);

}  // namespace quorvane::tool

#endif
