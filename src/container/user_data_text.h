// QuickTime text boxes of a udta ("\xa9nam"): a list of strings, each a 16-bit size,
// a 16-bit language code and the text, without terminator.
#ifndef QUORVANE_CONTAINER_USER_DATA_TEXT_H
#define QUORVANE_CONTAINER_USER_DATA_TEXT_H

#include <optional>
#include <vector>

#include "container/bytes.h"
#include "quorvane/user_data.h"

namespace quorvane::container {

// Whether a udta child of this code is a QuickTime text box: its first byte is 0xA9.
constexpr bool isUserDataTextCode(FourCC code) { return (code >> 24) == 0xa9; }

// The strings of a text box's payload; absent when the payload is not a list of them
// (a string that runs past it, none at all, or an item-list style data box): such a box
// is kept as an unknown one.
std::optional<std::vector<LocalizedText>> parseUserDataText(const uint8_t* p, size_t n);

// The payload for these strings (UTF-8 text, packed ISO language codes); the strings
// must have been checked (checkUserDataText).
Bytes renderUserDataText(const std::vector<LocalizedText>& strings);

// Why these strings cannot be written, or nothing: a language that is not three
// lower-case letters, text that is not UTF-8, holds a NUL or is longer than 65535 bytes.
std::optional<std::string> checkUserDataText(const std::vector<LocalizedText>& strings);

}  // namespace quorvane::container

#endif
