#include "shell/run.hpp"

namespace quillo {
int run(int, char**) { return 0; }
}  // namespace quillo
