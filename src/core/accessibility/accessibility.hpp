#pragma once
// Whether this process may send keystrokes to other applications. Asking
// never prompts the user.

namespace quillo {

struct DesktopServices;

// Any thread (asks the main thread; false when it cannot answer).
bool is_input_synthesis_trusted(DesktopServices& desktop);

}  // namespace quillo
