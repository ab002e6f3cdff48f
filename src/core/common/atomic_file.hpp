#pragma once
// Crash-safe replacement of small files. A reader (or the next start after a
// crash or power loss) sees either the whole old content or the whole new
// content, never a mix, and a failed write leaves the old file untouched.

#include <filesystem>
#include <string>
#include <string_view>

#include "core/common/result.hpp"

namespace quillo {

// Replaces dir/file_name with content: a temporary file in the same
// directory is written, flushed to disk and renamed over the target, then the
// directory itself is flushed so the rename survives a power loss. Missing
// directories are created private (0700); the file is created 0600. On
// failure the error is the bare reason ("No space left on device"), so that
// callers can say which file they were saving.
Status write_file_atomically(const std::filesystem::path& dir, std::string_view file_name,
                             std::string_view content);

// Whether `candidate` is a temporary file that write_file_atomically made for
// `file_name` (".<file_name>.XXXXXX.tmp", six letters or digits).
bool is_temp_file_of(std::string_view candidate, std::string_view file_name);

// Deletes the temporary files a crashed write of `file_name` left behind.
// Returns how many were removed; a missing directory is not an error.
std::size_t remove_stale_temp_files(const std::filesystem::path& dir, std::string_view file_name);

// Creates dir and its missing parents with mode 0700.
Status ensure_private_directory(const std::filesystem::path& dir);

// Letters and digits of ASCII only, whatever the process's locale.
constexpr bool is_ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace quillo
