/*
 * A test creates a ScratchDir, points a store at its path and compares files through the functions
 * below, which open the files directly and bypass the store.
 */
#pragma once
// Small helpers shared by the store tests: a private scratch directory and
// byte-exact file access.

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/common/atomic_file.hpp"

namespace quillo::store::testing {

class ScratchDir {
 public:
  ScratchDir() {
    // mkdtemp replaces the X characters in place, so it needs a writable string, which then holds
    // the real path.
    std::string pattern = (std::filesystem::temp_directory_path() / "quillo-store-XXXXXX").string();
    if (!mkdtemp(pattern.data())) ADD_FAILURE() << "mkdtemp failed";
    path_ = pattern;
  }
  ~ScratchDir() {
    // With an error code, remove_all reports failure without throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  // A copy would delete the directory while the other object still uses it.
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline std::string read_bytes(const std::filesystem::path& path) {
  // A file that cannot be opened reads as an empty string, the same as an empty file.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline std::vector<std::string> temp_files_of(const std::filesystem::path& dir,
                                              const std::string& name) {
  std::vector<std::string> found;
  std::error_code ec;
  // With the error code, a missing directory gives an empty list instead of an exception.
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    std::string file = entry.path().filename().string();
    if (is_temp_file_of(file, name)) found.push_back(file);
  }
  return found;
}

}  // namespace quillo::store::testing
