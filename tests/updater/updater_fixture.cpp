/*
 * Builds the throwaway folders, keys, signatures, packages and installed copies that updater tests
 * work on, running minisign, base64 and tar through the shell. Packages and installed copies are
 * filled by the same helper, so both hold the same tree for a given version. The program in that
 * tree is a script that prints its version, which is how running the current link tells which
 * version is in place. Commands that fail during setup throw.
 */
#include "updater/updater_fixture.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace quillo::updater::testing {

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "quillo-updater-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's in this buffer, so the string holds the real path
  // afterwards.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps a failed cleanup from throwing out of a destructor.
  fs::remove_all(path_, ec);
}

int run(const std::string& command) {
  int status = std::system(command.c_str());
  // A command that could not be started or was ended by a signal gives -1, which no exit code can
  // equal.
  return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string shell_quoted(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      // A single quote cannot be escaped inside single quotes, so the text is closed, an escaped
      // quote added, and the text reopened: it's becomes 'it'\''s'.
      out += "'\\''";
    } else {
      out.push_back(c);
    }
  }
  return out + "'";
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_file(const fs::path& path, std::string_view content, bool executable) {
  fs::create_directories(path.parent_path());
  // The temporary stream is closed at the end of this statement, so the content is written out
  // before the mode is set.
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(content.data(), static_cast<std::streamsize>(content.size()));
  fs::permissions(path, executable ? fs::perms(0755) : fs::perms(0644));
}

KeyPair make_key_pair(const fs::path& dir) {
  fs::create_directories(dir);
  KeyPair key{dir / "test.pub", dir / "test.key", {}};
  // -W makes a key without a password, so neither this nor sign() stops at a prompt.
  std::string cmd = "minisign -G -W -p " + shell_quoted(key.public_file.string()) + " -s " +
                    shell_quoted(key.secret_file.string()) + " >/dev/null";
  if (run(cmd) != 0) throw std::runtime_error("minisign -G failed");
  if (run("base64 -w0 " + shell_quoted(key.public_file.string()) + " > " +
          shell_quoted((dir / "test.pub.b64").string())) != 0) {
    throw std::runtime_error("base64 failed");
  }
  key.public_base64 = read_file(dir / "test.pub.b64");
  return key;
}

std::string sign(const KeyPair& key, const fs::path& file, const std::string& trusted_comment,
                 bool legacy) {
  fs::path sig = file.string() + ".minisig";
  // Removes an earlier signature, so the one read back comes from this run.
  fs::remove(sig);
  std::string cmd = "minisign -S " + std::string(legacy ? "-l " : "") + "-s " +
                    shell_quoted(key.secret_file.string()) + " -m " + shell_quoted(file.string()) +
                    " -x " + shell_quoted(sig.string()) + " -t " + shell_quoted(trusted_comment) +
                    " >/dev/null";
  if (run(cmd) != 0) throw std::runtime_error("minisign -S failed");
  return read_file(sig);
}

std::string release_comment(std::string_view version, std::string_view file_name) {
  return "version:" + std::string(version) + " file:" + std::string(file_name);
}

std::string package_name(std::string_view version) {
#if defined(__x86_64__)
  const char* arch = "x86_64";
#else
  const char* arch = "aarch64";
#endif
  return "quillo-" + std::string(version) + "-linux-" + arch + ".tar.gz";
}

namespace {
void fill_version_folder(const fs::path& dir, std::string_view version) {
  write_file(dir / "bin" / "quillo", "#!/bin/sh\necho " + std::string(version) + "\n", true);
  write_file(dir / "share" / "applications" / "app.quillo.desktop.desktop",
             "[Desktop Entry]\nType=Application\nName=Quillo\nExec=quillo\n");
}
}  // namespace

fs::path make_package(const fs::path& dir, std::string_view version) {
  fs::path content = dir / ("content-" + std::string(version));
  // Leftovers from an earlier call for the same version would otherwise be packed too.
  fs::remove_all(content);
  fill_version_folder(content, version);
  fs::path package = dir / package_name(version);
  // -C puts bin and share at the top of the archive, with no version folder around them.
  if (run("tar -C " + shell_quoted(content.string()) + " -czf " + shell_quoted(package.string()) +
          " bin share") != 0) {
    throw std::runtime_error("tar failed");
  }
  return package;
}

fs::path make_installed_copy(const fs::path& root, std::string_view version) {
  fs::path dir = root / "versions" / std::string(version);
  fill_version_folder(dir, version);
  // The target is relative to root, so the copy keeps working when moved. A root that already has
  // a current link makes this throw.
  fs::create_directory_symlink(fs::path("versions") / std::string(version), root / "current");
  return dir / "bin" / "quillo";
}

// Maps each relative path to a text with its kind and, for files, mode and content, so two trees
// can be compared as plain maps.
std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    std::string name = fs::relative(it->path(), root).string();
    // Tested before is_directory(), which follows links and would report a link to a folder as a
    // folder.
    if (it->is_symlink()) {
      out[name] = "link -> " + fs::read_symlink(it->path()).string();
      it.disable_recursion_pending();
    } else if (it->is_directory()) {
      out[name] = "folder";
    } else {
      // The mode is printed in decimal: 0755 appears as 493.
      auto perms = static_cast<unsigned>(it->status().permissions());
      out[name] = "file " + std::to_string(perms) + ": " + read_file(it->path());
    }
  }
  return out;
}

std::string current_program_output(const fs::path& root) {
  std::string cmd = shell_quoted((root / "current" / "bin" / "quillo").string()) + " 2>/dev/null";
  FILE* pipe = ::popen(cmd.c_str(), "r");
  if (!pipe) return {};
  std::string out;
  char buf[256];
  while (std::fgets(buf, sizeof buf, pipe)) out += buf;
  int status = ::pclose(pipe);
  // Output from a program that failed or was killed is dropped, so a partial run cannot pass for a
  // working version.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  return out;
}

}  // namespace quillo::updater::testing
