#pragma once
#include <nlohmann/json.hpp>

namespace quillo {
// Objects keep their keys in insertion order everywhere: records sent to the
// windows and to the API have a fixed key order, and store files keep the
// order their author gave them.
using Json = nlohmann::ordered_json;
using OrderedJson = nlohmann::ordered_json;
}  // namespace quillo
