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
    state.manage(std::make_shared<AppState>());
    desktop = make_desktop_services(DesktopServices{.main_thread = main_thread,
                                                    .workers = workers,
                                                    .state = state,
                                                    .platform = *platform,
                                                    .events = events,
                                                    .store = store,
                                                    .tray_icon_path = "",
                                                    .show_main_window = {},
                                                    .exit_application = {},
                                                    .pending = nullptr,
                                                    .self = {},
                                                    .suspension = nullptr});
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
  StateRegistry state;
  std::unique_ptr<x11::X11DesktopPlatform> platform;
  fake::FakeEvents events;
  fake::FakeStore store;
  WorkerPool workers{2};
  std::shared_ptr<DesktopServices> desktop;
};

TEST_F(X11Desktop, CapturesTheSelectionAndGivesTheClipboardBack) {
  struct Layout {
    const char* name;
    const char* setxkbmap;
    int group;  // locked after the layout is set
  };
  // With the Russian group active no key types "c"; the copy must still
  // reach the application as Control + the C key.
  const Layout layouts[] = {{"us", "setxkbmap -layout us", 0},
                            {"us,ru with ru active", "setxkbmap -layout us,ru", 1}};
  TextApp app("Capture");
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.name);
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
    app.set_selected(1, selection);
    write_clipboard("the user's own clipboard");

    auto captured = on_worker([&] { return capture_selection(*desktop, true); });
    ASSERT_TRUE(captured) << captured.error_message();
    EXPECT_EQ(*captured, selection);
    EXPECT_EQ(read_clipboard(), "the user's own clipboard");
  }
  XkbLockGroup(gdk_x11_get_default_xdisplay(), XkbUseCoreKbd, 0);
  ASSERT_EQ(shell("setxkbmap -layout us"), 0);
}

TEST_F(X11Desktop, RestoreReturnsToTheExactWindowUntilItsProcessIsGone) {
  TextApp app("Focus", 2);
  app.set_selected(2, "from the second window");
  auto captured = on_worker([&] { return capture_focused_window(*desktop); });
  ASSERT_TRUE(captured);
  EXPECT_EQ(captured->pid, app.pid());
  EXPECT_EQ(captured->window, app.window(2));
  {
    auto s = state.try_get<AppState>();
    std::lock_guard lock(s->mutex);
    s->previous_app = captured;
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
