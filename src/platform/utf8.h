// UTF-8 checking and repair.
#ifndef QUORVANE_PLATFORM_UTF8_H
#define QUORVANE_PLATFORM_UTF8_H

#include <string>
#include <string_view>

namespace quorvane {

// True when the bytes are well-formed UTF-8: no overlong forms, no surrogates,
// nothing above U+10FFFF.
bool isValidUTF8(std::string_view bytes);

// The bytes with each ill-formed sequence (each maximal subpart) replaced by
// U+FFFD.
std::string repairUTF8(std::string_view bytes);

}  // namespace quorvane

#endif  // QUORVANE_PLATFORM_UTF8_H
