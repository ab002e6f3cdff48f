/*
 * Answers desktop calls from plain members that a test sets, and records what was done so the test
 * can read it back. Keyboard sessions, sleeps and prompt window steps append to the Journal they
 * were given, which shows their relative order when it is shared. The clipboard and the active
 * window report changes through one FakeSelections, whose watchers run inside the call that caused
 * the change. Journal, FakeMainThread, FakeEvents and FakeStore hold mutexes; the other fakes have
 * none, so their calls belong on one thread.
 */
#include "platform/fake/fake_desktop.hpp"

#include <cstdio>
#include <cstdlib>

#include "core/common/timing.hpp"

namespace quillo::fake {

void Journal::add(std::string entry) {
  std::lock_guard lock(mutex_);
  entries_.push_back(std::move(entry));
}

std::vector<std::string> Journal::entries() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

void Journal::clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
}

// The thread starts inside this initializer and uses the mutex, queue and counters at once, so
// thread_ must stay the last member declared.
FakeMainThread::FakeMainThread() : thread_([this] { loop(); }) {}

// Tasks already queued still run before the join returns, because loop() leaves only once the
// queue is empty. The flag is set under the mutex so that loop() cannot miss it between testing
// its condition and going to sleep.
FakeMainThread::~FakeMainThread() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

bool FakeMainThread::post(std::function<void()> fn) {
  if (closed_) return false;
  // A negative count means no limit and is never decremented. After close_after(2), fetch_sub
  // returns 2, then 1, and both posts are accepted; the third gets 0 and closes the loop for good.
  if (remaining_ >= 0 && remaining_.fetch_sub(1) <= 0) {
    closed_ = true;
    return false;
  }
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(fn));
    ++posted_;
  }
  // Both loop() and drain() wait on this condition variable, so waking a single waiter could pick
  // the wrong one.
  cv_.notify_all();
  return true;
}

bool FakeMainThread::is_current() const { return std::this_thread::get_id() == thread_.get_id(); }

void FakeMainThread::drain() {
  std::unique_lock lock(mutex_);
  // Taking the count now keeps tasks posted later from prolonging the wait. A posted task must not
  // call drain(): done_ grows only after that task returns, so the wait would reach the limit and
  // abort.
  std::size_t target = posted_;
  if (!cv_.wait_for(lock, timing::kFakeMainThreadDrainLimit, [&] { return done_ >= target; })) {
    std::fprintf(stderr, "FakeMainThread::drain: posted tasks still running after %lld s\n",
                 static_cast<long long>(timing::kFakeMainThreadDrainLimit.count()));
    std::abort();
  }
}

void FakeMainThread::loop() {
  std::unique_lock lock(mutex_);
  while (true) {
    cv_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return;
    auto fn = std::move(queue_.front());
    queue_.pop_front();
    // The lock is dropped while the task runs, so the task can itself post. done_ is raised only
    // afterwards, which lets drain() treat a counted task as finished.
    lock.unlock();
    fn();
    lock.lock();
    ++done_;
    cv_.notify_all();
  }
}

void FakeSleeper::sleep(std::chrono::milliseconds duration) {
  journal_.add("sleep " + std::to_string(duration.count()) + "ms");
}

namespace {
const char* name_of(ports::ModifierKey key) {
  switch (key) {
    case ports::ModifierKey::Alt: return "Alt";
    case ports::ModifierKey::Control: return "Control";
    case ports::ModifierKey::Shift: return "Shift";
    case ports::ModifierKey::Super: return "Super";
  }
  return "?";
}
}  // namespace

class FakeKeyboardSession final : public ports::KeyboardSession {
 public:
  explicit FakeKeyboardSession(FakeKeyboard& keyboard) : keyboard_(keyboard) {}
  // Keys still held are lifted in the set's alphabetical order, before "close". These entries
  // bypass event(), so they can neither fail nor shift the event count.
  ~FakeKeyboardSession() override {
    for (const std::string& key : held_) keyboard_.journal_.add("up " + key + " (on close)");
    keyboard_.journal_.add("close");
  }
  Status press(ports::ModifierKey key) override {
    if (auto st = event(); !st) return st;
    held_.insert(name_of(key));
    keyboard_.journal_.add(std::string("down ") + name_of(key));
    return ok_status();
  }
  Status release(ports::ModifierKey key) override {
    // A scripted failure returns before the key leaves held_, so the key still counts as down and
    // the destructor lifts it.
    if (auto st = event(); !st) return st;
    held_.erase(name_of(key));
    keyboard_.journal_.add(std::string("up ") + name_of(key));
    return ok_status();
  }
  Status click_character(char character) override { return click(std::string(1, character)); }
  Status click_key(ports::NamedKey key) override {
    return click(key == ports::NamedKey::Insert ? "Insert" : "?");
  }

 private:
  Status click(const std::string& name) {
    if (auto st = event(); !st) return st;
    keyboard_.journal_.add("click " + name);
    // Modifiers in the order a user names them.
    std::string chord;
    // held_ is sorted alphabetically, so the chord follows this fixed list instead: Shift and
    // Control held with a click on v give "Control+Shift+v". With nothing held, on_chord gets the
    // bare name.
    for (const char* key : {"Control", "Alt", "Shift", "Super"}) {
      if (held_.count(key)) chord += std::string(key) + "+";
    }
    if (keyboard_.on_chord) keyboard_.on_chord(chord + name);
    return ok_status();
  }
  Status event() {
    // Presses, releases and clicks share one count, which advances on failure too, so one session
    // fails at most once per setting. With fail_event at 2, press and click (0 and 1) succeed and
    // the following release fails.
    int index = count_++;
    if (keyboard_.fail_event && keyboard_.fail_event->first == index) {
      return make_error(keyboard_.fail_event->second);
    }
    return ok_status();
  }
  FakeKeyboard& keyboard_;
  std::set<std::string> held_;
  int count_ = 0;
};

// A scripted open error leaves no journal entry. The session keeps a reference to this keyboard,
// which must outlive it, and starts its own event count at 0.
Result<std::unique_ptr<ports::KeyboardSession>> FakeKeyboard::open() {
  if (open_error) return make_error(*open_error);
  journal_.add("open");
  return std::unique_ptr<ports::KeyboardSession>(new FakeKeyboardSession(*this));
}

// The callback runs before this returns, and the read is counted even when there is no text.
void FakeClipboard::request_text(ports::TextCallback done) {
  ++reads;
  if (text) {
    done(*text);
  } else {
    done(make_error("The clipboard holds no text"));
  }
}

Status FakeClipboard::write_text(const std::string& value) {
  if (fail_writes) return make_error("The clipboard cannot be written");
  writes.push_back(value);
  take(kOwnPid, value);
  return ok_status();
}

void FakeClipboard::take(std::int32_t pid, std::optional<std::string> value) {
  // Text and owner are both updated before the announcement, so a watcher that reads the clipboard
  // from its handler sees the new state.
  text = std::move(value);
  selections_.clipboard_owner = pid;
  selections_.notify(ports::DesktopChange::ClipboardOwner);
}

bool FakeSelections::owned_by(ports::Selection selection, const ports::AppWindow& app) {
  std::int32_t owner = selection == ports::Selection::Primary ? primary_owner : clipboard_owner;
  // Owner 0 means nobody; without this test an app whose pid is 0 would seem to own an unowned
  // selection.
  return owner != 0 && owner == app.pid;
}

bool FakeSelections::owned_by_this_process(ports::Selection selection) {
  return (selection == ports::Selection::Primary ? primary_owner : clipboard_owner) == kOwnPid;
}

void FakeSelections::request_text(ports::Selection, ports::TextCallback done) {
  ++primary_reads;
  if (primary) {
    done(*primary);
  } else {
    done(make_error("The selection holds no text"));
  }
}

Status FakeSelections::write_primary(const std::string& value) {
  primary_writes.push_back(value);
  primary = value;
  primary_owner = kOwnPid;
  return ok_status();
}

ports::WatchId FakeSelections::watch(ports::DesktopChange change, std::function<void()> handler) {
  // Ids are handed out in rising order and not reused, so a late unwatch() cannot remove somebody
  // else's handler.
  ports::WatchId id = next_++;
  handlers_[id] = {change, std::move(handler)};
  return id;
}

void FakeSelections::unwatch(ports::WatchId id) { handlers_.erase(id); }

void FakeSelections::notify(ports::DesktopChange change) {
  // A handler may unwatch itself or others.
  std::vector<ports::WatchId> ids;
  for (const auto& [id, entry] : handlers_) {
    if (entry.first == change) ids.push_back(id);
  }
  // Each id is looked up again because an earlier handler may have removed it. The handler is
  // copied before the call, since unwatching itself destroys the stored one. Watches added during
  // the round wait for the next change.
  for (ports::WatchId id : ids) {
    auto it = handlers_.find(id);
    if (it != handlers_.end()) {
      auto handler = it->second.second;
      handler();
    }
  }
}

// Prefers the exact window and falls back to the lowest window id of the same process. With
// windows 5 and 9 both of pid 42, asking for a vanished window 7 of pid 42 activates 5. Pid 0
// matches nothing.
Status FakeActiveWindow::activate(const ports::AppWindow& app) {
  std::optional<std::uint64_t> found;
  if (windows.count(app.window)) {
    found = app.window;
  } else {
    for (const auto& [window, pid] : windows) {
      if (app.pid != 0 && pid == app.pid) {
        found = window;
        break;
      }
    }
  }
  if (!found) return make_error("No previous window to restore");
  activated.push_back(*found);
  // With ignores_activation the call still succeeds and is recorded, but active_app stays as it
  // was and no watcher hears of it.
  if (!ignores_activation) {
    ports::AppWindow now = app;
    now.window = *found;
    now.pid = windows[*found];
    active_app = now;
    selections_.notify(ports::DesktopChange::ActiveWindow);
  }
  return ok_status();
}

Result<std::vector<ports::Monitor>> FakeScreens::monitors() {
  if (fail) return make_error("no screen information");
  return list;
}

Status FakeHotkeys::register_hotkey(const shortcuts::Accelerator& accelerator,
                                    ports::HotkeyHandler handler) {
  std::string key = accelerator.to_string();
  // Our own registration is tested first, so a duplicate reports already_registered even if the
  // key is also in taken. The handler is stored only after both checks.
  if (registered.count(key))
    return make_error(ports::hotkey_errors::already_registered(accelerator));
  if (taken.count(key)) return make_error(ports::hotkey_errors::taken_by_other(accelerator));
  registered[key] = std::move(handler);
  return ok_status();
}

Status FakeHotkeys::unregister_hotkey(const shortcuts::Accelerator& accelerator) {
  if (registered.erase(accelerator.to_string()) == 0) {
    return make_error(ports::hotkey_errors::not_registered(accelerator));
  }
  return ok_status();
}

Status FakeHotkeys::suspend() {
  suspended = true;
  return ok_status();
}

// Drops every registration whose key is in taken by now and names them in the error. The hotkeys
// are live again even then: the remaining ones fire, while unregistering a lost one reports
// not_registered.
Status FakeHotkeys::resume() {
  if (!suspended) return ok_status();
  suspended = false;
  std::string lost;
  for (auto it = registered.begin(); it != registered.end();) {
    if (!taken.count(it->first)) {
      ++it;
      continue;
    }
    lost += (lost.empty() ? "" : ", ") + it->first;
    it = registered.erase(it);
  }
  if (lost.empty()) return ok_status();
  return make_error("Shortcuts taken by another application while suspended: " + lost);
}

bool FakeHotkeys::fire(const std::string& canonical, ports::KeyState state) {
  if (suspended) return false;
  auto it = registered.find(canonical);
  if (it == registered.end()) return false;
  it->second(state);
  return true;
}

Status FakeTray::create(const std::string& id, const std::string& icon_path,
                        const ports::TrayMenu& initial, ports::TrayClickHandler on_click) {
  // An unreadable icon fails before anything is stored, so an earlier tray's state survives.
  if (!readable_icons.count(icon_path)) {
    return make_error("Failed to load tray icon " + icon_path + ": no such file");
  }
  created = true;
  tray_id = id;
  icon = icon_path;
  menu = initial;
  click = std::move(on_click);
  return ok_status();
}

Status FakeTray::set_menu(const std::string& id, const ports::TrayMenu& replacement) {
  if (id != tray_id) return make_error("no tray icon " + id);
  if (set_menu_error) return make_error(*set_menu_error);
  menu = replacement;
  return ok_status();
}

Status FakePromptWindow::step(const std::string& name, std::string entry) {
  // Journalled before the scripted failure is looked up, so a failed step also shows in the
  // journal; after_step runs for successful ones only.
  journal_.add(std::move(entry));
  if (auto it = failures.find(name); it != failures.end()) return make_error(it->second);
  if (after_step) after_step(name);
  return ok_status();
}

Status FakePromptWindow::create(const ports::PromptWindowSettings& settings) {
  // after_step has already run when this returns, so during "create" it still sees the old
  // created_with and present. A failed create changes neither.
  if (auto st = step("create", "create"); !st) return st;
  created_with = settings;
  present = true;
  return ok_status();
}
Status FakePromptWindow::apply_floating_style() { return step("style", "style"); }
Status FakePromptWindow::move_to(int x, int y) {
  return step("move", "move " + std::to_string(x) + "," + std::to_string(y));
}
Status FakePromptWindow::show() { return step("show", "show"); }
Status FakePromptWindow::focus() { return step("focus", "focus"); }
Status FakePromptWindow::hide() { return step("hide", "hide"); }

Status FakeEvents::emit(const EventDef& event, const Json& payload) {
  // A scripted error returns before recording, so emitted() lists only events that were accepted.
  if (error) return make_error(*error);
  std::lock_guard lock(mutex_);
  emitted_.emplace_back(event.name, payload);
  return ok_status();
}

std::vector<std::pair<std::string, Json>> FakeEvents::emitted() const {
  std::lock_guard lock(mutex_);
  return emitted_;
}

Result<std::optional<Json>> FakeStore::read_key(std::string_view file, std::string_view key) {
  std::lock_guard lock(mutex_);
  // A scripted error wins over stored values. A missing file and a missing key are no errors: both
  // give an empty optional.
  if (auto e = errors_.find(std::string(file)); e != errors_.end()) return make_error(e->second);
  auto f = files_.find(std::string(file));
  if (f == files_.end()) return std::optional<Json>();
  auto k = f->second.find(key);
  if (k == f->second.end()) return std::optional<Json>();
  return std::optional<Json>(*k);
}

void FakeStore::set(const std::string& file, const std::string& key, Json value) {
  std::lock_guard lock(mutex_);
  // Setting a value also ends a failure scripted for that file, so its keys can be read again.
  errors_.erase(file);
  files_[file][key] = std::move(value);
}

void FakeStore::fail(const std::string& file, std::string error) {
  std::lock_guard lock(mutex_);
  // Values set earlier are kept and reappear once set() clears the error.
  errors_[file] = std::move(error);
}

std::unique_ptr<FakeDesktopPlatform> make_desktop_platform() {
  return std::make_unique<FakeDesktopPlatform>();
}

}  // namespace quillo::fake
