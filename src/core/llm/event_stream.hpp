#pragma once
// The reader of a streamed Responses API body: bytes in, answer deltas out.
// It decodes UTF-8 across piece boundaries, splits the text into lines, and
// acts on the server-sent event lines that carry text deltas, usage and the
// end marker. It knows nothing of HTTP, so tests can cut a body anywhere.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/llm/model.hpp"
#include "core/llm/text.hpp"

namespace quillo::llm {

// A server that never ends a line must not make the reader grow without
// bound; real event lines are a few hundred bytes, the largest (the final
// response with its whole output) well under a megabyte.
inline constexpr std::size_t kMaxLineBytes = std::size_t{16} * 1024 * 1024;

class EventStream {
 public:
  enum class Status {
    Continue,     // wants more bytes
    Done,         // the end marker was read; the rest of the body is ignored
    LineTooLong,  // the unfinished line passed kMaxLineBytes
  };
  using DeltaSink = std::function<void(std::string_view delta)>;

  explicit EventStream(std::size_t max_line_bytes = kMaxLineBytes)
      : max_line_bytes_(max_line_bytes) {}

  // Reads one piece of the body. Every complete line is processed in order;
  // `on_delta` receives each text delta as soon as its line is complete.
  Status feed(std::string_view bytes, const DeltaSink& on_delta);

  // Acts on one line (already trimmed). Exposed for tests of the line rules.
  Status process_line(std::string_view line, const DeltaSink& on_delta);

  const std::string& text() const { return text_; }  // all deltas so far
  const std::optional<TokenStats>& usage() const { return usage_; }
  // The server said the answer is whole ("response.completed" was read).
  // A body that ends before this, or before the end marker, was cut short.
  bool completed() const { return completed_; }

 private:
  std::size_t max_line_bytes_;
  Utf8Decoder decoder_;
  std::string buffer_;  // decoded text not yet ended by a line feed
  std::string text_;
  std::optional<TokenStats> usage_;
  bool completed_ = false;
};

}  // namespace quillo::llm
