// A fresh folder per test, removed afterwards.
#ifndef QUORVANE_TESTS_CONTAINER_TEMP_DIR_H
#define QUORVANE_TESTS_CONTAINER_TEMP_DIR_H

#include <stdlib.h>

#include <filesystem>
#include <string>

// Makes a uniquely named directory under the system temp path; its lifetime bounds that of the
// files inside.
struct TempDir {
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quorvane-XXXXXX").string();
    path = mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    // The error_code overload reports failure without throwing, which in a destructor would
    // terminate.
    std::filesystem::remove_all(path, ec);
  }
  std::string file(const std::string& name) const { return (path / name).string(); }
  std::filesystem::path path;
};

#endif
