#pragma once
// The shell's implementations of what the desktop logic needs from it: the
// event bus and read access to the store files.

#include "core/ports/event_sink.hpp"
#include "core/ports/store_reader.hpp"

namespace quillo::shell {

class Shell;

class ShellEventSink final : public ports::EventSink {
 public:
  explicit ShellEventSink(Shell& shell) : shell_(shell) {}
  Status emit(const EventDef& event, const Json& payload) override;

 private:
  Shell& shell_;
};

class ShellStoreReader final : public ports::StoreReader {
 public:
  explicit ShellStoreReader(Shell& shell) : shell_(shell) {}
  Result<std::optional<Json>> read_key(std::string_view file, std::string_view key) override;

 private:
  Shell& shell_;
};

}  // namespace quillo::shell
