#pragma once
#include <nlohmann/json.hpp>

namespace quillo {
using Json = nlohmann::json;
// Key order matters where a peer compares bytes (request bodies, stream
// messages); those records use OrderedJson.
using OrderedJson = nlohmann::ordered_json;
}  // namespace quillo
