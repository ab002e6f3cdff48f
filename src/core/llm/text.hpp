#pragma once
// Text helpers of the model client: incremental UTF-8 decoding of a byte
// stream that arrives in arbitrary pieces, and white-space trimming.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace quillo::llm {

// Decodes a byte stream as UTF-8, piece by piece. A character split between
// two pieces comes out whole once its last byte has arrived; every invalid
// sequence becomes U+FFFD (one per maximal invalid subpart, as browsers do),
// so the output is always valid UTF-8.
class Utf8Decoder {
 public:
  // Appends the decoded text of `bytes` to `out`.
  void decode(std::string_view bytes, std::string& out);
  // Ends the stream: an unfinished character becomes U+FFFD.
  void finish(std::string& out);

 private:
  std::array<char, 4> pending_{};
  std::uint8_t pending_len_ = 0;
  std::uint8_t needed_ = 0;  // continuation bytes still missing
  std::uint8_t lower_ = 0x80;
  std::uint8_t upper_ = 0xBF;
};

// Lossy decoding of a complete byte string.
std::string decode_utf8_lossy(std::string_view bytes);

// Removes Unicode white space (ASCII blanks and controls \t..\r, NEL, NBSP,
// the typographic spaces, line and paragraph separators, ...) from both ends.
// Expects valid UTF-8.
std::string_view trim_whitespace(std::string_view text);

}  // namespace quillo::llm
