#pragma once

namespace quillo {

// Builds and runs the application; returns the process exit status when the
// application exits.
int run(int argc, char** argv);

}  // namespace quillo
