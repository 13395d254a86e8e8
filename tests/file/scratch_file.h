// Fixture files copied into a temporary folder that goes with the test.
#ifndef QUORVANE_TESTS_FILE_SCRATCH_FILE_H
#define QUORVANE_TESTS_FILE_SCRATCH_FILE_H

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace quorvane::testing {

using Bytes = std::vector<std::uint8_t>;

inline std::filesystem::path fixture(const std::string& name) {
  return std::filesystem::path(QUORVANE_TEST_DATA) / name;
}

// Stream-buffer iterators take every byte as it is, whitespace included. A file that can't be
// opened gives an empty vector, not an error.
inline Bytes readBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quorvane-XXXXXX").string();
    // mkdtemp creates the folder and writes its real name over the X's in pattern, so pattern is
    // the path afterwards; on failure it returns null and dir_ stays empty.
    dir_ = mkdtemp(pattern.data()) ? pattern : "";
    EXPECT_FALSE(dir_.empty());
  }
  ~ScratchDir() {
    std::error_code ignored;
    // A test may have taken write permission from the folder, and remove_all could not delete its
    // entries then. The error_code overloads keep a failure here from throwing out of the
    // destructor.
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(dir_, ignored);
  }
  // Each object deletes its folder, so a copy would delete it under the other.
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return dir_; }

  // A writable copy of the fixture, under the given name or its own.
  std::filesystem::path copy(const std::string& fixtureName, const std::string& as = "") const {
    std::filesystem::path target = dir_ / (as.empty() ? fixtureName : as);
    std::filesystem::copy_file(fixture(fixtureName), target,
                               std::filesystem::copy_options::overwrite_existing);
    // Replaces the mode the copy may have taken from a read-only fixture.
    std::filesystem::permissions(
        target, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    return target;
  }

 private:
  std::filesystem::path dir_;
};

}  // namespace quorvane::testing

#endif  // QUORVANE_TESTS_FILE_SCRATCH_FILE_H
