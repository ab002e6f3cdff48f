#pragma once
// Real pieces for the update tests: throw-away minisign keys and signatures
// made by the minisign tool itself, packages made by tar, and installed
// copies laid out the way scripts/install.sh lays them out.

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace quillo::updater::testing {

namespace fs = std::filesystem;

// A private directory, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Runs a shell command line; its exit status (or -1).
int run(const std::string& command);
// Single-quoted for sh.
std::string shell_quoted(std::string_view text);

std::string read_file(const fs::path& path);
void write_file(const fs::path& path, std::string_view content, bool executable = false);

struct KeyPair {
  fs::path public_file;
  fs::path secret_file;
  std::string public_base64;  // the build setting's form
};
// `minisign -G` without a password, in `dir`.
KeyPair make_key_pair(const fs::path& dir);

// `minisign -S` of `file`: the signature file's text. Legacy "Ed" when
// `legacy`, else the pre-hashed "ED" minisign makes by default.
std::string sign(const KeyPair& key, const fs::path& file, const std::string& trusted_comment,
                 bool legacy = false);

// The trusted comment releases carry.
std::string release_comment(std::string_view version, std::string_view file_name);

// "quillo-<version>-linux-<arch>.tar.gz" for the build's processor.
std::string package_name(std::string_view version);

// A release package as scripts/release.sh makes one: bin/quillo (a program
// that prints `version`) and a desktop entry, in a gzip tar made by tar.
fs::path make_package(const fs::path& dir, std::string_view version);

// An installed copy of `version` under `root`; returns its program.
fs::path make_installed_copy(const fs::path& root, std::string_view version);

// Every file, folder and link under `root`, with file contents and link
// targets: equal snapshots mean nothing changed, byte for byte.
std::map<std::string, std::string> snapshot(const fs::path& root);

// What the program `current` leads to prints ("" when it does not run).
std::string current_program_output(const fs::path& root);

}  // namespace quillo::updater::testing
