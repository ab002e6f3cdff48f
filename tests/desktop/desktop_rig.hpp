#pragma once
// The whole desktop integration wired to the fake platform, with the log
// lines captured.

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/app/app_state.hpp"
#include "core/common/log.hpp"
#include "core/desktop/desktop.hpp"
#include "core/runtime/worker_pool.hpp"
#include "platform/fake/fake_desktop.hpp"

namespace quillo::testing {

class DesktopRig {
 public:
  DesktopRig() {
    tray.readable_icons.insert("/res/icons/tray.png");
    desktop = make_desktop_services(DesktopEnvironment{
        .main_thread = main_thread,
        .workers = workers,
        .platform = *platform,
        .events = events,
        .store = store,
        .tray_icon_path = "/res/icons/tray.png",
        .show_main_window = [this] { journal.add("show main window"); },
        .exit_application = [this](int code) { journal.add("exit " + std::to_string(code)); },
    });
    previous_sink_ = log::set_sink([this](log::Stream stream, std::string_view line) {
      std::lock_guard lock(lines_mutex_);
      lines_.push_back((stream == log::Stream::Out ? "out: " : "err: ") + std::string(line));
    });
  }
  ~DesktopRig() {
    main_thread.drain();
    log::set_sink(std::move(previous_sink_));
  }

  // The process of "the focused application" (the active window's, when set).
  std::int32_t app_pid() const {
    return active_window.active_app ? active_window.active_app->pid : 77;
  }

  // The selection of the "focused application": what its copy puts on the
  // clipboard (taking it, a change of owner). Unset means the copy changes
  // nothing.
  void select(std::optional<std::string> text) {
    keyboard.on_chord = [this, text](const std::string& chord) {
      if (chord == "Control+c" && text) clipboard.take(app_pid(), *text);
    };
  }
  // The focused application's copy takes the clipboard without offering
  // any text, as a web view copying an empty selection does.
  void select_without_text() {
    keyboard.on_chord = [this](const std::string& chord) {
      if (chord == "Control+c") clipboard.take(app_pid(), std::nullopt);
    };
  }
  // The focused application holds `text` as its PRIMARY selection.
  void select_primary(std::string text) {
    selections.primary = std::move(text);
    selections.primary_owner = app_pid();
  }

  // Runs main-thread work (platform calls) from the test thread.
  template <class F>
  void on_main(F&& fn) {
    main_thread.post(std::forward<F>(fn));
    main_thread.drain();
  }

  std::vector<std::string> lines() {
    std::lock_guard lock(lines_mutex_);
    return lines_;
  }
  bool has_line(const std::string& line) {
    for (const auto& l : lines()) {
      if (l == line) return true;
    }
    return false;
  }

  // Bounded wait for work started on the worker pool.
  template <class Pred>
  bool wait_until(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

  std::optional<PreviousWindow> previous_window() {
    std::lock_guard lock(desktop->app->mutex);
    return desktop->app->previous_window;
  }

  std::unique_ptr<fake::FakeDesktopPlatform> platform = fake::make_desktop_platform();
  fake::Journal& journal = platform->journal;
  fake::FakeMainThread main_thread;
  fake::FakeHotkeys& hotkeys = platform->hotkeys();
  fake::FakeKeyboard& keyboard = platform->keyboard();
  fake::FakeClipboard& clipboard = platform->clipboard();
  fake::FakeSelections& selections = platform->selections();
  fake::FakeActiveWindow& active_window = platform->active_window();
  fake::FakeScreens& screens = platform->screens();
  fake::FakeTray& tray = platform->tray();
  fake::FakePromptWindow& window = platform->prompt_window();
  fake::FakeEvents events;
  fake::FakeStore store;
  // Last, so it is destroyed first: it waits for running tasks while the
  // fakes they use are still alive.
  WorkerPool workers{2};
  std::shared_ptr<DesktopServices> desktop;

 private:
  std::mutex lines_mutex_;
  std::vector<std::string> lines_;
  log::Sink previous_sink_;
};

}  // namespace quillo::testing
