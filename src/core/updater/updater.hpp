#pragma once
// The update facility: asks the release endpoint for a newer version,
// downloads its package, checks the package's signature and installs it
// next to the running version (install.hpp). The shell's "updater"
// operations and process.restart are thin wrappers over this class.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/common/json.hpp"
#include "core/common/result.hpp"
#include "core/common/timing.hpp"
#include "core/updater/install.hpp"
#include "core/updater/release.hpp"

namespace quillo::net {
class HttpEngine;
}

namespace quillo::updater {

// A release description larger than this is not read.
inline constexpr std::uint64_t kMaxReleaseDescriptionBytes = 1024 * 1024;
// Redirects followed per request, each to an allowed address.
inline constexpr int kMaxRedirects = 5;

struct UpdaterSettings {
  std::string endpoint_template;
  std::string public_key;  // the minisign public-key file, in base64
  std::string current_version;
  std::string target = "linux";
  std::string arch;  // as releases name it: "x86_64", "aarch64"
  std::uint64_t max_download_bytes = 0;
  std::filesystem::path program;  // the running program
  std::chrono::milliseconds inactivity_limit = timing::kUpdateInactivityLimit;

  // The build's settings (app_info) for the program at `program`.
  static UpdaterSettings from_build(std::filesystem::path program);
};

using Headers = std::vector<std::pair<std::string, std::string>>;
// One progress event, exactly as the window receives it:
// {"event":"Started","data":{"contentLength":n|null}}, {"event":"Progress",
// "data":{"chunkLength":n}}, {"event":"Finished"}.
using EventSink = std::function<void(const Json&)>;

class Updater {
 public:
  explicit Updater(UpdaterSettings settings);
  ~Updater();
  Updater(const Updater&) = delete;
  Updater& operator=(const Updater&) = delete;

  // Null when the endpoint has nothing newer (status 204, or an older or
  // equal version, unless downgrades are allowed and the version differs);
  // otherwise {currentVersion, version, date, body, rawJson}, remembered for
  // download_and_install. Fails at once, without a request, when this
  // program cannot update itself (kPackageManagerError).
  Result<Json> check(bool allow_downgrades, const Headers& headers);

  // Downloads, verifies and installs the update the last check found. Events
  // go to `on_event` from the download's thread. Nothing is written where it
  // would run until the signature has been checked.
  Status download_and_install(const EventSink& on_event, const StepHook& step = {});

  // The program a restart must run: what `current` leads to in an installed
  // copy, else the running program itself.
  Result<std::filesystem::path> restart_program() const;

  const UpdaterSettings& settings() const { return settings_; }

 private:
  UpdaterSettings settings_;
  std::unique_ptr<net::HttpEngine> engine_;
  std::mutex mutex_;
  std::optional<Release> found_;  // guarded by mutex_
  bool installing_ = false;       // guarded by mutex_
};

}  // namespace quillo::updater
