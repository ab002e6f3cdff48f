// The page's clipboard write against a real X server with a clipboard
// manager of the test's own: the write must not wait for the manager (a
// manager that never answers held the command, and the main loop inside it,
// for seconds), and the text is still handed over when the program exits.
#include <gtest/gtest.h>
#include <sys/select.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "platform/linux/gtk_clipboard.hpp"
#include "shell/commands/families.hpp"
#include "x11/x11_support.hpp"
#include "platform/x11/xlib.hpp"  // last: see there

namespace quillo::testing {
namespace {

// Owns CLIPBOARD_MANAGER on a connection and a thread of its own and counts
// the requests to take the clipboard over (SAVE_TARGETS). It either never
// answers them, like a hung manager, or refuses at once.
class ClipboardManager {
 public:
  explicit ClipboardManager(bool answers) : answers_(answers), display_(XOpenDisplay(nullptr)) {
    if (!display_) return;
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
    manager_ = XInternAtom(display_, "CLIPBOARD_MANAGER", False);
    save_targets_ = XInternAtom(display_, "SAVE_TARGETS", False);
    ping_ = XInternAtom(display_, "QUILLO_TEST_PING", False);
    XSetSelectionOwner(display_, manager_, window_, CurrentTime);
    owns_ = XGetSelectionOwner(display_, manager_) == window_;
    XSync(display_, False);
    thread_ = std::thread([this] { run(); });
  }
  ~ClipboardManager() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (display_) XCloseDisplay(display_);
  }
  bool ready() const { return display_ && owns_; }
  int store_requests() const { return store_requests_.load(); }

  // Waits until every request the server made of the manager before now has
  // been seen: a message sent now arrives after all of them.
  bool caught_up() {
    Display* probe = XOpenDisplay(nullptr);
    XEvent ping{};
    ping.xclient.type = ClientMessage;
    ping.xclient.window = window_;
    ping.xclient.message_type = ping_;
    ping.xclient.format = 32;
    const int before = pings_.load();
    XSendEvent(probe, window_, False, NoEventMask, &ping);
    XSync(probe, False);
    XCloseDisplay(probe);
    return pump_until([&] { return pings_.load() > before; });
  }

 private:
  void run() {
    const int fd = ConnectionNumber(display_);
    while (!stop_) {
      while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == ClientMessage && event.xclient.message_type == ping_) ++pings_;
        if (event.type != SelectionRequest || event.xselectionrequest.target != save_targets_) {
          continue;
        }
        ++store_requests_;
        if (!answers_) continue;
        XEvent refusal{};
        refusal.xselection.type = SelectionNotify;
        refusal.xselection.requestor = event.xselectionrequest.requestor;
        refusal.xselection.selection = event.xselectionrequest.selection;
        refusal.xselection.target = event.xselectionrequest.target;
        refusal.xselection.property = None;
        refusal.xselection.time = event.xselectionrequest.time;
        XSendEvent(display_, refusal.xselection.requestor, False, NoEventMask, &refusal);
        XFlush(display_);
      }
      fd_set readable;
      FD_ZERO(&readable);
      FD_SET(fd, &readable);
      timeval tick{0, 20000};
      select(fd + 1, &readable, nullptr, nullptr, &tick);
    }
  }

  bool answers_;
  Display* display_;
  Window window_ = 0;
  Atom manager_ = 0, save_targets_ = 0, ping_ = 0;
  bool owns_ = false;
  std::atomic<bool> stop_{false};
  std::atomic<int> store_requests_{0};
  std::atomic<int> pings_{0};
  std::thread thread_;
};

// What the clipboard operations need of a running shell, and nothing more.
class ClipboardShell final : public shell::ShellOperations {
 public:
  shell::WebWindow* window(std::string_view) const override { return nullptr; }
  void emit(std::string, Json, std::optional<std::string>) override {}
  void request_exit(int) override {}
  void request_restart(std::filesystem::path) override {}
  updater::Updater& updater() override { return updater_; }
  ports::MainThread& main_thread() override { return main_thread_; }
  ports::Clipboard& clipboard() override { return clipboard_; }

 private:
  updater::Updater updater_{updater::UpdaterSettings{}};
  GlibMainThread main_thread_;
  linux_desktop::GtkTextClipboard clipboard_;
};

std::string clipboard_text() {
  std::optional<std::string> text;
  linux_desktop::GtkTextClipboard clipboard;
  clipboard.request_text([&](Result<std::string> read) { text = read ? *read : "<none>"; });
  pump_until([&] { return text.has_value(); });
  return text.value_or("<no answer>");
}

TEST(ClipboardWrite, DoesNotWaitForTheClipboardManagerWhichGetsTheTextAtExit) {
  ASSERT_TRUE(ensure_gtk());
  ClipboardShell shell;
  CommandTable table;
  shell::register_clipboard_commands(table, shell);
  const CommandDef* write = table.find("clipboard.write_text");
  ASSERT_NE(write, nullptr);
  {
    ClipboardManager hung(/*answers=*/false);
    ASSERT_TRUE(hung.ready());
    auto written = write->handler(Invocation{"prompt", {{"text", "the answer ✓"}}, {}});
    ASSERT_TRUE(written) << written.error_message();
    XSync(gdk_x11_display_get_xdisplay(gdk_display_get_default()), False);
    ASSERT_TRUE(hung.caught_up());
    EXPECT_EQ(hung.store_requests(), 0) << "the write waited for the clipboard manager";
    EXPECT_EQ(clipboard_text(), "the answer ✓");
  }
  // At exit the text is handed over (this manager refuses at once).
  ClipboardManager manager(/*answers=*/true);
  ASSERT_TRUE(manager.ready());
  linux_desktop::GtkTextClipboard::store_for_exit();
  ASSERT_TRUE(manager.caught_up());
  EXPECT_EQ(manager.store_requests(), 1);
}

}  // namespace
}  // namespace quillo::testing
