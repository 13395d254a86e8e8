// What the edit tests share: opening scratch copies, the raw item boxes of a file, and
// what mutagen reads.
#ifndef QUORVANE_TESTS_EDIT_EDIT_FILES_H
#define QUORVANE_TESTS_EDIT_EDIT_FILES_H

#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "file/scratch_file.h"
#include "quorvane/edit.h"

namespace quorvane::testing {

inline TagFile openFile(const std::filesystem::path& path, OpenMode mode = OpenMode::Edit) {
  auto opened = TagFile::open(path.string(), mode);
  EXPECT_TRUE(opened.ok()) << path << ": " << MP4ReasonText(opened.reason);
  if (!opened.value) std::abort();
  return std::move(*opened.value);
}

inline uint32_t be32(const Bytes& b, size_t at) {
  return (uint32_t(b[at]) << 24) | (uint32_t(b[at + 1]) << 16) | (uint32_t(b[at + 2]) << 8) |
         b[at + 3];
}

// The child boxes of [begin, end) as (type, whole box bytes); 32-bit sizes only.
inline std::vector<std::pair<std::string, Bytes>> children(const Bytes& b, size_t begin,
                                                           size_t end) {
  std::vector<std::pair<std::string, Bytes>> out;
  while (begin + 8 <= end) {
    const size_t size = be32(b, begin);
    if (size < 8 || begin + size > end) break;
    out.emplace_back(std::string(b.begin() + long(begin + 4), b.begin() + long(begin + 8)),
                     Bytes(b.begin() + long(begin), b.begin() + long(begin + size)));
    begin += size;
  }
  return out;
}

// The item boxes of moov/udta/meta/ilst of the first moov, each as its bytes.
inline std::vector<Bytes> rawItems(const Bytes& file) {
  auto inside = [](const std::vector<std::pair<std::string, Bytes>>& boxes, const std::string& type,
                   size_t skip) -> std::vector<std::pair<std::string, Bytes>> {
    for (const auto& [t, bytes] : boxes) {
      if (t == type) return children(bytes, 8 + skip, bytes.size());
    }
    return {};
  };
  auto meta =
      inside(inside(inside(children(file, 0, file.size()), "moov", 0), "udta", 0), "meta", 4);
  std::vector<Bytes> out;
  for (auto& [t, bytes] : inside(meta, "ilst", 0)) out.push_back(std::move(bytes));
  return out;
}

inline std::vector<Bytes> rawItems(const std::filesystem::path& path) {
  return rawItems(readBytes(path));
}

// What mutagen reads: {key: [values]} for one file (tests/edit/mutagen_items.py),
// {path: that or null} for several.
inline nlohmann::json readByMutagen(const std::vector<std::filesystem::path>& paths) {
  std::string command = "/usr/bin/python3 '" QUORVANE_SOURCE_DIR "/tests/edit/mutagen_items.py'";
  for (const auto& path : paths) command += " '" + path.string() + "'";
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    EXPECT_EQ(pclose(pipe), 0) << command;
  }
  auto parsed = nlohmann::json::parse(output, nullptr, false);
  EXPECT_FALSE(parsed.is_discarded()) << output;
  return parsed;
}

inline nlohmann::json readByMutagen(const std::filesystem::path& path) {
  return readByMutagen(std::vector<std::filesystem::path>{path});
}

inline std::string hex(const Bytes& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (uint8_t b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

}  // namespace quorvane::testing

#endif
