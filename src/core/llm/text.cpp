#include "core/llm/text.hpp"

#include "core/common/utf8.hpp"

namespace quillo::llm {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

std::uint8_t byte_at(std::string_view s, std::size_t i) { return static_cast<std::uint8_t>(s[i]); }

using utf8::classify;
using utf8::Lead;

// Byte length of a white-space character starting at s[i], or 0.
std::size_t whitespace_at(std::string_view s, std::size_t i) {
  std::uint8_t b = byte_at(s, i);
  if (b == ' ' || (b >= '\t' && b <= '\r')) return 1;
  std::size_t left = s.size() - i;
  if (b == 0xC2 && left >= 2) {
    std::uint8_t c = byte_at(s, i + 1);
    return (c == 0x85 || c == 0xA0) ? 2 : 0;
  }
  if (left < 3) return 0;
  std::uint8_t c1 = byte_at(s, i + 1);
  std::uint8_t c2 = byte_at(s, i + 2);
  if (b == 0xE1) return (c1 == 0x9A && c2 == 0x80) ? 3 : 0;  // U+1680
  if (b == 0xE3) return (c1 == 0x80 && c2 == 0x80) ? 3 : 0;  // U+3000
  if (b == 0xE2) {
    if (c1 == 0x80 && (c2 <= 0x8A || c2 == 0xA8 || c2 == 0xA9 || c2 == 0xAF)) {
      return c2 >= 0x80 ? 3 : 0;  // U+2000..U+200A, U+2028, U+2029, U+202F
    }
    if (c1 == 0x81 && c2 == 0x9F) return 3;  // U+205F
  }
  return 0;
}

}  // namespace

void Utf8Decoder::decode(std::string_view in, std::string& out) {
  const std::size_t n = in.size();
  std::size_t i = 0;
  // Finish the character the previous piece left open.
  while (needed_ > 0 && i < n) {
    std::uint8_t b = byte_at(in, i);
    if (b < lower_ || b > upper_) {
      // The byte does not continue the character: the partial sequence is
      // invalid, and the byte is decoded afresh below.
      out.append(kReplacement);
      needed_ = 0;
      pending_len_ = 0;
      break;
    }
    pending_[pending_len_++] = static_cast<char>(b);
    lower_ = 0x80;
    upper_ = 0xBF;
    ++i;
    if (--needed_ == 0) {
      out.append(pending_.data(), pending_len_);
      pending_len_ = 0;
    }
  }

  // Valid bytes are copied in runs; only errors and the tail break a run.
  std::size_t run = i;
  while (i < n) {
    std::uint8_t b = byte_at(in, i);
    if (b < 0x80) {
      ++i;
      continue;
    }
    Lead lead = classify(b);
    if (lead.length == 0) {
      out.append(in.substr(run, i - run));
      out.append(kReplacement);
      run = ++i;
      continue;
    }
    std::size_t j = 1;
    bool invalid = false;
    for (; j < lead.length && i + j < n; ++j) {
      std::uint8_t c = byte_at(in, i + j);
      std::uint8_t lo = j == 1 ? lead.lower : 0x80;
      std::uint8_t hi = j == 1 ? lead.upper : 0xBF;
      if (c < lo || c > hi) {
        invalid = true;
        break;
      }
    }
    if (invalid) {
      out.append(in.substr(run, i - run));
      out.append(kReplacement);
      i += j;
      run = i;
      continue;
    }
    if (j < lead.length) {
      // The piece ends inside a character: keep its bytes for the next one.
      out.append(in.substr(run, i - run));
      pending_len_ = static_cast<std::uint8_t>(n - i);
      for (std::size_t k = 0; k < pending_len_; ++k) pending_[k] = in[i + k];
      needed_ = static_cast<std::uint8_t>(lead.length - j);
      lower_ = j == 1 ? lead.lower : 0x80;
      upper_ = j == 1 ? lead.upper : 0xBF;
      return;
    }
    i += lead.length;
  }
  out.append(in.substr(run, n - run));
}

void Utf8Decoder::finish(std::string& out) {
  if (needed_ > 0) out.append(kReplacement);
  needed_ = 0;
  pending_len_ = 0;
  lower_ = 0x80;
  upper_ = 0xBF;
}

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  Utf8Decoder decoder;
  decoder.decode(bytes, out);
  decoder.finish(out);
  return out;
}

std::string_view trim_whitespace(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t len = whitespace_at(text, begin);
    if (len == 0) break;
    begin += len;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // A white-space character is 1, 2 or 3 bytes long; try each ending here.
    std::size_t len = 0;
    for (std::size_t k = 1; k <= 3 && k <= end - begin; ++k) {
      if (whitespace_at(text.substr(0, end), end - k) == k) {
        len = k;
        break;
      }
    }
    if (len == 0) break;
    end -= len;
  }
  return text.substr(begin, end - begin);
}

}  // namespace quillo::llm
