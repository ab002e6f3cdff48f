#pragma once
// The update facility: asks the release endpoint for a newer version,
// downloads its package, checks the package's signature and installs it
// next to the running version (install.hpp). The shell's "updater"
// operations and process.restart are thin wrappers over this class.
//
// Every transfer waits on the facility's own HTTP engine thread: the
// asynchronous forms answer from there, so a release server that stalls or
// drips holds no thread of the command pool. The install itself (the
// signature check over the whole file and the unpacking) runs on a thread
// of the facility's own, which it joins before it goes.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/common/json.hpp"
#include "core/common/result.hpp"
#include "core/common/timing.hpp"
#include "core/updater/install.hpp"
#include "core/updater/release.hpp"

namespace quillo::net {
class HttpEngine;
class TransferHandler;
}  // namespace quillo::net

namespace quillo::updater {

// A release description larger than this is not read.
inline constexpr std::uint64_t kMaxReleaseDescriptionBytes = 1024 * 1024;
// Redirects followed per request, each to an allowed address.
inline constexpr int kMaxRedirects = 5;
inline constexpr std::string_view kCancelled = "The update was cancelled";

struct UpdaterSettings {
  std::string endpoint_template;
  std::string public_key;  // the minisign public-key file, in base64
  std::string current_version;
  std::string target = "linux";
  std::string arch;  // as releases name it: "x86_64", "aarch64"
  std::uint64_t max_download_bytes = 0;
  std::filesystem::path program;  // the running program
  std::chrono::milliseconds inactivity_limit = timing::kUpdateInactivityLimit;
  // Every transfer ends once its average rate falls below this after the
  // grace, so its deadline grows with the size of what it carries.
  std::uint64_t minimum_rate = timing::kUpdateMinimumRate;
  std::chrono::milliseconds minimum_rate_grace = timing::kUpdateMinimumRateGrace;

  // The build's settings (app_info) for the program at `program`.
  static UpdaterSettings from_build(std::filesystem::path program);
};

using Headers = std::vector<std::pair<std::string, std::string>>;
// One progress event, exactly as the window receives it:
// {"event":"Started","data":{"contentLength":n|null}}, {"event":"Progress",
// "data":{"chunkLength":n}}, {"event":"Finished"}.
using EventSink = std::function<void(const Json&)>;

struct Version;

class Updater {
 public:
  explicit Updater(UpdaterSettings settings);
  ~Updater();
  Updater(const Updater&) = delete;
  Updater& operator=(const Updater&) = delete;

  // Null when the endpoint has nothing to offer (status 204, or a version
  // that is no update: see below); otherwise {currentVersion, version, date,
  // body, rawJson}, remembered for the download. Fails at once, without a
  // request, when this program cannot update itself (kPackageManagerError).
  //
  // Only a newer version is an update. `allow_downgrades` admits one more
  // case: leaving the beta channel, where a pre-release goes back to a
  // release (the stable channel's current version) although that is older.
  // Nothing else ever goes down, so a server that lacks the signing key
  // cannot roll anyone back to an old signed release.
  //
  // `done` runs once, on the engine's thread (or at once on the calling
  // thread when no request is made).
  using CheckDone = std::function<void(Result<Json>)>;
  void check_async(bool allow_downgrades, Headers headers, CheckDone done);
  // The same, waiting for the answer (for callers outside the command table).
  Result<Json> check(bool allow_downgrades, const Headers& headers);

  // Downloads the update the last check found, checks its signature and
  // installs it. Events go to `on_event` from the engine's thread. `done`
  // runs once: on the facility's install thread when the package arrived,
  // else where the failure was seen (the engine's thread, or at once on the
  // calling thread). Nothing is written where it would run until the
  // signature has been checked.
  void download_and_install_async(EventSink on_event, std::function<void(Status)> done,
                                  StepHook step = {});
  // The same, waiting for the outcome (for callers outside the command table).
  Status download_and_install(const EventSink& on_event, const StepHook& step = {});

  // Ends the download in progress; it then fails with kCancelled. Once the
  // package is whole nothing can be cancelled any more: the install that
  // follows is short and must not be left halfway.
  Status cancel_download();

  // The program a restart must run: what `current` leads to in an installed
  // copy, else the running program itself.
  Result<std::filesystem::path> restart_program() const;

  const UpdaterSettings& settings() const { return settings_; }

 private:
  class Download;
  struct DownloadState;
  void release_install_slot();
  void start_install(std::shared_ptr<Download> download, std::function<void(Status)> done,
                     StepHook step);
  Status install(Download& download, const StepHook& step);
  // The endpoint's answer as check() returns it; remembers what it found.
  Result<Json> judge_release(long status, std::string_view body, const Version& current,
                             bool allow_downgrades);

  UpdaterSettings settings_;
  std::unique_ptr<net::HttpEngine> engine_;
  std::mutex mutex_;
  std::optional<Release> found_;  // guarded by mutex_
  bool installing_ = false;       // guarded by mutex_
  // The download under way, for cancel_download; guarded by mutex_.
  std::shared_ptr<DownloadState> downloading_;
  std::thread installer_;  // the last install's thread; guarded by mutex_
};

}  // namespace quillo::updater
