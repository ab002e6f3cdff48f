/*
 * Sends each line to the installed sink, or to stdout or stderr when there is none. The mutex
 * guards the sink variable, not the output.
 */
#include "core/common/log.hpp"

#include <cstdio>
#include <mutex>
#include <string>

namespace quillo::log {
namespace {
std::mutex g_mutex;
Sink g_sink;

void write(Stream stream, std::string_view line) {
  // Called from a copy, outside the lock, so a sink may itself log or call set_sink without
  // deadlocking.
  Sink sink;
  {
    std::lock_guard lock(g_mutex);
    sink = g_sink;
  }
  if (sink) {
    sink(stream, line);
    return;
  }
  std::FILE* f = stream == Stream::Out ? stdout : stderr;
  // One fwrite per line keeps lines from different threads whole.
  std::string text(line);
  text.push_back('\n');
  std::fwrite(text.data(), 1, text.size(), f);
  std::fflush(f);
}
}  // namespace

void info(std::string_view line) { write(Stream::Out, line); }
void error(std::string_view line) { write(Stream::Err, line); }

Sink set_sink(Sink sink) {
  std::lock_guard lock(g_mutex);
  Sink previous = std::move(g_sink);
  g_sink = std::move(sink);
  return previous;
}

}  // namespace quillo::log
