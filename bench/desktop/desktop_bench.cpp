// Measurements of the desktop integration on a real X server (run inside
// scripts/with-desktop.sh; see desktop_bench.sh). Not a test: it prints
// figures and never fails on a time.
//
//   desktop_bench pauses <key-pause-ms> <settle-ms> <runs> copy <expected-text>
//   desktop_bench pauses <key-pause-ms> <settle-ms> <runs> paste
//       Sends the copy (or paste) keystroke through the core's routine to the
//       focused window with the given pauses. "copy" counts the runs after
//       which the clipboard held the expected selection; "paste" only sends.
//   desktop_bench open-flow <text-app> <runs>
//       Times a per-prompt shortcut, from the release of its key to the
//       open_prompt event leaving the core, with text selected in the
//       fixture application.

#include <gtk/gtk.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/app/app_state.hpp"
#include "core/common/log.hpp"
#include "core/common/timing.hpp"
#include "core/copy_paste/copy_paste.hpp"
#include "core/runtime/real_sleeper.hpp"
#include "core/desktop/desktop.hpp"
#include "platform/fake/fake_desktop.hpp"
#include "platform/linux/glib_main_thread.hpp"
#include "platform/x11/desktop_platform.hpp"
#include "platform/x11/xlib.hpp"  // last: see there

namespace quillo::bench {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The settle pause under trial in place of the routine's own.
class PacedSleeper final : public ports::Sleeper {
 public:
  explicit PacedSleeper(std::chrono::milliseconds settle) : settle_(settle) {}
  void sleep(std::chrono::milliseconds d) override {
    if (d == timing::kModifierSettlePause) d = settle_;
    if (d.count() > 0) std::this_thread::sleep_for(d);
  }

 private:
  std::chrono::milliseconds settle_;
};

// A keyboard layer that pauses before each key event (a click is two), as
// one with a per-event pause would; the core's own pause is added on top.
class PacedKeyboard final : public ports::Keyboard {
 public:
  PacedKeyboard(ports::Keyboard& inner, std::chrono::milliseconds pause)
      : inner_(inner), pause_(pause) {}
  bool can_synthesize() override { return inner_.can_synthesize(); }
  Result<std::unique_ptr<ports::KeyboardSession>> open() override {
    auto session = inner_.open();
    if (!session) return session.error();
    return std::unique_ptr<ports::KeyboardSession>(new Session(std::move(session).value(), pause_));
  }

 private:
  class Session final : public ports::KeyboardSession {
   public:
    Session(std::unique_ptr<ports::KeyboardSession> inner, std::chrono::milliseconds pause)
        : inner_(std::move(inner)), pause_(pause) {}
    Status press(ports::ModifierKey key) override {
      wait(1);
      return inner_->press(key);
    }
    Status release(ports::ModifierKey key) override {
      wait(1);
      return inner_->release(key);
    }
    Status click_character(char c) override {
      wait(2);
      return inner_->click_character(c);
    }
    Status click_key(ports::NamedKey k) override {
      wait(2);
      return inner_->click_key(k);
    }

   private:
    void wait(int events) {
      if (pause_.count() > 0) std::this_thread::sleep_for(pause_ * events);
    }
    std::unique_ptr<ports::KeyboardSession> inner_;
    std::chrono::milliseconds pause_;
  };
  ports::Keyboard& inner_;
  std::chrono::milliseconds pause_;
};

// Records when the open_prompt event leaves the core.
class TimedEvents final : public ports::EventSink {
 public:
  Status emit(const EventDef&, const Json& payload) override {
    std::lock_guard lock(mutex);
    at = Clock::now();
    content = payload.value("content", "");
    return ok_status();
  }
  std::mutex mutex;
  std::optional<Clock::time_point> at;
  std::string content;
};

bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  auto deadline = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > deadline) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(200us);
  }
  return true;
}

std::optional<std::string> read_clipboard(ports::Clipboard& clipboard) {
  std::optional<Result<std::string>> got;
  clipboard.request_text([&](Result<std::string> r) { got.emplace(std::move(r)); });
  pump_until([&] { return got.has_value(); }, 1000ms);
  if (!got || !*got) return std::nullopt;
  return **got;
}

// The real X11 desktop with the keyboard and the pauses under trial.
class PacedPlatform final : public fake::ForwardingPlatform {
 public:
  PacedPlatform(x11::X11DesktopPlatform& inner, ports::Sleeper& sleeper,
                std::chrono::milliseconds key_pause)
      : ForwardingPlatform(inner), sleeper_(sleeper), keyboard_(inner.keyboard(), key_pause) {}
  ports::Keyboard& keyboard() override { return keyboard_; }
  ports::Sleeper& sleeper() override { return sleeper_; }

 private:
  ports::Sleeper& sleeper_;
  PacedKeyboard keyboard_;
};

// A plain GTK window stands in for the web view.
std::unique_ptr<x11::X11DesktopPlatform> open_x11_desktop() {
  auto made = x11::make_desktop_platform(
      [](const ports::PromptWindowSettings& settings) -> Result<GtkWindow*> {
        GtkWidget* w = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_container_add(GTK_CONTAINER(w), gtk_label_new(settings.page.c_str()));
        gtk_widget_show_all(gtk_bin_get_child(GTK_BIN(w)));
        return GTK_WINDOW(w);
      });
  if (!made) {
    std::fprintf(stderr, "%s\n", made.error_message().c_str());
    std::exit(2);
  }
  return std::move(made).value();
}

struct Rig {
  Rig(ports::Sleeper& sleeper, ports::EventSink& sink, std::chrono::milliseconds key_pause = {})
      : x11(open_x11_desktop()), paced(*x11, sleeper, key_pause) {
    desktop = make_desktop_services(DesktopEnvironment{.main_thread = main_thread,
                                                    .workers = workers,
                                                    .platform = paced,
                                                    .events = sink,
                                                    .store = store,
                                                    .tray_icon_path = "",
                                                    .show_main_window = {},
                                                    .exit_application = {},});
  }

  linux_desktop::GlibMainThread main_thread;
  WorkerPool workers{2};
  std::unique_ptr<x11::X11DesktopPlatform> x11;
  PacedPlatform paced;
  fake::FakeStore store;
  std::shared_ptr<DesktopServices> desktop;
};

int pauses(int key_ms, int settle_ms, int runs, const std::string& mode,
           const std::string& expected) {
  PacedSleeper sleeper{std::chrono::milliseconds(settle_ms)};
  fake::FakeEvents events;
  Rig rig(sleeper, events, std::chrono::milliseconds(key_ms));
  int ok = 0;
  std::vector<double> routine_ms;
  for (int i = 0; i < runs; ++i) {
    if (mode == "copy") {
      std::string sentinel = "sentinel " + std::to_string(i);
      (void)rig.x11->clipboard().write_text(sentinel);
      pump_until([] { return false; }, 30ms);
      auto t0 = Clock::now();
      bool sent = simulate_copy(*rig.desktop).ok();
      routine_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
      if (!sent) continue;
      std::optional<std::string> seen;
      pump_until(
          [&] {
            seen = read_clipboard(rig.x11->clipboard());
            return seen && *seen != sentinel;
          },
          1000ms);
      if (seen && *seen == expected) ++ok;
    } else {
      if (simulate_paste(*rig.desktop)) ++ok;
      pump_until([] { return false; }, 30ms);
    }
  }
  std::sort(routine_ms.begin(), routine_ms.end());
  double median = routine_ms.empty() ? 0 : routine_ms[routine_ms.size() / 2];
  std::printf("%s key-pause=%dms settle=%dms: %d/%d taken (routine median %.1f ms)\n", mode.c_str(),
              key_ms, settle_ms, ok, runs, median);
  return 0;
}

// The fixture text application, driven over its stdin.
struct TextApp {
  explicit TextApp(const std::string& path) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    pid = fork();
    if (pid == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      execl(path.c_str(), path.c_str(), "Bench", "1", nullptr);
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    to = in[1];
    from = out[0];
    std::string ready = line();  // "ready <pid> <xid>"
    window = std::stoul(ready.substr(ready.rfind(' ') + 1));
  }
  ~TextApp() {
    (void)!write(to, "quit\n", 5);
    close(to);
    close(from);
    waitpid(pid, nullptr, 0);
  }
  std::string line() {
    std::string text;
    char c = 0;
    while (true) {
      pollfd p{from, POLLIN, 0};
      if (poll(&p, 1, 1) > 0) {
        if (read(from, &c, 1) != 1) break;
        if (c == '\n') break;
        text += c;
      } else {
        g_main_context_iteration(nullptr, FALSE);
      }
    }
    return text;
  }
  std::string command(const std::string& cmd) {
    std::string l = cmd + "\n";
    (void)!write(to, l.data(), l.size());
    return line();
  }
  pid_t pid = -1;
  int to = -1, from = -1;
  unsigned long window = 0;
};

unsigned long active_window(Display* display) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0, window = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, DefaultRootWindow(display),
                         XInternAtom(display, "_NET_ACTIVE_WINDOW", False), 0, 1, False, XA_WINDOW,
                         &type, &format, &count, &after, &data) == Success &&
      data && count == 1) {
    window = reinterpret_cast<unsigned long*>(data)[0];
  }
  if (data) XFree(data);
  return window;
}

int open_flow(const std::string& text_app, int runs) {
  RealSleeper sleeper;
  TimedEvents events;
  Rig rig(sleeper, events);
  rig.store.set("prompts.json", "prompts",
                Json::parse(R"([{"id": "bench", "shortcut": "CommandOrControl+Alt+P"}])"));
  // Progress lines would bury the figures (QUILLO_BENCH_VERBOSE shows
  // them); failures always show.
  log::set_sink([](log::Stream stream, std::string_view line) {
    if (stream == log::Stream::Err || std::getenv("QUILLO_BENCH_VERBOSE")) {
      std::fprintf(stderr, "%.*s\n", int(line.size()), line.data());
    }
  });
  start_shortcuts(rig.desktop);
  (void)start_prompt_window(rig.desktop);
  TextApp app(text_app);

  Display* input = XOpenDisplay(nullptr);
  KeyCode ctrl = XKeysymToKeycode(input, XK_Control_L), alt = XKeysymToKeycode(input, XK_Alt_L),
          p = XKeysymToKeycode(input, XK_p);
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    std::string selection = "bench selection " + std::to_string(i);
    app.command("set 1 " + selection);
    // Focused for the window manager and for the application itself.
    if (!pump_until(
            [&] {
              return active_window(input) == app.window && app.command("active") == "active 1";
            },
            2000ms)) {
      std::printf("run %d: the fixture did not take the focus\n", i);
      continue;
    }
    (void)rig.x11->clipboard().write_text("previous clipboard");
    pump_until([] { return false; }, 30ms);
    {
      std::lock_guard lock(events.mutex);
      events.at.reset();
    }
    // The user's keystroke, as xdotool sends it.
    XTestFakeKeyEvent(input, ctrl, True, CurrentTime);
    XTestFakeKeyEvent(input, alt, True, CurrentTime);
    XTestFakeKeyEvent(input, p, True, CurrentTime);
    XSync(input, False);
    XTestFakeKeyEvent(input, p, False, CurrentTime);
    XSync(input, False);
    Clock::time_point released = Clock::now();
    XTestFakeKeyEvent(input, alt, False, CurrentTime);
    XTestFakeKeyEvent(input, ctrl, False, CurrentTime);
    XSync(input, False);
    bool seen = pump_until(
        [&] {
          std::lock_guard lock(events.mutex);
          return events.at.has_value();
        },
        3000ms);
    std::lock_guard lock(events.mutex);
    if (!seen || events.content != selection) {
      std::printf("run %d: no event with the selection (got \"%s\")\n", i, events.content.c_str());
      continue;
    }
    ms.push_back(std::chrono::duration<double, std::milli>(*events.at - released).count());
    // The event may leave before the posted show has run: wait for the
    // window to be up and focused, or it would take the focus from the
    // fixture in the middle of the next run.
    GtkWidget* prompt = GTK_WIDGET(rig.x11->prompt_window().window());
    unsigned long prompt_id = GDK_WINDOW_XID(gtk_widget_get_window(prompt));
    pump_until([&] { return active_window(input) == prompt_id; }, 2000ms);
    gtk_widget_hide(prompt);
  }
  XCloseDisplay(input);
  if (ms.empty()) return 1;
  std::sort(ms.begin(), ms.end());
  double median =
      ms.size() % 2 ? ms[ms.size() / 2] : (ms[ms.size() / 2 - 1] + ms[ms.size() / 2]) / 2;
  // The budget of a keyboard layer with a 20 ms pause before each of the
  // eight key events plus the 10 ms settle pause.
  const double budget = 8 * 20 + 10;
  std::printf("open flow, key release -> open_prompt emitted, %zu runs\n", ms.size());
  std::printf("  median %.1f ms (%.0f%% of the %.0f ms keystroke budget)\n", median,
              100 * median / budget, budget);
  std::printf("  max    %.1f ms (%.0f%% of the budget)\n", ms.back(), 100 * ms.back() / budget);
  std::printf("  goal   at most 40%% (%.0f ms)\n", 0.4 * budget);
  return 0;
}

}  // namespace
}  // namespace quillo::bench

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "no X display: run inside scripts/with-desktop.sh\n");
    return 2;
  }
  std::vector<std::string> a(argv + 1, argv + argc);
  if (a.size() >= 5 && a[0] == "pauses") {
    return quillo::bench::pauses(std::stoi(a[1]), std::stoi(a[2]), std::stoi(a[3]), a[4],
                                 a.size() > 5 ? a[5] : "");
  }
  if (a.size() == 3 && a[0] == "open-flow") return quillo::bench::open_flow(a[1], std::stoi(a[2]));
  std::fprintf(stderr,
               "usage: desktop_bench pauses <key-ms> <settle-ms> <runs> copy <text> | paste\n"
               "       desktop_bench open-flow <text-app> <runs>\n");
  return 2;
}
