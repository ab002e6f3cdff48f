#include "core/updater/updater.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <future>
#include <memory>

#include "core/common/app_info.hpp"
#include "core/net/http_engine.hpp"
#include "core/net/http_status.hpp"
#include "core/common/atomic_file.hpp"
#include "core/common/text.hpp"
#include "core/updater/minisign.hpp"
#include "core/updater/semver.hpp"

namespace quillo::updater {

namespace fs = std::filesystem;

namespace {

// The processor as release packages name it.
#if defined(__x86_64__)
constexpr std::string_view kArch = "x86_64";
#elif defined(__aarch64__)
constexpr std::string_view kArch = "aarch64";
#else
constexpr std::string_view kArch = "unsupported";
#endif

bool is_success(long status) { return status >= 200 && status <= 299; }

// Header names are tokens and values single lines, so a page cannot add
// header lines of its own.
Status check_header(const std::string& name, const std::string& value) {
  static constexpr std::string_view kTokenExtra = "!#$%&'*+-.^_`|~";
  bool name_ok = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           kTokenExtra.find(c) != std::string_view::npos;
  });
  if (!name_ok) return make_error("Invalid request header name \"" + name + "\"");
  if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
    return make_error("Invalid value for the request header " + name);
  }
  return ok_status();
}

Error failed_to(std::string_view what, std::string_view why) {
  return make_error("Failed to " + std::string(what) + ": " + std::string(why));
}

// One GET and the redirects it leads to, each to an allowed address. Every
// step is started from the engine's thread when the one before it ends, so
// nothing waits for it anywhere; `done` hears the final answer's head once.
class Fetch final : public std::enable_shared_from_this<Fetch> {
 public:
  struct Request {
    std::string url;
    Headers headers;
    std::uint64_t cap = 0;
    std::chrono::milliseconds inactivity{0};
    net::HttpRequest::MinimumRate minimum_rate;
    std::string what;  // "check for updates", for the error texts
  };
  using HeadFn = std::function<void(const net::ResponseHead&)>;
  // An error ends the transfer with it; nullopt goes on.
  using Sink = std::function<std::optional<std::string>(std::string_view)>;
  using Done = std::function<void(Result<net::ResponseHead>)>;

  Fetch(net::HttpEngine& engine, Request request, HeadFn on_final_head, Sink sink, Done done)
      : engine_(engine),
        request_(std::move(request)),
        on_final_head_(std::move(on_final_head)),
        sink_(std::move(sink)),
        done_(std::move(done)) {}

  void start() { next(request_.url, 0); }

  // Any thread. The transfer under way ends at once and the fetch fails
  // with kCancelled; false when it has already ended.
  bool cancel() {
    std::weak_ptr<net::TransferHandler> current;
    {
      std::lock_guard lock(mutex_);
      if (ended_) return false;
      cancelled_ = true;
      current = current_;
    }
    engine_.abort(current);
    return true;
  }

 private:
  class Hop final : public net::TransferHandler {
   public:
    Hop(std::shared_ptr<Fetch> fetch, int index) : fetch_(std::move(fetch)), index_(index) {}

    void on_head(const net::ResponseHead& head) override {
      head_ = head;
      if (!redirect() && fetch_->on_final_head_) fetch_->on_final_head_(head);
    }
    bool on_data(std::string_view piece) override {
      if (redirect()) return true;  // a redirect's own body is not ours
      if (auto error = fetch_->sink_(piece)) {
        settle(error);
        return false;
      }
      return true;
    }
    void on_end(const std::optional<std::string>& error) override { settle(error); }

   private:
    bool redirect() const {
      return head_ && head_->status >= 300 && head_->status < 400 && !head_->redirect_url.empty();
    }
    void settle(const std::optional<std::string>& error) {
      if (settled_) return;
      settled_ = true;
      auto fetch = std::move(fetch_);  // no cycle once this hop is over
      fetch->hop_ended(head_, error, redirect(), index_);
    }

    std::shared_ptr<Fetch> fetch_;
    int index_;
    std::optional<net::ResponseHead> head_;
    bool settled_ = false;
  };

  void next(std::string url, int index) {
    if (auto allowed = check_url_allowed(url); !allowed) {
      finish(failed_to(request_.what, allowed.error_message()));
      return;
    }
    net::HttpRequest request;
    request.url = std::move(url);
    request.inactivity_limit = request_.inactivity;
    request.max_body_bytes = request_.cap;
    request.minimum_rate = request_.minimum_rate;
    for (const auto& [name, value] : request_.headers)
      request.headers.push_back(name + ": " + value);
    auto hop = std::make_shared<Hop>(shared_from_this(), index);
    if (!begin_step(hop)) {
      done_(make_error(std::string(kCancelled)));
      return;
    }
    engine_.start(std::move(request), std::move(hop));
  }

  // False when a cancel came first: the fetch then ends here.
  bool begin_step(const std::shared_ptr<net::TransferHandler>& hop) {
    std::lock_guard lock(mutex_);
    if (cancelled_) {
      ended_ = true;
      return false;
    }
    current_ = hop;
    return true;
  }

  void hop_ended(const std::optional<net::ResponseHead>& head,
                 const std::optional<std::string>& error, bool redirect, int index) {
    if (!begin_step(nullptr)) {
      // Whatever the transfer ended with, it ended because of the cancel.
      done_(make_error(std::string(kCancelled)));
      return;
    }
    if (!head) return finish(failed_to(request_.what, error.value_or("no response")));
    if (redirect) {
      if (index >= kMaxRedirects) return finish(failed_to(request_.what, "too many redirects"));
      return next(head->redirect_url, index + 1);
    }
    if (!is_success(head->status)) {
      return finish(
          failed_to(request_.what, "the server answered " + net::status_text(head->status)));
    }
    if (error) return finish(failed_to(request_.what, *error));
    finish(*head);
  }

  void finish(Result<net::ResponseHead> outcome) {
    bool cancelled = false;
    {
      std::lock_guard lock(mutex_);
      ended_ = true;
      cancelled = cancelled_;
    }
    // A cancel that came as the last byte did was still answered "done".
    if (cancelled) outcome = make_error(std::string(kCancelled));
    done_(std::move(outcome));
  }

  net::HttpEngine& engine_;
  Request request_;
  HeadFn on_final_head_;
  Sink sink_;
  Done done_;
  std::mutex mutex_;
  bool cancelled_ = false;                       // guarded by mutex_
  bool ended_ = false;                           // guarded by mutex_ (written once, at the end)
  std::weak_ptr<net::TransferHandler> current_;  // guarded by mutex_
};

Json update_json(const Release& release, std::string_view current_version) {
  auto or_null = [](const std::optional<std::string>& s) { return s ? Json(*s) : Json(nullptr); };
  return Json{{"currentVersion", current_version},
              {"version", release.version},
              {"date", or_null(release.date)},
              {"body", or_null(release.notes)},
              {"rawJson", release.raw}};
}

// A file that removes itself unless kept.
struct TempFile {
  fs::path path;
  int fd = -1;
  ~TempFile() {
    if (fd >= 0) ::close(fd);
    if (!path.empty()) ::unlink(path.c_str());
  }
};

}  // namespace

UpdaterSettings UpdaterSettings::from_build(fs::path program) {
  UpdaterSettings settings;
  settings.endpoint_template = std::string(app_info::update_endpoint());
  settings.public_key = std::string(app_info::update_public_key());
  settings.current_version = std::string(app_info::version());
  settings.arch = std::string(kArch);
  settings.max_download_bytes = app_info::max_update_bytes();
  settings.program = std::move(program);
  return settings;
}

// The found release's package, downloaded; the install slot is held until
// this goes, and the file with it.
class Updater::Download {
 public:
  Download(std::shared_ptr<void> slot, InstallLayout layout, PublicKey key, Signature signature,
           Release release)
      : slot_(std::move(slot)),
        layout_(std::move(layout)),
        key_(key),
        signature_(std::move(signature)),
        release_(std::move(release)) {}
  Download(const Download&) = delete;
  Download& operator=(const Download&) = delete;

 private:
  friend class Updater;
  std::shared_ptr<void> slot_;
  InstallLayout layout_;
  PublicKey key_;
  Signature signature_;
  Release release_;
  TempFile file_;
};

// A download between its start and its end: what cancel_download reaches.
struct Updater::DownloadState {
  std::shared_ptr<Fetch> fetch;
};

Updater::Updater(UpdaterSettings settings)
    : settings_(std::move(settings)), engine_(std::make_unique<net::HttpEngine>()) {}

// The engine goes first: transfers it ends on the way still reach this
// object's members. Then the last install, which may still be running.
Updater::~Updater() {
  engine_.reset();
  std::thread installer;
  {
    std::lock_guard lock(mutex_);
    installer = std::move(installer_);
  }
  if (installer.joinable()) installer.join();
}

void Updater::check_async(bool allow_downgrades, Headers headers, CheckDone done) {
  // Said before anything goes over the network: a copy the system's
  // package manager owns must not even look.
  if (auto layout = InstallLayout::of_program(settings_.program); !layout) {
    return done(layout.error());
  }
  for (const auto& [name, value] : headers) {
    if (auto s = check_header(name, value); !s) return done(s.error());
  }
  auto current = Version::parse(settings_.current_version);
  if (!current) return done(current.error());

  Fetch::Request request{fill_endpoint(settings_.endpoint_template, settings_.target,
                                       settings_.arch, settings_.current_version),
                         std::move(headers),
                         kMaxReleaseDescriptionBytes,
                         settings_.inactivity_limit,
                         {settings_.minimum_rate, settings_.minimum_rate_grace},
                         "check for updates"};
  auto body = std::make_shared<std::string>();
  auto fetch = std::make_shared<Fetch>(
      *engine_, std::move(request), nullptr,
      [body](std::string_view piece) -> std::optional<std::string> {
        body->append(piece);
        return std::nullopt;
      },
      [this, body, allow_downgrades, current = *current,
       done = std::move(done)](Result<net::ResponseHead> head) {
        if (!head) return done(head.error());
        done(judge_release(head->status, *body, current, allow_downgrades));
      });
  fetch->start();
}

Result<Json> Updater::judge_release(long status, std::string_view body, const Version& current,
                                    bool allow_downgrades) {
  std::lock_guard lock(mutex_);
  found_.reset();
  if (status == 204) return Json(nullptr);
  auto release = parse_release(body, settings_.target + "-" + settings_.arch);
  if (!release) return release.error();
  auto offered = Version::parse(release->version);
  if (!offered) {
    return make_error("The release description is not usable: " + offered.error_message());
  }
  // Leaving the beta is the one way down: from a pre-release to a release.
  const bool leaving_beta = allow_downgrades && !current.prerelease.empty() &&
                            offered->prerelease.empty() && *offered != current;
  if (!(*offered > current) && !leaving_beta) return Json(nullptr);
  Json answer = update_json(*release, settings_.current_version);
  found_ = std::move(release).value();
  return answer;
}

Result<Json> Updater::check(bool allow_downgrades, const Headers& headers) {
  auto promise = std::make_shared<std::promise<Result<Json>>>();
  auto future = promise->get_future();
  check_async(allow_downgrades, headers,
              [promise](Result<Json> result) { promise->set_value(std::move(result)); });
  // Bounded: every transfer ends by its inactivity limit and minimum rate.
  return future.get();
}

void Updater::release_install_slot() {
  std::shared_ptr<DownloadState> ended;  // let go of outside the lock
  std::lock_guard lock(mutex_);
  installing_ = false;
  ended = std::move(downloading_);
}

void Updater::download_and_install_async(EventSink on_event, std::function<void(Status)> done,
                                         StepHook step) {
  Release release;
  {
    std::lock_guard lock(mutex_);
    if (!found_) return done(make_error("No update to install: no check has found one"));
    if (installing_) return done(make_error("An update is already being installed"));
    installing_ = true;
    release = *found_;
  }
  // Held by the download, then by what it hands on; the last holder frees it.
  std::shared_ptr<void> slot(nullptr, [this](void*) { release_install_slot(); });
  // A failure frees the slot before it is reported: a retry must not find it taken.
  auto fail = [&slot, &done](Error error) {
    slot.reset();
    done(std::move(error));
  };

  auto layout = InstallLayout::of_program(settings_.program);
  if (!layout) return fail(layout.error());
  // Everything that can be judged before the download is judged first.
  if (auto allowed = check_url_allowed(release.url); !allowed) {
    return fail(failed_to("download the update", allowed.error_message()));
  }
  auto key = PublicKey::parse(settings_.public_key);
  if (!key) return fail(key.error());
  auto signature = Signature::parse(release.signature);
  if (!signature) return fail(signature.error());
  auto file_name = url_file_name(release.url);
  if (!file_name) return fail(file_name.error());
  if (auto claims = check_trusted_comment(*signature, release.version, *file_name); !claims) {
    return fail(claims.error());
  }

  const std::string url = release.url;
  auto download = std::make_shared<Download>(std::move(slot), *layout, *key,
                                             std::move(signature).value(), std::move(release));
  remove_download_leftovers(*layout);
  std::string name = (layout->root() / (std::string(kDownloadPrefix) + "XXXXXX")).string();
  download->file_.fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (download->file_.fd < 0) {
    int error = errno;
    download.reset();
    return done(failed_to("download the update", errno_text(error)));
  }
  download->file_.path = name;

  Fetch::Request request{url,
                         {},
                         settings_.max_download_bytes,
                         settings_.inactivity_limit,
                         {settings_.minimum_rate, settings_.minimum_rate_grace},
                         "download the update"};
  const int fd = download->file_.fd;
  auto state = std::make_shared<DownloadState>();
  state->fetch = std::make_shared<Fetch>(
      *engine_, std::move(request),
      [on_event](const net::ResponseHead& head) {
        Json length = head.content_length ? Json(*head.content_length) : Json(nullptr);
        on_event(Json{{"event", "Started"}, {"data", {{"contentLength", length}}}});
      },
      [on_event, fd](std::string_view piece) -> std::optional<std::string> {
        const char* data = piece.data();
        std::size_t left = piece.size();
        while (left > 0) {
          ssize_t n = ::write(fd, data, left);
          if (n < 0 && errno == EINTR) continue;
          if (n < 0) return errno_text(errno);
          data += n;
          left -= static_cast<std::size_t>(n);
        }
        on_event(Json{{"event", "Progress"}, {"data", {{"chunkLength", piece.size()}}}});
        return std::nullopt;
      },
      [this, download, on_event, done = std::move(done),
       step = std::move(step)](Result<net::ResponseHead> head) mutable {
        std::shared_ptr<DownloadState> ended;  // let go of outside the lock
        {
          std::lock_guard lock(mutex_);
          ended = std::move(downloading_);
        }
        Status fetched = head ? ok_status() : Status(head.error());
        if (fetched && ::fsync(download->file_.fd) != 0) {
          fetched = failed_to("download the update", errno_text(errno));
        }
        if (!fetched) {
          // Dropped (and its slot freed) before the failure is told.
          download.reset();
          return done(fetched);
        }
        on_event(Json{{"event", "Finished"}});
        start_install(std::move(download), std::move(done), std::move(step));
      });
  {
    std::lock_guard lock(mutex_);
    downloading_ = state;
  }
  state->fetch->start();
}

void Updater::start_install(std::shared_ptr<Download> download, std::function<void(Status)> done,
                            StepHook step) {
  // Installs run one at a time (the slot), so the thread of the one before
  // has ended, or is about to, once it let the slot go.
  std::thread previous;
  std::lock_guard lock(mutex_);
  previous = std::move(installer_);
  installer_ = std::thread([this, previous = std::move(previous), download = std::move(download),
                            done = std::move(done), step = std::move(step)]() mutable {
    if (previous.joinable()) previous.join();
    Status installed = install(*download, step);
    download.reset();  // frees the slot before the outcome is told
    done(installed);
  });
}

Status Updater::install(Download& download, const StepHook& step) {
  if (auto genuine = verify_file(download.key_, download.signature_, download.file_.path,
                                 settings_.max_download_bytes);
      !genuine) {
    return genuine;
  }
  if (auto installed =
          install_package(download.layout_, download.file_.path, download.release_.version, step);
      !installed) {
    return installed;
  }
  std::lock_guard lock(mutex_);
  found_.reset();
  return ok_status();
}

Status Updater::download_and_install(const EventSink& on_event, const StepHook& step) {
  auto promise = std::make_shared<std::promise<Status>>();
  auto future = promise->get_future();
  download_and_install_async(
      on_event, [promise](Status result) { promise->set_value(std::move(result)); }, step);
  // Bounded like check(), and by the install's own work.
  return future.get();
}

Status Updater::cancel_download() {
  std::shared_ptr<DownloadState> state;
  {
    std::lock_guard lock(mutex_);
    state = downloading_;
  }
  if (!state || !state->fetch->cancel()) return make_error("No update is being downloaded");
  return ok_status();
}

Result<fs::path> Updater::restart_program() const {
  if (auto layout = InstallLayout::of_program(settings_.program)) return layout->current_program();
  std::error_code ec;
  fs::path self = fs::canonical(settings_.program, ec);
  if (ec) return make_error("The running program cannot be found: " + ec.message());
  return self;
}

}  // namespace quillo::updater
