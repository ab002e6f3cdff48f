#pragma once
// Helpers for tests against a real X server (run them inside
// scripts/with-desktop.sh): the GLib loop as the main thread, bounded waits
// that keep that loop turning, and the fixture text application.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/glib_main_thread.hpp"

namespace quillo::testing {

using namespace std::chrono_literals;

// Initialises GTK once per process. False (with a failure recorded) when
// there is no display: use as ASSERT_TRUE(ensure_gtk()).
[[nodiscard]] bool ensure_gtk();

// The test's own thread turns the default GLib context (pump_until).
using GlibMainThread = linux_desktop::GlibMainThread;

// Turns the main loop until `done` holds or `limit` passes; returns `done()`.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 5000ms);
// Turns the main loop for `duration` (to let asynchronous X traffic settle).
void pump_for(std::chrono::milliseconds duration);

// Runs `fn` on a plain thread while the main loop keeps turning.
template <class F>
auto on_worker(F fn, std::chrono::milliseconds limit = 10000ms) -> decltype(fn()) {
  auto future = std::async(std::launch::async, std::move(fn));
  pump_until([&] { return future.wait_for(0ms) == std::future_status::ready; }, limit);
  return future.get();
}

// Runs a shell command (xdotool, setxkbmap, xrandr) and returns its status.
int shell(const std::string& command);

// The root window's _NET_ACTIVE_WINDOW, 0 when unset.
unsigned long active_window_id();

// quillo_text_app as a child process.
class TextApp {
 public:
  TextApp(const std::string& title, int windows = 1);
  ~TextApp();
  TextApp(const TextApp&) = delete;
  TextApp& operator=(const TextApp&) = delete;

  pid_t pid() const { return pid_; }
  unsigned long window(int n) const { return windows_.at(n - 1); }

  // Sends one command and returns its answer line ("" on timeout); the
  // main loop keeps turning meanwhile, since the app may ask our clipboard.
  std::string command(const std::string& line);
  std::string text(int n);                            // content of window n
  void set_selected(int n, const std::string& text);  // fill, select, focus
  void kill_now();

 private:
  std::optional<std::string> read_line(std::chrono::milliseconds limit);
  pid_t pid_ = -1;
  int to_app_ = -1;
  int from_app_ = -1;
  std::string buffer_;
  std::vector<unsigned long> windows_;
};

}  // namespace quillo::testing
