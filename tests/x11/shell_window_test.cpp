// The shell's web windows as the X server and the window manager see them:
// their names, their frames and the page's minimum size. The pages are
// not served here (no scheme handler); the windows are what is tested.
#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <string>
#include <vector>

#include "platform/linux/indicator_tray.hpp"
#include "platform/x11/prompt_window_host.hpp"
#include "shell/setup.hpp"
#include "shell/web_window.hpp"
#include "x11/x11_support.hpp"
#include "platform/x11/xlib.hpp"  // last: see there

namespace quillo::testing {
namespace {

class ShellWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ensure_gtk());
    context_ = webkit_web_context_new_ephemeral();
  }
  void TearDown() override {
    windows_.clear();
    pump_for(100ms);
    g_clear_object(&context_);
  }

  shell::WebWindow& make(shell::WindowConfig config) {
    windows_.push_back(
        std::make_unique<shell::WebWindow>(std::move(config), context_, shell::WebWindowHost{}));
    return *windows_.back();
  }

  static bool mapped(GtkWindow* window) {
    return pump_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(window)); });
  }

  WebKitWebContext* context_ = nullptr;
  std::vector<std::unique_ptr<shell::WebWindow>> windows_;
};

// _NET_WM_NAME as the X server holds it ("" when unset).
std::string net_wm_name(GtkWindow* window) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  Display* display = GDK_WINDOW_XDISPLAY(gdk);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  XGetWindowProperty(display, GDK_WINDOW_XID(gdk), XInternAtom(display, "_NET_WM_NAME", False), 0,
                     1024, False, XInternAtom(display, "UTF8_STRING", False), &type, &format,
                     &count, &after, &data);
  std::string name = data ? std::string(reinterpret_cast<char*>(data), count) : "";
  if (data) XFree(data);
  return name;
}

// The texts of every label the header bar draws.
void collect_shown_labels(GtkWidget* widget, gpointer out) {
  if (!gtk_widget_get_mapped(widget)) return;
  if (GTK_IS_LABEL(widget)) {
    std::string text = gtk_label_get_text(GTK_LABEL(widget));
    if (!text.empty()) static_cast<std::vector<std::string>*>(out)->push_back(text);
  }
  if (GTK_IS_CONTAINER(widget))
    gtk_container_forall(GTK_CONTAINER(widget), collect_shown_labels, out);
}

std::vector<std::string> header_bar_texts(GtkWindow* window) {
  std::vector<std::string> texts;
  if (GtkWidget* bar = gtk_window_get_titlebar(window)) collect_shown_labels(bar, &texts);
  return texts;
}

// The X window's own size (its client area) as the server holds it.
std::pair<unsigned, unsigned> server_size(GtkWindow* window) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  Window root = 0;
  int x = 0, y = 0;
  unsigned width = 0, height = 0, border = 0, depth = 0;
  XGetGeometry(GDK_WINDOW_XDISPLAY(gdk), GDK_WINDOW_XID(gdk), &root, &x, &y, &width, &height,
               &border, &depth);
  return {width, height};
}

TEST_F(ShellWindowTest, WindowsAreNamedOnTheServerAndFramedWithOneTitleRowAtMost) {
  GtkWindow* main_window = make(shell::main_window_config()).gtk_window();
  // The prompt window as the program builds it: the host over the shell's window.
  x11::GtkPromptWindowHost host(
      [this](const ports::PromptWindowSettings& settings) -> Result<GtkWindow*> {
        return make(shell::prompt_window_config(settings)).gtk_window();
      });
  ASSERT_TRUE(host.create(ports::PromptWindowSettings{}));
  ASSERT_TRUE(host.apply_floating_style());
  ASSERT_TRUE(host.show());
  GtkWindow* prompt = windows_.back()->gtk_window();
  ASSERT_TRUE(mapped(main_window));
  ASSERT_TRUE(mapped(prompt));
  pump_for(200ms);

  EXPECT_EQ(net_wm_name(main_window), "Quillo");
  EXPECT_EQ(net_wm_name(prompt), "Prompt");
  // The main window: the desktop's header bar with its buttons is the one
  // title row, and it shows no title text (the page has its own heading).
  ASSERT_NE(gtk_window_get_titlebar(main_window), nullptr) << "no header bar";
  EXPECT_EQ(header_bar_texts(main_window), std::vector<std::string>{});
  // The prompt window: no frame at all, so its area on the server is the
  // page's 700 x 450 exactly; its page's header row is the title bar.
  EXPECT_EQ(gtk_window_get_titlebar(prompt), nullptr);
  EXPECT_FALSE(gtk_window_get_decorated(prompt));
  EXPECT_EQ(server_size(prompt), std::make_pair(700u, 450u));
  auto frame = host.frame_size();
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->width, 700);
  EXPECT_EQ(frame->height, 450);
}

TEST_F(ShellWindowTest, PagesKeepTheirSizeWhenTheWindowManagerShrinksTheWindows) {
  // The main window's page has a minimum, the prompt window's a fixed size;
  // both are the page's area, without the header bar.
  struct Case {
    shell::WindowConfig config;
    int min_width, min_height, max_width, max_height;
  };
  shell::WindowConfig prompt = shell::prompt_window_config(ports::PromptWindowSettings{});
  prompt.visible = true;
  for (const Case& c : {Case{shell::main_window_config(), 700, 400, 100000, 100000},
                        Case{prompt, 700, 450, 700, 450}}) {
    SCOPED_TRACE(c.config.label);
    shell::WebWindow& window = make(c.config);
    ASSERT_TRUE(mapped(window.gtk_window()));
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window.gtk_window()));
    GtkWidget* view = GTK_WIDGET(window.view());
    pump_for(300ms);
    int before_width = gtk_widget_get_allocated_width(view);
    int before_height = gtk_widget_get_allocated_height(view);
    // As a user dragging a corner would: through the window manager.
    ASSERT_EQ(shell("xdotool windowsize " + std::to_string(GDK_WINDOW_XID(gdk)) + " 100 100"), 0);
    // The resize is over once the view's allocation has changed and settled.
    pump_until(
        [&] {
          return gtk_widget_get_allocated_width(view) != before_width ||
                 gtk_widget_get_allocated_height(view) != before_height;
        },
        2000ms);
    pump_for(300ms);
    int width = gtk_widget_get_allocated_width(view);
    int height = gtk_widget_get_allocated_height(view);
    EXPECT_GE(width, c.min_width);
    EXPECT_GE(height, c.min_height);
    EXPECT_LE(width, c.max_width);
    EXPECT_LE(height, c.max_height);
  }
}

}  // namespace
}  // namespace quillo::testing
