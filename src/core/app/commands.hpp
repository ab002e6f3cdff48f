#pragma once
// The command interface between the windows and the native side: one table of
// every operation a document may call, one dispatcher that validates, checks
// permissions and runs each call on the right thread, and answers exactly once.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/app/shape.hpp"
#include "core/common/json.hpp"
#include "core/common/result.hpp"

namespace quillo {

namespace ports {
class MainThread;
}
class WorkerPool;

enum class ArgType { String, Boolean, Integer, Number, Object, Array, Any, Channel };

struct ArgDef {
  std::string name;
  ArgType type = ArgType::Any;
  bool required = true;   // absent → "missing required argument"
  bool nullable = false;  // null accepted (then also treated as absent)
};

enum class CommandKind {
  Sync,   // answered directly on the delivering thread, never queued
  Async,  // a task on the worker pool
  Main,   // run on the main thread (window, clipboard and event operations)
};

// An ordered message stream from a command to the window that created it.
// send() may be called from any thread; messages arrive in call order.
class Channel {
 public:
  virtual ~Channel() = default;
  virtual void send(const Json& message) = 0;
};

// What a handler receives: the caller and its validated arguments.
struct Invocation {
  std::string window;  // label of the calling window ("main", "prompt", ...)
  Json args = Json::object();
  std::map<std::string, std::shared_ptr<Channel>> channels;

  // The argument, or nullptr when absent or null.
  const Json* arg(std::string_view name) const;
  std::string string_arg(std::string_view name) const;  // "" when absent
  std::shared_ptr<Channel> channel(std::string_view name) const;
};

using CommandResult = Result<Json>;  // Json null for "no result"
// The handler owns the invocation: one that consumes a large argument may
// move it out instead of copying it.
using CommandHandler = std::function<CommandResult(Invocation&&)>;

// Called exactly once per call, from any thread.
using Reply = std::function<void(CommandResult)>;
// A handler that answers later: it starts the work and returns; `reply` is
// called once when the work ends, from whatever thread ends it. For commands
// that wait on outside events, so that no worker sits blocked meanwhile.
using DeferredHandler = std::function<void(const Invocation&, Reply)>;

struct CommandDef {
  std::string name;    // exact, case-sensitive
  std::string family;  // permission family, see permissions.hpp
  CommandKind kind = CommandKind::Async;
  std::vector<ArgDef> args;
  Shape result = shape::null();  // what a successful call answers
  CommandHandler handler;
  DeferredHandler deferred = nullptr;  // used instead of `handler` when set
};

class CommandFamily;

// Filled only through CommandFamily (command_family.hpp), so that every
// command states the same facts about itself in the same way.
class CommandTable {
 public:
  const CommandDef* find(std::string_view name) const;
  std::vector<std::string> names() const;

 private:
  friend class CommandFamily;
  // Adding a name twice is a programming error; the second add is refused.
  bool add(CommandDef def);

  std::map<std::string, CommandDef, std::less<>> commands_;
};

// Wire form of a channel argument: {"__channel__": <id>}.
inline constexpr std::string_view kChannelKey = "__channel__";

struct Call {
  std::string window;
  std::string command;
  Json args;  // object, or null / absent for none
  // Builds the sink for a channel id found in the arguments.
  std::function<std::shared_ptr<Channel>(std::int64_t id)> make_channel;
};

class Permissions;

class Dispatcher {
 public:
  Dispatcher(const CommandTable& table, const Permissions& permissions, WorkerPool& workers,
             ports::MainThread& main_thread);

  void dispatch(Call call, Reply reply) const;

  // Validation alone (used by dispatch; exposed for tests and tools). The
  // arguments are moved into the invocation, not copied.
  Result<Invocation> prepare(Call call, const CommandDef& def) const;

 private:
  const CommandTable& table_;
  const Permissions& permissions_;
  WorkerPool& workers_;
  ports::MainThread& main_thread_;
};

// The shell's own error texts.
namespace dispatch_errors {
std::string unknown_command(std::string_view command);
std::string not_permitted(std::string_view command, std::string_view window);
std::string missing_argument(std::string_view command, std::string_view arg);
std::string wrong_type(std::string_view command, std::string_view arg, ArgType expected,
                       const Json& got);
std::string arguments_not_object(std::string_view command);
}  // namespace dispatch_errors

}  // namespace quillo
