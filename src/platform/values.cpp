/*
 * Builds the immutable, shared values that records hold and converts numbers between widths. Text
 * and name lists pass through a check that repairs ill-formed UTF-8 before they are frozen behind
 * a shared pointer to const. A number keeps its value as 64 raw bits plus a kind, and the
 * accessors reinterpret those bits.
 */
#include "quorvane/values.h"

#include <cstring>
#include <utility>

#include "formats/utf8.h"

namespace quorvane {

namespace {

std::string asUTF8(std::string_view bytes) {
  return formats::isUtf8(bytes) ? std::string(bytes) : formats::repairUtf8(bytes);
}

}  // namespace

// Text is UTF-8 by construction, so nothing written from it holds bytes
// another reader cannot parse.
Text makeText(std::string_view utf8) { return std::make_shared<const std::string>(asUTF8(utf8)); }

// The list is taken by value, so names are repaired in place without touching a copy the caller
// keeps.
NameList makeNameList(std::vector<std::string> names) {
  for (std::string& name : names) {
    if (!formats::isUtf8(name)) name = formats::repairUtf8(name);
  }
  return std::make_shared<const std::vector<std::string>>(std::move(names));
}

// A zero length gives empty text even for a null pointer, so that test comes first. Ill-formed
// bytes give null here, whereas textFromCString repairs them.
Text textFromUTF8(const void* bytes, std::size_t length) {
  if (length == 0) return makeText({});
  if (bytes == nullptr) return nullptr;
  const std::string_view view(static_cast<const char*>(bytes), length);
  if (!formats::isUtf8(view)) return nullptr;
  return makeText(view);
}

Text textFromCString(const char* bytes) {
  if (bytes == nullptr) return nullptr;
  return makeText(std::string_view(bytes, std::strlen(bytes)));
}

NumberRef Number::numberWithUnsignedChar(std::uint8_t v) {
  return std::make_shared<const Number>(Kind::UnsignedChar, v);
}

NumberRef Number::numberWithUnsignedShort(std::uint16_t v) {
  return std::make_shared<const Number>(Kind::UnsignedShort, v);
}

NumberRef Number::numberWithUnsignedInt(std::uint32_t v) {
  return std::make_shared<const Number>(Kind::UnsignedInt, v);
}

NumberRef Number::numberWithUnsignedLongLong(std::uint64_t v) {
  return std::make_shared<const Number>(Kind::UnsignedLongLong, v);
}

// -1 is kept as 2^64 - 1; the kind alone records that it is signed.
NumberRef Number::numberWithLongLong(std::int64_t v) {
  return std::make_shared<const Number>(Kind::LongLong, static_cast<std::uint64_t>(v));
}

// Keeps the low 32 bits and reads them as signed: 4294967295 gives -1, and 2^32 + 5 gives 5.
std::int32_t Number::intValue() const {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(bits_));
}

std::uint64_t Number::unsignedLongLongValue() const { return bits_; }

std::int64_t Number::longLongValue() const { return static_cast<std::int64_t>(bits_); }

bool Number::isNegative() const { return kind_ == Kind::LongLong && longLongValue() < 0; }

// Only a LongLong can be negative, so equal bits with equal sign mean equal
// values; this keeps -1 apart from 2^64 - 1.
bool Number::isEqualToNumber(const Number& other) const {
  return isNegative() == other.isNegative() && bits_ == other.bits_;
}

std::string Number::description() const {
  return isNegative() ? std::to_string(longLongValue()) : std::to_string(bits_);
}

}  // namespace quorvane
