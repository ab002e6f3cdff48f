#pragma once
// Whether this process may send keystrokes to other applications. Asking
// never prompts the user.

namespace quillo {

struct DesktopServices;

// Any thread (asks the main thread; false when it cannot answer).
bool is_input_synthesis_trusted(DesktopServices& desktop);

// The user's own request for the permission (the Permissions card's button):
// where the desktop asks the user (a portal's dialog), it asks again, even
// after a refusal. Answers whether keys can be sent now; a dialog's answer
// comes later, to the next check. Any thread.
bool request_input_synthesis(DesktopServices& desktop);

}  // namespace quillo
