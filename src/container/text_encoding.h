// Text as the tag record hands it out: UTF-8, from UTF-16 or Mac OS Roman (checking
// and repairing UTF-8 itself is formats/utf8.h).
#ifndef QUORVANE_CONTAINER_TEXT_ENCODING_H
#define QUORVANE_CONTAINER_TEXT_ENCODING_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane::container {

// UTF-16 (big-endian unless a byte-order mark says otherwise) to UTF-8.
std::string utf16ToUtf8(const uint8_t* p, size_t size);

// Mac OS Roman (what QuickTime wrote under a Macintosh language code) to UTF-8.
std::string macRomanToUtf8(std::string_view bytes);

// Why text cannot be stored as a box's string: it is not well-formed UTF-8, or it holds
// a NUL (which ends a string there); nothing when it can.
std::optional<std::string> storedTextProblem(std::string_view text);

}  // namespace quorvane::container

#endif
