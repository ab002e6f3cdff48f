#pragma once
// The prompt window on Wayland. Where the compositor offers layer-shell
// (wlroots compositors, KWin) it is an overlay surface centred on the output
// with the keyboard focus while it shows; elsewhere (GNOME) an ordinary
// window that the compositor places. No client can move its windows there.

#include <gtk/gtk.h>

#include <functional>

#include "core/ports/prompt_window_host.hpp"

namespace quillo::wayland {

class WaylandPromptWindowHost final : public ports::PromptWindowHost {
 public:
  using Factory = std::function<Result<GtkWindow*>(const ports::PromptWindowSettings&)>;
  explicit WaylandPromptWindowHost(Factory factory) : factory_(std::move(factory)) {}
  ~WaylandPromptWindowHost() override;
  WaylandPromptWindowHost(const WaylandPromptWindowHost&) = delete;
  WaylandPromptWindowHost& operator=(const WaylandPromptWindowHost&) = delete;

  bool exists() override { return window_ != nullptr; }
  bool is_window(std::uint64_t window) override;
  Status create(const ports::PromptWindowSettings& settings) override;
  Status apply_floating_style() override;
  Result<ports::WindowSize> frame_size() override;
  // Refused: the compositor places the window (DesktopTraits says so).
  Status move_to(int x, int y) override;
  Status show() override;
  Status focus() override;
  Status hide() override;

  // Whether the window is a layer-shell overlay.
  bool layered() const { return layered_; }
  GtkWindow* window() const { return window_; }

 private:
  Factory factory_;
  GtkWindow* window_ = nullptr;
  bool layered_ = false;
};

}  // namespace quillo::wayland
