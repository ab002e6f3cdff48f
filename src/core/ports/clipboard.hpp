#pragma once
// The desktop clipboard (on X11 the CLIPBOARD selection), plain text only.

#include <functional>
#include <string>

#include "core/common/result.hpp"

namespace quillo::ports {

using TextCallback = std::function<void(Result<std::string>)>;

// Every method runs on the main thread only.
class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // Asks the clipboard's owner (often another application) for its text.
  // `done` runs exactly once on the main thread, possibly before this call
  // returns; the error says when there is no text (empty clipboard, an image).
  virtual void request_text(TextCallback done) = 0;
  // Takes ownership of the clipboard with `text`. The text stays available
  // after this process exits where the desktop has a clipboard manager.
  virtual Status write_text(const std::string& text) = 0;
};

}  // namespace quillo::ports
