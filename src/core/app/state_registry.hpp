#pragma once
// Typed state registry: one shared value per type. A second registration of
// a type already present is ignored and its value dropped.

#include <any>
#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

namespace quillo {

class StateRegistry {
 public:
  // Returns true when the value was registered, false when one was present.
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    std::lock_guard lock(mutex_);
    return values_.try_emplace(std::type_index(typeid(T)), std::move(value)).second;
  }

  // The registered value, or nullptr when the type was never registered.
  template <class T>
  std::shared_ptr<T> try_get() const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(std::type_index(typeid(T)));
    if (it == values_.end()) return nullptr;
    return std::any_cast<std::shared_ptr<T>>(it->second);
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::any> values_;
};

}  // namespace quillo
