#pragma once
// Installing a verified package next to the running version.
//
// An installed copy lives under one root (scripts/install.sh makes it):
//
//   <root>/versions/<version>/bin/quillo   one folder per installed version
//   <root>/current -> versions/<version>   the version that starts
//
// An update is unpacked into a fresh folder under versions/, written to disk,
// and made current by renaming a new symlink over `current`. A crash or power
// loss at any point leaves `current` naming a complete version: either the
// old one or the new one. The version that was current before stays for one
// more update, so the user can go back to it, and so does the version this
// process runs from, until a restart has left it (two installs in a row
// without one would otherwise delete the running program).

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/common/result.hpp"

namespace quillo::updater {

// The program inside a version folder.
inline constexpr std::string_view kProgramInVersion = "bin/quillo";
inline constexpr std::string_view kPackageManagerError =
    "Updates are managed by the system's package manager";
// Downloads are written to <root>/<kDownloadPrefix>XXXXXX.
inline constexpr std::string_view kDownloadPrefix = ".download-";

class InstallLayout {
 public:
  // The layout the running program belongs to. Fails with
  // kPackageManagerError when the program is not inside such a layout (a
  // system install, a build tree) or when the user cannot write there.
  static Result<InstallLayout> of_program(const std::filesystem::path& program);
  // `running`: the version folder the running program lives in, which no
  // install removes; empty when it lives elsewhere.
  explicit InstallLayout(std::filesystem::path root, std::filesystem::path running = {})
      : root_(std::move(root)), running_(std::move(running)) {}

  const std::filesystem::path& root() const { return root_; }
  const std::filesystem::path& running_version() const { return running_; }
  std::filesystem::path current_link() const { return root_ / "current"; }
  std::filesystem::path versions_dir() const { return root_ / "versions"; }
  // The program `current` leads to, with every link resolved.
  Result<std::filesystem::path> current_program() const;

 private:
  std::filesystem::path root_;
  std::filesystem::path running_;
};

// The path that keeps naming the installed program across updates
// (<root>/current/bin/quillo) when `program` runs from an installed copy;
// otherwise `program` itself. For launchers such as launch at login.
std::filesystem::path stable_program_path(const std::filesystem::path& program);

// Removes what downloads that never finished left in the layout's root (a
// killed process cannot remove its own). Only one install runs at a time,
// so none of them is still being written.
void remove_download_leftovers(const InstallLayout& layout);

// Called between the steps of an install (every file, every rename), so a
// test can stop the process at any of them.
using StepHook = std::function<void()>;

// Unpacks `package` (a tar archive, gzip-compressed or not, of bin/quillo
// and its desktop files) as `version` and makes it current. Refuses entries
// that would land outside the new folder, links and devices.
Status install_package(const InstallLayout& layout, const std::filesystem::path& package,
                       std::string_view version, const StepHook& step = {});

}  // namespace quillo::updater
