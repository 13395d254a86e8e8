// Text as the tag record hands it out: UTF-8, from UTF-16 or from bytes that may not be
// well-formed.
#ifndef QUORVANE_CONTAINER_TEXT_ENCODING_H
#define QUORVANE_CONTAINER_TEXT_ENCODING_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quorvane::container {

// UTF-16 (big-endian unless a byte-order mark says otherwise) to UTF-8.
std::string utf16ToUtf8(const uint8_t* p, size_t size);

// Mac OS Roman (what QuickTime wrote under a Macintosh language code) to UTF-8.
std::string macRomanToUtf8(std::string_view bytes);

// Whether the bytes are well-formed UTF-8.
bool isUtf8(std::string_view bytes);

// The bytes with each ill-formed UTF-8 sequence (each maximal subpart) replaced by U+FFFD.
std::string repairUtf8(std::string_view bytes);

}  // namespace quorvane::container

#endif
