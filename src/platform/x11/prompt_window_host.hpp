#pragma once
// The prompt window on an X11 desktop: a GtkWindow placed and styled through
// the window manager's hints.

#include <gtk/gtk.h>

#include <functional>

#include "core/ports/prompt_window_host.hpp"

namespace quillo::x11 {

// The prompt window host over a GtkWindow. The shell supplies the factory
// that builds the window with its content (the web view); the host applies
// the fixed settings and carries out the core's styling, placement and
// show/focus steps.
class GtkPromptWindowHost final : public ports::PromptWindowHost {
 public:
  using Factory = std::function<Result<GtkWindow*>(const ports::PromptWindowSettings& settings)>;
  explicit GtkPromptWindowHost(Factory factory) : factory_(std::move(factory)) {}
  ~GtkPromptWindowHost() override;

  bool exists() override { return window_ != nullptr; }
  bool is_window(std::uint64_t window) override;
  Status create(const ports::PromptWindowSettings& settings) override;
  Status apply_floating_style() override;
  Result<ports::WindowSize> frame_size() override;
  Status move_to(int x, int y) override;
  Status show() override;
  Status focus() override;
  Status hide() override;

  GtkWindow* window() const { return window_; }

 private:
  void remember_decorations();
  void request_frame_extents();
  bool read_frame_extents();
  Factory factory_;
  GtkWindow* window_ = nullptr;
  // The window manager's frame around the content, learnt while mapped:
  // a hidden window has no frame to measure.
  int frame_extra_width_ = 0;
  int frame_extra_height_ = 0;
};

}  // namespace quillo::x11
