// Base64 (RFC 4648, with padding) for item values in JSON.
#ifndef QUORVANE_TOOL_BASE64_H
#define QUORVANE_TOOL_BASE64_H

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::tool {

std::string base64Of(std::span<const std::uint8_t> bytes);

// The bytes of canonical base64: the standard alphabet, padded to a multiple of four,
// no spaces, unused bits zero. Nothing for anything else.
std::optional<std::vector<std::uint8_t>> bytesOfBase64(std::string_view text);

}  // namespace quorvane::tool

#endif
