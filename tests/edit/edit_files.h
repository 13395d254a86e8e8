// What the edit tests share: opening scratch copies, the raw item boxes of a file, and
// what mutagen reads.
#ifndef QUORVANE_TESTS_EDIT_EDIT_FILES_H
#define QUORVANE_TESTS_EDIT_EDIT_FILES_H

#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <span>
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

// The child boxes of [begin, end) as (type, whole box bytes); a 64-bit size and a last
// box of size 0 (to the end) are followed too.
inline std::vector<std::pair<std::string, Bytes>> children(const Bytes& b, size_t begin,
                                                           size_t end) {
  std::vector<std::pair<std::string, Bytes>> out;
  while (begin + 8 <= end) {
    uint64_t size = be32(b, begin);
    if (size == 1) {
      if (begin + 16 > end) break;
      size = (uint64_t(be32(b, begin + 8)) << 32) | be32(b, begin + 12);
    } else if (size == 0) {
      size = end - begin;
    }
    if (size < 8 || size > end - begin) break;
    out.emplace_back(std::string(b.begin() + long(begin + 4), b.begin() + long(begin + 8)),
                     Bytes(b.begin() + long(begin), b.begin() + long(begin + size)));
    begin += size;
  }
  return out;
}

// The item boxes of moov/udta/meta/ilst of the first moov, each as its bytes. A meta
// written without the version and flags of a full box (its first word is then a child's
// size, never 0) is followed too.
// The udta boxes of a file's moov, in order, each whole.
inline std::vector<Bytes> movieUdtas(const Bytes& file) {
  std::vector<Bytes> out;
  for (auto& [t, moov] : children(file, 0, file.size())) {
    if (t != "moov") continue;
    for (auto& [u, udta] : children(moov, 8, moov.size()))
      if (u == "udta") out.push_back(udta);
  }
  return out;
}

inline std::vector<Bytes> rawItems(const Bytes& file) {
  auto inside = [](const std::vector<std::pair<std::string, Bytes>>& boxes, const std::string& type,
                   size_t skip) -> std::vector<std::pair<std::string, Bytes>> {
    for (const auto& [t, bytes] : boxes) {
      if (t != type) continue;
      if (skip && bytes.size() >= 12 && be32(bytes, 8) != 0) skip = 0;
      return children(bytes, 8 + skip, bytes.size());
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

// The JSON a peer script of tests/edit prints for the given files.
inline nlohmann::json runPeerScript(const std::string& script,
                                    const std::vector<std::filesystem::path>& paths) {
  std::string command = "/usr/bin/python3 '" QUORVANE_SOURCE_DIR "/tests/edit/" + script + "'";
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

// What mutagen reads: {key: [values]} for one file (tests/edit/mutagen_items.py),
// {path: that or null} for several.
inline nlohmann::json readByMutagen(const std::vector<std::filesystem::path>& paths) {
  return runPeerScript("mutagen_items.py", paths);
}

inline nlohmann::json readByMutagen(const std::filesystem::path& path) {
  return readByMutagen(std::vector<std::filesystem::path>{path});
}

inline std::string hex(std::span<const uint8_t> bytes) {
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
