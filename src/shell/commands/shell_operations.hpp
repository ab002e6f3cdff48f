#pragma once
// What the shell's own operations need from the running shell. The shell
// implements it; the command-table dump builds the same table against an
// implementation that is never called, since it runs no handler.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/common/json.hpp"
#include "core/ports/clipboard.hpp"
#include "core/ports/main_thread.hpp"
#include "core/updater/updater.hpp"

namespace quillo::shell {

class WebWindow;

class ShellOperations {
 public:
  virtual ~ShellOperations() = default;
  // The window with this label, or nullptr. Main thread only.
  virtual WebWindow* window(std::string_view label) const = 0;
  // To every window whose page listens for it, or to one window. Any thread.
  virtual void emit(std::string event, Json payload, std::optional<std::string> target) = 0;
  virtual void request_exit(int code) = 0;
  virtual void request_restart(std::filesystem::path program) = 0;
  virtual updater::Updater& updater() = 0;
  virtual ports::MainThread& main_thread() = 0;
  // The desktop clipboard; main thread only, as every port method.
  virtual ports::Clipboard& clipboard() = 0;
};

}  // namespace quillo::shell
