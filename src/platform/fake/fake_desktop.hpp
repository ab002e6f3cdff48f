#pragma once
// A scripted desktop for tests without a display: keystrokes and pauses are
// recorded as strings in one journal, the clipboard, screens, windows and
// store files are plain values the test sets, and the main thread is a real
// thread running posted work in order.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/ports/desktop_platform.hpp"
#include "core/ports/event_sink.hpp"
#include "core/ports/main_thread.hpp"
#include "core/ports/store_reader.hpp"

namespace quillo::fake {

// Thread-safe list of what happened, in order.
class Journal {
 public:
  void add(std::string entry);
  std::vector<std::string> entries() const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> entries_;
};

class FakeMainThread final : public ports::MainThread {
 public:
  FakeMainThread();
  ~FakeMainThread() override;
  bool post(std::function<void()> fn) override;
  bool is_current() const override;
  // Refuse further posts, as a loop that is shutting down does.
  void close() { closed_ = true; }
  // Accept `count` more posts, then refuse like close().
  void close_after(int count) { remaining_ = count; }
  // Blocks until every posted task so far has run; a task that does not end
  // within timing::kFakeMainThreadDrainLimit aborts the test with a message.
  void drain();

 private:
  void loop();
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  std::atomic<bool> closed_{false};
  std::atomic<int> remaining_{-1};
  bool stopping_ = false;
  std::size_t posted_ = 0;
  std::size_t done_ = 0;
  std::thread thread_;
};

// Pauses are journalled ("sleep 10ms"), not waited.
class FakeSleeper final : public ports::Sleeper {
 public:
  explicit FakeSleeper(Journal& journal) : journal_(journal) {}
  void sleep(std::chrono::milliseconds duration) override;

 private:
  Journal& journal_;
};

// Journals "up Alt", "down Control", "click c", "click Insert", "close", ...
// A click with modifiers held also calls on_chord("Control+c",
// "Control+Shift+v", "Shift+Insert").
class FakeKeyboard final : public ports::Keyboard {
 public:
  explicit FakeKeyboard(Journal& journal) : journal_(journal) {}
  bool can_synthesize() override { return trusted; }
  bool user_holds_modifiers() override { return holds_modifiers && holds_modifiers(); }
  Result<std::unique_ptr<ports::KeyboardSession>> open() override;

  bool trusted = true;
  std::optional<std::string> open_error;
  // Fails the n-th key event of a session (0-based) with this text.
  std::optional<std::pair<int, std::string>> fail_event;
  std::function<void(const std::string& chord)> on_chord;
  // The user's modifiers as a desktop that merges keyboards reports them;
  // none: nothing held.
  std::function<bool()> holds_modifiers;

 private:
  friend class FakeKeyboardSession;
  Journal& journal_;
};

// Watchers of desktop changes, and what owns the two selections. Changes
// are announced by whoever causes them (a write, an activation, the test
// playing another application) through notify(), on the main thread.
class FakeSelections final : public ports::Selections {
 public:
  bool owned_by(ports::Selection selection, const ports::AppWindow& app) override;
  bool owned_by_this_process(ports::Selection selection) override;
  void request_text(ports::Selection selection, ports::TextCallback done) override;
  Status write_primary(const std::string& text) override;
  ports::WatchId watch(ports::DesktopChange change, std::function<void()> handler) override;
  void unwatch(ports::WatchId id) override;

  void notify(ports::DesktopChange change);
  std::size_t watchers() const { return handlers_.size(); }

  std::optional<std::string> primary;  // PRIMARY's text, nullopt: none
  std::int32_t primary_owner = 0;      // pid of PRIMARY's owner, 0: nobody
  std::int32_t clipboard_owner = 0;    // pid of CLIPBOARD's owner, 0: nobody
  std::vector<std::string> primary_writes;
  int primary_reads = 0;

 private:
  std::map<ports::WatchId, std::pair<ports::DesktopChange, std::function<void()>>> handlers_;
  ports::WatchId next_ = 1;
};

// Our own process in the fake desktop.
inline constexpr std::int32_t kOwnPid = 31337;

class FakeClipboard final : public ports::Clipboard {
 public:
  explicit FakeClipboard(FakeSelections& selections) : selections_(selections) {}
  void request_text(ports::TextCallback done) override;
  // Takes the clipboard for this process: a change of owner.
  Status write_text(const std::string& text) override;
  // Another application (pid) takes the clipboard with `text` (nullopt:
  // offering no text). Main thread.
  void take(std::int32_t pid, std::optional<std::string> text);

  std::optional<std::string> text;  // nullopt: no text on the clipboard
  bool fail_writes = false;
  std::vector<std::string> writes;
  int reads = 0;

 private:
  FakeSelections& selections_;
};

class FakeActiveWindow final : public ports::ActiveWindow {
 public:
  explicit FakeActiveWindow(FakeSelections& selections) : selections_(selections) {}
  std::optional<ports::AppWindow> active() override { return active_app; }
  // Records the activation and, unless `ignores_activation`, makes the
  // window active (a change of the active window).
  Status activate(const ports::AppWindow& app) override;

  std::optional<ports::AppWindow> active_app;
  std::map<std::uint64_t, std::int32_t> windows;  // window id -> pid, what exists
  std::vector<std::uint64_t> activated;
  bool ignores_activation = false;

 private:
  FakeSelections& selections_;
};

class FakeScreens final : public ports::Screens {
 public:
  Result<std::vector<ports::Monitor>> monitors() override;
  Result<ports::Point> pointer() override { return pointer_at; }

  std::vector<ports::Monitor> list;
  bool fail = false;
  ports::Point pointer_at;
};

class FakeHotkeys final : public ports::Hotkeys {
 public:
  Status register_hotkey(const shortcuts::Accelerator& accelerator,
                         ports::HotkeyHandler handler) override;
  Status unregister_hotkey(const shortcuts::Accelerator& accelerator) override;
  Status suspend() override;
  Status resume() override;

  // Canonical texts held by "another application".
  std::set<std::string> taken;
  std::map<std::string, ports::HotkeyHandler> registered;  // canonical text -> handler
  bool suspended = false;
  // Calls the handler of `canonical` as the main thread would; false when
  // nothing is registered under it or the hotkeys are suspended (the key
  // then goes to the focused window).
  bool fire(const std::string& canonical, ports::KeyState state);
};

class FakeTray final : public ports::Tray {
 public:
  Status create(const std::string& id, const std::string& icon_path, const ports::TrayMenu& menu,
                ports::TrayClickHandler on_click) override;
  bool exists(const std::string& id) const override { return created && id == tray_id; }
  Status set_menu(const std::string& id, const ports::TrayMenu& menu) override;
  bool host_present() const override { return host; }

  bool created = false;
  bool host = true;
  std::string tray_id;
  std::string icon;
  ports::TrayMenu menu;
  std::optional<std::string> set_menu_error;
  std::set<std::string> readable_icons;  // create fails for any other path
  ports::TrayClickHandler click;
};

// Journals "create", "style", "move X,Y", "show", "focus", "hide".
class FakePromptWindow final : public ports::PromptWindowHost {
 public:
  explicit FakePromptWindow(Journal& journal) : journal_(journal) {}
  bool exists() override { return present; }
  bool is_window(std::uint64_t window) override { return window == window_id; }
  Status create(const ports::PromptWindowSettings& settings) override;
  Status apply_floating_style() override;
  Result<ports::WindowSize> frame_size() override { return frame; }
  Status move_to(int x, int y) override;
  Status show() override;
  Status focus() override;
  Status hide() override;

  bool present = true;
  std::uint64_t window_id = 900;
  ports::WindowSize frame{700, 478};
  std::optional<ports::PromptWindowSettings> created_with;
  std::map<std::string, std::string> failures;  // step name -> error text
  // Runs after each step that succeeded, with its name (a test's desktop
  // reacting: a compositor giving the shown window the focus).
  std::function<void(const std::string& name)> after_step;

 private:
  Status step(const std::string& name, std::string entry);
  Journal& journal_;
};

// The fake desktop as one bundle; every part journals into `journal`. The
// accessors return the fake types, so tests script them directly.
class FakeDesktopPlatform final : public ports::DesktopPlatform {
 public:
  FakeDesktopPlatform()
      : sleeper_(journal),
        keyboard_(journal),
        clipboard_(selections_),
        active_window_(selections_),
        prompt_window_(journal) {}

  FakeHotkeys& hotkeys() override { return hotkeys_; }
  FakeKeyboard& keyboard() override { return keyboard_; }
  FakeClipboard& clipboard() override { return clipboard_; }
  FakeSelections& selections() override { return selections_; }
  FakeActiveWindow& active_window() override { return active_window_; }
  FakeScreens& screens() override { return screens_; }
  FakeTray& tray() override { return tray_; }
  FakePromptWindow& prompt_window() override { return prompt_window_; }
  FakeSleeper& sleeper() override { return sleeper_; }
  ports::DesktopTraits traits() override { return desktop_traits; }

  Journal journal;
  // X11's by default; a test sets Wayland's to follow that road.
  ports::DesktopTraits desktop_traits;

 private:
  FakeSleeper sleeper_;
  FakeHotkeys hotkeys_;
  FakeKeyboard keyboard_;
  FakeSelections selections_;
  FakeClipboard clipboard_;
  FakeActiveWindow active_window_;
  FakeScreens screens_;
  FakeTray tray_;
  FakePromptWindow prompt_window_;
};

std::unique_ptr<FakeDesktopPlatform> make_desktop_platform();

// Another platform with some of its parts replaced: derive, and override the
// accessors of the parts under trial (a real tray among fakes, a paced
// keyboard in front of the real one).
class ForwardingPlatform : public ports::DesktopPlatform {
 public:
  explicit ForwardingPlatform(ports::DesktopPlatform& inner) : inner_(inner) {}
  ports::Hotkeys& hotkeys() override { return inner_.hotkeys(); }
  ports::Keyboard& keyboard() override { return inner_.keyboard(); }
  ports::Clipboard& clipboard() override { return inner_.clipboard(); }
  ports::Selections& selections() override { return inner_.selections(); }
  ports::ActiveWindow& active_window() override { return inner_.active_window(); }
  ports::Screens& screens() override { return inner_.screens(); }
  ports::Tray& tray() override { return inner_.tray(); }
  ports::PromptWindowHost& prompt_window() override { return inner_.prompt_window(); }
  ports::Sleeper& sleeper() override { return inner_.sleeper(); }
  ports::DesktopTraits traits() override { return inner_.traits(); }

 private:
  ports::DesktopPlatform& inner_;
};

class FakeEvents final : public ports::EventSink {
 public:
  Status emit(const EventDef& event, const Json& payload) override;
  std::vector<std::pair<std::string, Json>> emitted() const;
  std::optional<std::string> error;

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, Json>> emitted_;
};

class FakeStore final : public ports::StoreReader {
 public:
  Result<std::optional<Json>> read_key(std::string_view file, std::string_view key) override;
  void set(const std::string& file, const std::string& key, Json value);
  void fail(const std::string& file, std::string error);

 private:
  std::mutex mutex_;
  std::map<std::string, Json> files_;
  std::map<std::string, std::string> errors_;
};

}  // namespace quillo::fake
