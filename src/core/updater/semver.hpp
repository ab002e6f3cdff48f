#pragma once
// Semantic versions (MAJOR.MINOR.PATCH[-PRERELEASE][+BUILD]) as releases name
// them, ordered by semantic-versioning precedence: a pre-release sorts below
// its release ("1.3.0-beta.1" < "1.3.0"), build metadata is ignored.

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/result.hpp"

namespace quillo::updater {

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> prerelease;  // dot-separated identifiers
  std::string build;                    // kept for display, never compared

  static Result<Version> parse(std::string_view text);
  std::string to_string() const;

  std::strong_ordering operator<=>(const Version& other) const;
  bool operator==(const Version& other) const { return (*this <=> other) == 0; }
};

}  // namespace quillo::updater
