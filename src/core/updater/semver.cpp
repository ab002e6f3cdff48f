/*
 * Parses version texts, prints them back and ranks them; the updater offers a release according to
 * this order. Parsing cuts the text from its end: build metadata, then the pre-release, then the
 * three numbers. The comparison relies on the parser having refused leading zeros.
 */
#include "core/updater/semver.hpp"

#include <algorithm>
#include <charconv>

namespace quillo::updater {

namespace {

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool identifier_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// A numeric part: digits, no leading zero (unless "0"), fits 64 bits.
bool parse_number(std::string_view s, std::uint64_t& out) {
  if (!all_digits(s) || (s.size() > 1 && s.front() == '0')) return false;
  // from_chars reports a number above 64 bits as an error, so an oversized part makes the version
  // invalid instead of wrapping.
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size();
}

// Empty parts are kept, so "1..2" gives "1", "" and "2", and callers can refuse them. The views
// point into the caller's text.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  for (;;) {
    auto dot = s.find('.');
    parts.push_back(s.substr(0, dot));
    if (dot == std::string_view::npos) return parts;
    s.remove_prefix(dot + 1);
  }
}

// Numbers are compared as text and so may have any length: "9" sorts below "10" because it is
// shorter. A numeric identifier ranks below one with letters, "1" before "beta".
std::strong_ordering compare_identifiers(const std::string& a, const std::string& b) {
  bool a_num = all_digits(a);
  bool b_num = all_digits(b);
  if (a_num && b_num) {
    // Numeric identifiers have no leading zeros, so length orders first.
    if (a.size() != b.size()) return a.size() <=> b.size();
    return a.compare(b) <=> 0;
  }
  if (a_num != b_num) return a_num ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

}  // namespace

Result<Version> Version::parse(std::string_view text) {
  auto invalid = [&] { return make_error("Invalid version \"" + std::string(text) + "\""); };
  Version v;
  std::string_view rest = text;
  // The "+" is cut first because build metadata may itself contain "-", as in "1.0.0+a-b".
  if (auto plus = rest.find('+'); plus != std::string_view::npos) {
    std::string_view build = rest.substr(plus + 1);
    for (std::string_view id : split_dots(build)) {
      if (id.empty() || !std::all_of(id.begin(), id.end(), identifier_char)) return invalid();
    }
    v.build = std::string(build);
    rest = rest.substr(0, plus);
  }
  // Only the first "-" separates; later ones belong to the identifiers, so "1.0.0-rc-1" has the
  // single identifier "rc-1".
  if (auto dash = rest.find('-'); dash != std::string_view::npos) {
    for (std::string_view id : split_dots(rest.substr(dash + 1))) {
      if (id.empty() || !std::all_of(id.begin(), id.end(), identifier_char)) return invalid();
      // Build identifiers skip this test, since they are never ranked: "+001" is valid, "-001" is
      // not.
      if (all_digits(id) && id.size() > 1 && id.front() == '0') return invalid();
      v.prerelease.emplace_back(id);
    }
    rest = rest.substr(0, dash);
  }
  auto core = split_dots(rest);
  if (core.size() != 3 || !parse_number(core[0], v.major) || !parse_number(core[1], v.minor) ||
      !parse_number(core[2], v.patch)) {
    return invalid();
  }
  return v;
}

std::string Version::to_string() const {
  std::string s = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  for (std::size_t i = 0; i < prerelease.size(); ++i) {
    s += (i == 0 ? "-" : ".");
    s += prerelease[i];
  }
  if (!build.empty()) s += "+" + build;
  return s;
}

// Versions that differ only in build compare equal, so "1.2.0+6" is no update for "1.2.0+5".
std::strong_ordering Version::operator<=>(const Version& other) const {
  if (auto c = major <=> other.major; c != 0) return c;
  if (auto c = minor <=> other.minor; c != 0) return c;
  if (auto c = patch <=> other.patch; c != 0) return c;
  // A release ranks above any of its pre-releases.
  if (prerelease.empty() || other.prerelease.empty()) {
    // At least one list is empty here, so equal sizes mean that both are releases.
    return other.prerelease.size() == prerelease.size()
               ? std::strong_ordering::equal
               : (prerelease.empty() ? std::strong_ordering::greater : std::strong_ordering::less);
  }
  std::size_t n = std::min(prerelease.size(), other.prerelease.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (auto c = compare_identifiers(prerelease[i], other.prerelease[i]); c != 0) return c;
  }
  // With all shared identifiers equal, the longer list ranks higher: "beta" < "beta.1".
  return prerelease.size() <=> other.prerelease.size();
}

}  // namespace quillo::updater
