#pragma once
// The content the crash writer saves, generation after generation. Every
// generation differs in every byte of its payload, so a file stitched
// together from two generations cannot pass for either.

#include <cstdint>
#include <string>

#include "core/common/json.hpp"

namespace quillo::store::testing {

inline constexpr const char* kCrashStore = "crash.json";
inline constexpr std::size_t kCrashPayloadBytes = 128 * 1024;

inline std::string crash_payload(std::int64_t generation) {
  std::string unit = std::to_string(generation) + ";";
  std::string payload;
  payload.reserve(kCrashPayloadBytes + unit.size());
  while (payload.size() < kCrashPayloadBytes) payload += unit;
  payload.resize(kCrashPayloadBytes);
  return payload;
}

}  // namespace quillo::store::testing
