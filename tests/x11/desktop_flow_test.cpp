// The desktop integration on a real X server, with our own GTK text
// application as "the other application": selection capture by the real
// copy keystroke, the prompt window opened by a shortcut on the monitor
// under the pointer, focus restored and the answer pasted back.
#include <gtest/gtest.h>

#include <set>

#include "core/app/app_state.hpp"
#include "core/copy_paste/copy_paste.hpp"
#include "core/focus/focus.hpp"
#include "core/desktop/desktop.hpp"
#include "core/prompt_window/prompt_window.hpp"
#include "platform/fake/fake_desktop.hpp"
#include "platform/linux/gtk_clipboard.hpp"
#include "platform/x11/desktop_platform.hpp"
#include "x11/x11_support.hpp"
#include "platform/x11/xlib.hpp"  // last: see there

namespace quillo::testing {
namespace {

// The real X11 platform with a plain GTK window in place of the web view,
// and the event bus and store files faked.
class X11Desktop : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ensure_gtk());
    auto made = x11::make_desktop_platform(
        [](const ports::PromptWindowSettings& settings) -> Result<GtkWindow*> {
          GtkWidget* w = gtk_window_new(GTK_WINDOW_TOPLEVEL);
          gtk_container_add(GTK_CONTAINER(w), gtk_label_new(settings.page.c_str()));
          gtk_widget_show_all(gtk_bin_get_child(GTK_BIN(w)));
          return GTK_WINDOW(w);
        });
    ASSERT_TRUE(made) << made.error_message();
    platform = std::move(made).value();
    desktop = make_desktop_services(DesktopEnvironment{.main_thread = main_thread,
                                                    .workers = workers,
                                                    .platform = *platform,
                                                    .events = events,
                                                    .store = store,
                                                    .tray_icon_path = "",
                                                    .show_main_window = {},
                                                    .exit_application = {}});
  }

  void TearDown() override {
    GtkWindow* window = platform ? platform->prompt_window().window() : nullptr;
    if (window) gtk_widget_destroy(GTK_WIDGET(window));
  }

  void write_clipboard(const std::string& text) {
    ASSERT_TRUE(platform->clipboard().write_text(text));
  }

  std::string read_clipboard() {
    std::optional<Result<std::string>> got;
    platform->clipboard().request_text([&](Result<std::string> r) { got.emplace(std::move(r)); });
    EXPECT_TRUE(pump_until([&] { return got.has_value(); }));
    return got && *got ? **got : "<no text>";
  }

  GlibMainThread main_thread;
  std::unique_ptr<x11::X11DesktopPlatform> platform;
  fake::FakeEvents events;
  fake::FakeStore store;
  WorkerPool workers{2};
  std::shared_ptr<DesktopServices> desktop;
};

// The selection as the application itself holds it (PRIMARY), and through
// the copy keystroke where something else took PRIMARY since.
TEST_F(X11Desktop, CapturesTheSelectionAndLeavesTheUsersClipboard) {
  struct Layout {
    const char* name;
    const char* setxkbmap;
    int group;  // locked after the layout is set
  };
  // With the Russian group active no key types "c"; the copy must still
  // reach the application as Control + the C key.
  const Layout layouts[] = {{"us", "setxkbmap -layout us", 0},
                            {"us,ru with ru active", "setxkbmap -layout us,ru", 1}};
  for (const Layout& layout : layouts) {
    for (bool primary_elsewhere : {false, true}) {
      TextApp app("Capture");
      SCOPED_TRACE(std::string(layout.name) +
                   (primary_elsewhere ? ", copy keystroke" : ", PRIMARY"));
      ASSERT_EQ(shell(layout.setxkbmap), 0);
      Display* display = gdk_x11_get_default_xdisplay();
      XkbLockGroup(display, XkbUseCoreKbd, static_cast<unsigned>(layout.group));
      XSync(display, False);
      XkbStateRec st{};
      ASSERT_TRUE(pump_until([&] {
        XkbGetState(display, XkbUseCoreKbd, &st);
        return st.group == layout.group;
      }));

      std::string selection = std::string("Selected in ") + layout.name + ": naïve — ✓\nline two";
      // An application that keeps its selection off PRIMARY, which another
      // application (here: us) holds.
      if (primary_elsewhere) {
        ASSERT_EQ(app.command("noprimary 1"), "ok");
        ASSERT_TRUE(linux_desktop::write_primary_text("elsewhere"));
      }
      app.set_selected(1, selection);
      write_clipboard("the user's own clipboard");
      pump_for(50ms);

      auto active = on_worker([&] { return capture_focused_window(*desktop); });
      ASSERT_TRUE(active);
      EXPECT_EQ(active->pid, app.pid());
      EXPECT_EQ(active->class_name, "Quillo_text_app");
      auto taken = on_worker([&] { return take_selection(*desktop, active, true); });
      ASSERT_TRUE(taken) << taken.error_message();
      EXPECT_EQ(taken->text, selection);
      EXPECT_EQ(taken->method, primary_elsewhere ? CaptureMethod::Copied : CaptureMethod::Primary);
      if (taken->give_back)
        on_worker([&] {
          give_back_clipboard(*desktop, *taken->give_back);
          return 0;
        });
      EXPECT_EQ(read_clipboard(), "the user's own clipboard");
    }
  }
  XkbLockGroup(gdk_x11_get_default_xdisplay(), XkbUseCoreKbd, 0);
  ASSERT_EQ(shell("setxkbmap -layout us"), 0);
}

// An application that takes longer than the bound to copy: the capture
// reports it could not read the selection (not the stale clipboard), the
// late copy still gives the user's clipboard back, and a paste waits for it.
TEST_F(X11Desktop, ALateCopyIsNeverTakenForTheSelectionAndGivesTheClipboardBack) {
  TextApp app("Stall");
  ASSERT_EQ(app.command("noprimary 1"), "ok");
  app.set_selected(1, "the real selection");
  write_clipboard("the user's own clipboard");
  ASSERT_EQ(app.command("stall 1 1600"), "ok");
  pump_for(50ms);

  auto active = on_worker([&] { return capture_focused_window(*desktop); });
  ASSERT_TRUE(active);
  auto taken = on_worker([&] { return take_selection(*desktop, active, true); });
  ASSERT_TRUE(taken) << taken.error_message();
  EXPECT_EQ(taken->method, CaptureMethod::Unreadable);
  EXPECT_EQ(taken->text, "");

  // The copy lands once the stall ends (the application answers again);
  // without the give-back the clipboard would now hold the selection.
  ASSERT_EQ(app.command("active"), "active 1");
  pump_for(300ms);
  EXPECT_EQ(read_clipboard(), "the user's own clipboard");
}

TEST_F(X11Desktop, RestoreReturnsToTheExactWindowUntilItsProcessIsGone) {
  TextApp app("Focus", 2);
  app.set_selected(2, "from the second window");
  auto captured = on_worker([&] { return capture_focused_window(*desktop); });
  ASSERT_TRUE(captured);
  EXPECT_EQ(captured->pid, app.pid());
  EXPECT_EQ(captured->window, app.window(2));
  {
    std::lock_guard lock(desktop->app->mutex);
    desktop->app->previous_window = captured;
  }

  // The same application's other window takes the focus meanwhile.
  ASSERT_EQ(app.command("focus 1"), "ok");
  ASSERT_TRUE(pump_until([&] { return active_window_id() == app.window(1); }));
  ASSERT_TRUE(on_worker([&] { return restore_previous_focus(*desktop); }));
  EXPECT_TRUE(pump_until([&] { return active_window_id() == app.window(2); }));

  app.kill_now();
  pump_for(200ms);
  Status gone = on_worker([&] { return restore_previous_focus(*desktop); });
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error_message(), "No previous window to restore");
}

TEST_F(X11Desktop, ShortcutOpensThePromptWindowUnderThePointerAndTheAnswerGoesBack) {
  // One monitor on the right half of the screen (see ensure_gtk), the
  // pointer on it.
  ASSERT_EQ(gdk_display_get_n_monitors(gdk_display_get_default()), 1);
  ASSERT_EQ(shell("xdotool mousemove 1500 700"), 0);

  store.set("prompts.json", "prompts",
            Json::parse(R"([{"id": "p1", "shortcut": "CommandOrControl+Alt+P"}])"));
  start_shortcuts(desktop);
  ASSERT_TRUE(start_prompt_window(desktop));
  pump_for(100ms);

  TextApp app("Road");
  app.set_selected(1, "text to rewrite");
  write_clipboard("older clipboard");

  ASSERT_EQ(shell("xdotool key ctrl+alt+p"), 0);
  ASSERT_TRUE(pump_until([&] { return events.emitted().size() == 1; }));
  EXPECT_EQ(events.emitted()[0].first, "open_prompt");
  EXPECT_EQ(events.emitted()[0].second,
            (Json{{"prompt_id", "p1"}, {"source", "clipboard"}, {"content", "text to rewrite"}}));
  // Given back once the window is on its way.
  EXPECT_TRUE(pump_until([&] { return read_clipboard() == "older clipboard"; }));

  // Shown, focused, and its frame centred on the right monitor.
  GtkWidget* prompt = GTK_WIDGET(platform->prompt_window().window());
  GdkWindow* gdk = gtk_widget_get_window(prompt);
  EXPECT_TRUE(pump_until([&] { return active_window_id() == GDK_WINDOW_XID(gdk); }));
  GdkRectangle frame{};
  auto centred = [&] {
    gdk_window_get_frame_extents(gdk, &frame);
    return std::abs(frame.x - (960 + (960 - frame.width) / 2)) <= 1 &&
           std::abs(frame.y - (1080 - frame.height) / 2) <= 1;
  };
  EXPECT_TRUE(pump_until(centred))
      << "frame at " << frame.x << "," << frame.y << " size " << frame.width << "x" << frame.height;
  GdkRectangle placed = frame;

  // What the window manager was told: above others, out of the taskbar and
  // the pager, on every workspace.
  {
    Display* display = GDK_WINDOW_XDISPLAY(gdk);
    auto atoms = [&](const char* property, Atom type) {
      std::vector<unsigned long> out;
      Atom actual = None;
      int format = 0;
      unsigned long count = 0, after = 0;
      unsigned char* data = nullptr;
      XGetWindowProperty(display, GDK_WINDOW_XID(gdk), XInternAtom(display, property, False), 0, 64,
                         False, type, &actual, &format, &count, &after, &data);
      for (unsigned long i = 0; data && i < count; ++i) {
        out.push_back(reinterpret_cast<unsigned long*>(data)[i]);
      }
      if (data) XFree(data);
      return out;
    };
    std::set<std::string> states;
    for (unsigned long atom : atoms("_NET_WM_STATE", XA_ATOM)) {
      char* name = XGetAtomName(display, atom);
      states.insert(name);
      XFree(name);
    }
    for (const char* wanted :
         {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"}) {
      EXPECT_TRUE(states.count(wanted)) << wanted;
    }
    auto desktop_of = atoms("_NET_WM_DESKTOP", XA_CARDINAL);  // Xlib widens 32-bit items
    ASSERT_EQ(desktop_of.size(), 1u);
    EXPECT_EQ(desktop_of[0] & 0xFFFFFFFFul, 0xFFFFFFFFul) << "not on all workspaces";
  }

  // "Paste & close": answer on the clipboard, focus back, paste.
  write_clipboard("the rewritten text");
  ASSERT_TRUE(on_worker([&] { return restore_previous_focus(*desktop); }));
  EXPECT_EQ(active_window_id(), app.window(1));
  ASSERT_TRUE(on_worker([&] { return simulate_paste_command(*desktop); }));
  EXPECT_TRUE(pump_until([&] { return app.text(1) == "the rewritten text"; }))
      << "fixture holds: " << app.text(1);

  // Next open with the pointer outside every monitor: shown where it was.
  gtk_widget_hide(prompt);
  ASSERT_EQ(shell("xdotool mousemove 300 300"), 0);
  ASSERT_TRUE(on_worker([&] { return open_prompt_window(*desktop, PromptContext{"p1", false}); }));
  EXPECT_TRUE(pump_until([&] { return gtk_widget_get_mapped(prompt); }));
  pump_for(200ms);
  gdk_window_get_frame_extents(gdk, &frame);
  EXPECT_EQ(frame.x, placed.x);
  EXPECT_EQ(frame.y, placed.y);
}

}  // namespace
}  // namespace quillo::testing
