/*
 * Turns bytes into padded base64 text and back, taking three bytes and four characters at a time
 * through a 24-bit group. The encoder looks digits up in kAlphabet and the decoder computes them
 * in digitOf(), so the two must agree.
 */
#include "base64.h"

#include <algorithm>

namespace quorvane::tool {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int digitOf(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::string base64Of(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    std::uint32_t group = std::uint32_t(bytes[i]) << 16;
    if (n > 1) group |= std::uint32_t(bytes[i + 1]) << 8;
    if (n > 2) group |= bytes[i + 2];
    for (std::size_t k = 0; k < 4; ++k) {
      // n bytes fill n + 1 characters and '=' takes the rest: the single byte 0x4D gives digits 19
      // and 16, hence "TQ==".
      out += k <= n ? kAlphabet[(group >> (18 - 6 * k)) & 63] : '=';
    }
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> bytesOfBase64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    std::size_t padding = 0;
    if (last && text[i + 3] == '=') padding = text[i + 2] == '=' ? 2 : 1;
    std::uint32_t group = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      // Padding counts as zero bits. An '=' anywhere else gets -1 from digitOf() and the text is
      // refused.
      const int digit = k >= 4 - padding ? 0 : digitOf(text[i + k]);
      if (digit < 0) return std::nullopt;
      group = (group << 6) | std::uint32_t(digit);
    }
    // The bits padding leaves over must be zero, so that each text has one meaning.
    if ((padding == 1 && (group & 0xff)) || (padding == 2 && (group & 0xffff))) {
      return std::nullopt;
    }
    out.push_back(std::uint8_t(group >> 16));
    if (padding < 2) out.push_back(std::uint8_t(group >> 8));
    if (padding < 1) out.push_back(std::uint8_t(group));
  }
  return out;
}

}  // namespace quorvane::tool
