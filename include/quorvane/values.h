// Value kinds of the record: text, number, name list.
#ifndef QUORVANE_VALUES_H
#define QUORVANE_VALUES_H

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane/export.h"

namespace quorvane {

// UTF-8 text, shared immutably; absent is the empty pointer.
using Text = std::shared_ptr<const std::string>;

// An ordered list of names; absent is the empty pointer.
using NameList = std::shared_ptr<const std::vector<std::string>>;

// Text and name lists are UTF-8 by construction: each ill-formed sequence of
// the bytes given becomes U+FFFD. A NUL is kept; the C boundary of the tags
// ends the text there when it is written.
QUORVANE_API Text makeText(std::string_view utf8);
QUORVANE_API NameList makeNameList(std::vector<std::string> names);

// Text from counted bytes: absent when they are not valid UTF-8; no bytes give
// the empty text.
QUORVANE_API Text textFromUTF8(const void* bytes, std::size_t length);

// Text from NUL-terminated bytes. Sequences that are not valid UTF-8 become
// U+FFFD, so a legacy tag is shown rather than lost.
QUORVANE_API Text textFromCString(const char* bytes);

// An integer that remembers the width and signedness it was made with.
class QUORVANE_API Number {
 public:
  // The width and signedness a number was made with.
  enum class Kind { UnsignedChar, UnsignedShort, UnsignedInt, UnsignedLongLong, LongLong };

  // A number of that width and signedness holding `v`.
  static std::shared_ptr<const Number> numberWithUnsignedChar(std::uint8_t v);
  static std::shared_ptr<const Number> numberWithUnsignedShort(std::uint16_t v);
  static std::shared_ptr<const Number> numberWithUnsignedInt(std::uint32_t v);
  static std::shared_ptr<const Number> numberWithUnsignedLongLong(std::uint64_t v);
  static std::shared_ptr<const Number> numberWithLongLong(std::int64_t v);

  // The width and signedness it was made with.
  Kind kind() const { return kind_; }
  // Low 32 bits of the value, two's complement.
  std::int32_t intValue() const;
  // The value's 64 bits, two's complement for negative values.
  std::uint64_t unsignedLongLongValue() const;
  std::int64_t longLongValue() const;
  bool isNegative() const;
  // Equal values compare equal whatever width each was made with.
  bool isEqualToNumber(const Number& other) const;
  // Decimal digits, with a minus sign for negative values.
  std::string description() const;

  // A number of that kind with these 64 bits (two's complement for LongLong); the
  // numberWith* calls are the usual way to make one.
  Number(Kind kind, std::uint64_t bits) : kind_(kind), bits_(bits) {}

 private:
  Kind kind_;
  std::uint64_t bits_;  // the value; for LongLong its two's complement
};

// Numbers are shared immutably; absent is an empty pointer.
using NumberRef = std::shared_ptr<const Number>;

}  // namespace quorvane

#endif  // QUORVANE_VALUES_H
