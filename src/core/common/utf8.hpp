#pragma once
// The rules of well-formed UTF-8, shared by the model client's stream
// decoder and the store's check of the texts it is given.

#include <cstdint>
#include <string_view>

namespace quillo::utf8 {

// Length of the sequence a lead byte starts, with the allowed range of the
// first continuation byte (which rules out overlong forms, surrogates and
// code points above U+10FFFF). Length 0 for a byte that cannot start a
// character.
struct Lead {
  std::uint8_t length = 0;
  std::uint8_t lower = 0x80;
  std::uint8_t upper = 0xBF;
};

constexpr Lead classify(std::uint8_t b) {
  if (b >= 0xC2 && b <= 0xDF) return {2, 0x80, 0xBF};
  if (b == 0xE0) return {3, 0xA0, 0xBF};
  if (b == 0xED) return {3, 0x80, 0x9F};
  if (b >= 0xE1 && b <= 0xEF) return {3, 0x80, 0xBF};
  if (b == 0xF0) return {4, 0x90, 0xBF};
  if (b == 0xF4) return {4, 0x80, 0x8F};
  if (b >= 0xF1 && b <= 0xF3) return {4, 0x80, 0xBF};
  return {};
}

// Whether the whole text is well-formed UTF-8.
constexpr bool is_valid(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<std::uint8_t>(text[i]);
    if (b < 0x80) {
      ++i;
      continue;
    }
    const Lead lead = classify(b);
    if (lead.length == 0 || text.size() - i < lead.length) return false;
    for (std::size_t k = 1; k < lead.length; ++k) {
      const auto next = static_cast<std::uint8_t>(text[i + k]);
      const std::uint8_t lower = k == 1 ? lead.lower : 0x80;
      const std::uint8_t upper = k == 1 ? lead.upper : 0xBF;
      if (next < lower || next > upper) return false;
    }
    i += lead.length;
  }
  return true;
}

}  // namespace quillo::utf8
