// UTF-16 (big-endian unless a byte-order mark says otherwise) to UTF-8.
#ifndef QUORVANE_CONTAINER_TEXT_ENCODING_H
#define QUORVANE_CONTAINER_TEXT_ENCODING_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace quorvane::container {

std::string utf16ToUtf8(const uint8_t* p, size_t size);

}  // namespace quorvane::container

#endif
