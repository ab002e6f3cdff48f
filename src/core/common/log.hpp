#pragma once
// Diagnostics are single lines: progress on stdout, failures on stderr. No
// levels, no log file. Tests install a sink to read the lines back.
// Never pass a secret (API key, password) to these functions.

#include <functional>
#include <string_view>

namespace quillo::log {

enum class Stream { Out, Err };
using Sink = std::function<void(Stream, std::string_view)>;

void info(std::string_view line);   // one line to standard output
void error(std::string_view line);  // one line to standard error

// Replaces the destination of both streams (nullptr restores the real
// streams). Returns the previous sink.
Sink set_sink(Sink sink);

}  // namespace quillo::log
