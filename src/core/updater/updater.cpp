#include "core/updater/updater.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <future>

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

// One transfer's events, handed to the waiting caller.
class Hop final : public net::TransferHandler {
 public:
  using Sink = std::function<std::optional<std::string>(std::string_view)>;  // error or nullopt
  Hop(std::function<void(const net::ResponseHead&)> on_final_head, Sink sink)
      : on_final_head_(std::move(on_final_head)), sink_(std::move(sink)) {}

  void on_head(const net::ResponseHead& head) override {
    head_ = head;
    if (!redirect() && on_final_head_) on_final_head_(head);
  }
  bool on_data(std::string_view piece) override {
    if (redirect()) return true;  // a redirect's own body is not ours
    if (auto error = sink_(piece)) {
      settle(error);
      return false;
    }
    return true;
  }
  void on_end(const std::optional<std::string>& error) override { settle(error); }

  struct Outcome {
    std::optional<net::ResponseHead> head;
    std::optional<std::string> error;
  };
  Outcome wait() { return result_.get_future().get(); }

 private:
  bool redirect() const {
    return head_ && head_->status >= 300 && head_->status < 400 && !head_->redirect_url.empty();
  }
  void settle(const std::optional<std::string>& error) {
    if (settled_) return;
    settled_ = true;
    result_.set_value({head_, error});
  }

  std::function<void(const net::ResponseHead&)> on_final_head_;
  Sink sink_;
  std::optional<net::ResponseHead> head_;
  bool settled_ = false;
  std::promise<Outcome> result_;
};

struct Fetched {
  net::ResponseHead head;
};

// GET, following redirects to allowed addresses only. `sink` receives the
// final response's body; `on_final_head` its head.
Result<Fetched> fetch(net::HttpEngine& engine, std::string url, const Headers& headers,
                      std::uint64_t cap, std::chrono::milliseconds inactivity,
                      const std::function<void(const net::ResponseHead&)>& on_final_head,
                      const Hop::Sink& sink, std::string_view what) {
  auto failed = [&](std::string_view why) {
    return make_error("Failed to " + std::string(what) + ": " + std::string(why));
  };
  for (int hop = 0; hop <= kMaxRedirects; ++hop) {
    if (auto allowed = check_url_allowed(url); !allowed) return failed(allowed.error_message());
    net::HttpRequest request;
    request.url = url;
    request.inactivity_limit = inactivity;
    request.max_body_bytes = cap;
    for (const auto& [name, value] : headers) request.headers.push_back(name + ": " + value);
    auto handler = std::make_shared<Hop>(on_final_head, sink);
    engine.start(std::move(request), handler);
    // Bounded: the engine ends every transfer once its inactivity limit
    // passes without a byte, and the body is capped.
    auto outcome = handler->wait();
    if (!outcome.head) return failed(outcome.error.value_or("no response"));
    const auto& head = *outcome.head;
    if (head.status >= 300 && head.status < 400 && !head.redirect_url.empty()) {
      url = head.redirect_url;
      continue;
    }
    if (!is_success(head.status)) {
      return failed("the server answered " + net::status_text(head.status));
    }
    if (outcome.error) return failed(*outcome.error);
    return Fetched{head};
  }
  return failed("too many redirects");
}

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

Updater::Updater(UpdaterSettings settings)
    : settings_(std::move(settings)), engine_(std::make_unique<net::HttpEngine>()) {}

Updater::~Updater() = default;

Result<Json> Updater::check(bool allow_downgrades, const Headers& headers) {
  // Said before anything goes over the network: a copy the system's
  // package manager owns must not even look.
  if (auto layout = InstallLayout::of_program(settings_.program); !layout) return layout.error();
  for (const auto& [name, value] : headers) {
    if (auto s = check_header(name, value); !s) return s.error();
  }
  auto current = Version::parse(settings_.current_version);
  if (!current) return current.error();

  std::string url = fill_endpoint(settings_.endpoint_template, settings_.target, settings_.arch,
                                  settings_.current_version);
  std::string body;
  auto fetched = fetch(
      *engine_, url, headers, kMaxReleaseDescriptionBytes, settings_.inactivity_limit, nullptr,
      [&](std::string_view piece) -> std::optional<std::string> {
        body.append(piece);
        return std::nullopt;
      },
      "check for updates");
  if (!fetched) return fetched.error();

  std::lock_guard lock(mutex_);
  found_.reset();
  if (fetched->head.status == 204) return Json(nullptr);
  auto release = parse_release(body, settings_.target + "-" + settings_.arch);
  if (!release) return release.error();
  auto offered = Version::parse(release->version);
  if (!offered)
    return make_error("The release description is not usable: " + offered.error_message());
  bool wanted = allow_downgrades ? *offered != *current : *offered > *current;
  if (!wanted) return Json(nullptr);
  Json answer = update_json(*release, settings_.current_version);
  found_ = std::move(release).value();
  return answer;
}

Status Updater::download_and_install(const EventSink& on_event, const StepHook& step) {
  Release release;
  {
    std::lock_guard lock(mutex_);
    if (!found_) return make_error("No update to install: no check has found one");
    if (installing_) return make_error("An update is already being installed");
    installing_ = true;
    release = *found_;
  }
  struct Done {
    Updater& self;
    ~Done() {
      std::lock_guard lock(self.mutex_);
      self.installing_ = false;
    }
  } done{*this};

  auto layout = InstallLayout::of_program(settings_.program);
  if (!layout) return layout.error();
  // Everything that can be judged before the download is judged first.
  if (auto allowed = check_url_allowed(release.url); !allowed) {
    return make_error("Failed to download the update: " + allowed.error_message());
  }
  auto key = PublicKey::parse(settings_.public_key);
  if (!key) return key.error();
  auto signature = Signature::parse(release.signature);
  if (!signature) return signature.error();
  auto file_name = url_file_name(release.url);
  if (!file_name) return file_name.error();
  if (auto claims = check_trusted_comment(*signature, release.version, *file_name); !claims) {
    return claims;
  }

  TempFile download;
  std::string name = (layout->root() / ".download-XXXXXX").string();
  download.fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (download.fd < 0) {
    return make_error("Failed to download the update: " + errno_text(errno));
  }
  download.path = name;
  auto fetched = fetch(
      *engine_, release.url, {}, settings_.max_download_bytes, settings_.inactivity_limit,
      [&](const net::ResponseHead& head) {
        Json length = head.content_length ? Json(*head.content_length) : Json(nullptr);
        on_event(Json{{"event", "Started"}, {"data", {{"contentLength", length}}}});
      },
      [&](std::string_view piece) -> std::optional<std::string> {
        const char* data = piece.data();
        std::size_t left = piece.size();
        while (left > 0) {
          ssize_t n = ::write(download.fd, data, left);
          if (n < 0 && errno == EINTR) continue;
          if (n < 0) return errno_text(errno);
          data += n;
          left -= static_cast<std::size_t>(n);
        }
        on_event(Json{{"event", "Progress"}, {"data", {{"chunkLength", piece.size()}}}});
        return std::nullopt;
      },
      "download the update");
  if (!fetched) return fetched.error();
  if (::fsync(download.fd) != 0) {
    return make_error("Failed to download the update: " + errno_text(errno));
  }
  on_event(Json{{"event", "Finished"}});

  if (auto genuine = verify_file(*key, *signature, download.path, settings_.max_download_bytes);
      !genuine) {
    return genuine;
  }
  if (auto installed = install_package(*layout, download.path, release.version, step); !installed) {
    return installed;
  }
  std::lock_guard lock(mutex_);
  found_.reset();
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
