#pragma once
// Keys the desktop binds to a command in its own settings (its "custom
// shortcuts"), written from here where the desktop lets a program do so:
// where no program may listen for keys, this saves the user copying the
// command into the desktop's settings by hand.

#include <string>

#include "core/common/accelerator.hpp"
#include "core/common/result.hpp"

namespace quillo::ports {

struct CustomShortcut {
  std::string id;       // stable per shortcut: ASCII letters, digits and '-'
  std::string name;     // how the desktop's settings list it
  std::string command;  // the command line the key runs
  shortcuts::Accelerator accelerator;
};

// Main thread only.
class CustomShortcuts {
 public:
  virtual ~CustomShortcuts() = default;
  // Adds the shortcut, or replaces the key and command of the one with the
  // same id; the user's other shortcuts are left as they are.
  virtual Status set(const CustomShortcut& shortcut) = 0;
};

}  // namespace quillo::ports
