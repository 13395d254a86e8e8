// SHA-256 of a cover's bytes, so that a listing can tell covers apart without
// carrying them.
#ifndef QUORVANE_TOOL_SHA256_H
#define QUORVANE_TOOL_SHA256_H

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace quorvane::tool {

// The digest as 64 lower-case hex digits.
std::string sha256Hex(std::span<const std::uint8_t> bytes);

}  // namespace quorvane::tool

#endif
