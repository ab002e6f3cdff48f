/*
 * Compares and trims text byte by byte, and turns errno values into messages.
 */
#include "core/common/text.hpp"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace quillo {

namespace {

bool same_letter(char a, char b) {
  // tolower is undefined for negative values, which a plain char above 127 can be; hence the
  // casts.
  return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
}

bool blank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

}  // namespace

bool iequals(std::string_view a, std::string_view b) {
  // Sizes are compared first because std::equal reads as many characters from b as a has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), same_letter);
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && iequals(text.substr(0, prefix.size()), prefix);
}

// The result points into the caller's text and is empty when everything is blank.
std::string_view trim(std::string_view text) {
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

std::string errno_text(int error_number) {
  char buffer[256];
  // GNU strerror_r may return a static string instead of filling the buffer.
  return std::string(strerror_r(error_number, buffer, sizeof buffer));
}

}  // namespace quillo
