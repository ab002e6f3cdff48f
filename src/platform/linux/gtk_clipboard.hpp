#pragma once
// The clipboard through GTK, whichever display server GTK speaks to.

#include <string>

#include "core/ports/clipboard.hpp"

namespace quillo::linux_desktop {

// The CLIPBOARD selection, plain text.
class GtkTextClipboard final : public ports::Clipboard {
 public:
  void request_text(ports::TextCallback done) override;
  // Also marks the text storable, so a clipboard manager takes it over
  // when this process exits.
  Status write_text(const std::string& text) override;
  // Hands our text to the clipboard manager now; call before exiting.
  // Returns at once when there is no clipboard manager.
  static void store_for_exit();
};

// The PRIMARY selection (the text selected on the screen), plain text.
void request_primary_text(ports::TextCallback done);
Status write_primary_text(const std::string& text);

}  // namespace quillo::linux_desktop
