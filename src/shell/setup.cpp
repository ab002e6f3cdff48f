#include "shell/setup.hpp"

#include <memory>

#include "core/common/log.hpp"
#include "shell/desktop_setup.hpp"
#include "shell/shell.hpp"

namespace quillo::shell {

WindowConfig main_window_config() {
  WindowConfig c;
  c.label = "main";
  c.page = "index.html";
  c.title = "Quillo";
  c.width = 1200;
  c.height = 900;
  c.min_width = 700;
  c.min_height = 400;
  c.resizable = true;
  c.closable = true;
  c.visible = true;
  c.centered = true;
  // One title row: the desktop's header bar with its window buttons; the
  // page leaves out the drag strip it draws under an overlay title bar.
  c.frame = WindowFrame::ButtonsOnly;
  return c;
}

WindowConfig prompt_window_config(const ports::PromptWindowSettings& settings) {
  WindowConfig c;
  c.label = settings.label;
  c.page = settings.page;
  c.title = settings.title;
  c.width = settings.width;
  c.height = settings.height;
  c.resizable = settings.resizable;
  c.closable = false;
  // The client area is the page's 700 × 450 and nothing else: its header
  // row is the title bar, and it moves the window (window.start_dragging).
  c.frame = WindowFrame::Frameless;
  c.visible = false;
  c.centered = false;  // the host places it; GTK's centring would undo that
  return c;
}

Status run_setup_hook(Shell& shell) {
  // Shortcuts, then the tray, then the prompt window (created hidden).
  return start_desktop(shell);
}

}  // namespace quillo::shell
