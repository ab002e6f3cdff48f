/*
 * Looks up, authorises, validates and runs the commands a window calls, and turns each failure on
 * the way into an error reply. A call passes through the table, then the window's permissions,
 * then the argument checks, which produce an Invocation; only then does a task made of the
 * handler, the Invocation and the reply run on the thread its kind names. The dispatcher holds
 * references to the table, permissions, pool and main thread, so they must outlive it. The last
 * functions carry ready-made JSON text through a Json value without parsing it.
 */
#include "core/app/commands.hpp"

#include <memory>
#include <optional>

#include "core/app/command_results.hpp"
#include "core/app/permissions.hpp"
#include "core/ports/main_thread.hpp"
#include "core/runtime/worker_pool.hpp"

namespace quillo {

namespace {

std::string_view type_name(ArgType type) {
  switch (type) {
    case ArgType::String: return "a string";
    case ArgType::Boolean: return "a boolean";
    case ArgType::Integer: return "an integer";
    case ArgType::Number: return "a number";
    case ArgType::Object: return "an object";
    case ArgType::Array: return "an array";
    case ArgType::Any: return "any value";
    case ArgType::Channel: return "a message channel";
  }
  return "a value";
}

// The received type in error texts. Signed and unsigned numbers both read as "integer"; kinds with
// no JSON spelling, such as binary, read as "unknown".
std::string_view json_type_name(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "boolean";
    case Json::value_t::string: return "string";
    case Json::value_t::array: return "array";
    case Json::value_t::object: return "object";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "integer";
    case Json::value_t::number_float: return "number";
    default: return "unknown";
  }
}

// Accepts an object with the channel key and nothing else, holding an integer of zero or more.
// {"__channel__": 7} gives 7; an extra field, 7.5 or -1 gives nullopt, which the caller reports as
// a wrong type.
std::optional<std::int64_t> channel_id(const Json& value) {
  if (!value.is_object() || value.size() != 1) return std::nullopt;
  auto it = value.find(kChannelKey);
  if (it == value.end() || !it->is_number_integer()) return std::nullopt;
  // An unsigned number of 2^63 or more turns negative in this conversion, so the check below
  // refuses it too.
  auto id = it->get<std::int64_t>();
  if (id < 0) return std::nullopt;
  return id;
}

bool matches(ArgType type, const Json& value) {
  switch (type) {
    case ArgType::String: return value.is_string();
    case ArgType::Boolean: return value.is_boolean();
    // Goes by how the number is stored, not by its value: 3 passes, 3.0 is a float and fails,
    // though Number takes both.
    case ArgType::Integer: return value.is_number_integer();
    case ArgType::Number: return value.is_number();
    case ArgType::Object: return value.is_object();
    case ArgType::Array: return value.is_array();
    case ArgType::Any: return true;
    case ArgType::Channel: return channel_id(value).has_value();
  }
  return false;
}

}  // namespace

namespace dispatch_errors {
std::string unknown_command(std::string_view command) {
  return "Unknown command: " + std::string(command);
}
std::string not_permitted(std::string_view command, std::string_view window) {
  return "Command " + std::string(command) + " is not allowed in window \"" + std::string(window) +
         "\"";
}
std::string missing_argument(std::string_view command, std::string_view arg) {
  return "Command " + std::string(command) + " missing required argument " + std::string(arg);
}
// Passing 2.5 where an integer is due reads "expected an integer, got number".
std::string wrong_type(std::string_view command, std::string_view arg, ArgType expected,
                       const Json& got) {
  return "Command " + std::string(command) + ": invalid argument " + std::string(arg) +
         ": expected " + std::string(type_name(expected)) + ", got " +
         std::string(json_type_name(got));
}
std::string arguments_not_object(std::string_view command) {
  return "Command " + std::string(command) + ": arguments must be an object";
}
}  // namespace dispatch_errors

const Json* Invocation::arg(std::string_view name) const {
  auto it = args.find(name);
  if (it == args.end() || it->is_null()) return nullptr;
  return &*it;
}

// Also gives "" when the value is present but not a string, so a handler that must tell these
// cases apart has to use arg.
std::string Invocation::string_arg(std::string_view name) const {
  const Json* value = arg(name);
  return value && value->is_string() ? value->get<std::string>() : std::string();
}

// Keyed by argument name. An optional channel that the caller left out gives nullptr, so the
// handler must check before sending.
std::shared_ptr<Channel> Invocation::channel(std::string_view name) const {
  auto it = channels.find(std::string(name));
  return it == channels.end() ? nullptr : it->second;
}

bool CommandTable::add(CommandDef def) {
  // The key needs its own copy, because def, with its name, is moved into the entry by the same
  // call.
  std::string name = def.name;
  return commands_.try_emplace(std::move(name), std::move(def)).second;
}

const CommandDef* CommandTable::find(std::string_view name) const {
  auto it = commands_.find(name);
  return it == commands_.end() ? nullptr : &it->second;
}

std::vector<std::string> CommandTable::names() const {
  std::vector<std::string> out;
  out.reserve(commands_.size());
  for (const auto& [name, def] : commands_) out.push_back(name);
  return out;
}

Dispatcher::Dispatcher(const CommandTable& table, const Permissions& permissions,
                       WorkerPool& workers, ports::MainThread& main_thread)
    : table_(table), permissions_(permissions), workers_(workers), main_thread_(main_thread) {}

Result<Invocation> Dispatcher::prepare(Call call, const CommandDef& def) const {
  Invocation inv;
  inv.window = std::move(call.window);
  // A call without arguments becomes an empty object, so a required argument is still reported as
  // missing by name.
  if (call.args.is_null()) {
    inv.args = Json::object();
  } else if (!call.args.is_object()) {
    return make_error(dispatch_errors::arguments_not_object(def.name));
  } else {
    inv.args = std::move(call.args);
  }
  for (const ArgDef& a : def.args) {
    auto it = inv.args.find(a.name);
    // Null counts as absent only for a nullable argument. For a required string, null gives
    // "missing required argument" if it is nullable and "expected a string, got null" if it is
    // not.
    bool absent = it == inv.args.end() || (a.nullable && it->is_null());
    if (absent) {
      if (a.required) return make_error(dispatch_errors::missing_argument(def.name, a.name));
      continue;
    }
    if (!matches(a.type, *it)) {
      return make_error(dispatch_errors::wrong_type(def.name, a.name, a.type, *it));
    }
    if (a.type == ArgType::Channel) {
      auto id = channel_id(*it);
      if (!call.make_channel) return make_error("Command " + def.name + ": channels unavailable");
      // Runs on the delivering thread during validation, before the task is queued, so the handler
      // finds its channels already built.
      inv.channels[a.name] = call.make_channel(*id);
    }
  }
  return inv;
}

// The order of the checks decides which error a window sees: an unknown name is reported before a
// missing permission, and a missing permission before bad arguments. A window without the
// permission therefore learns nothing about the arguments.
void Dispatcher::dispatch(Call call, Reply reply) const {
  const CommandDef* def = table_.find(call.command);
  if (!def) {
    reply(make_error(dispatch_errors::unknown_command(call.command)));
    return;
  }
  if (!permissions_.allows(call.window, def->family)) {
    reply(make_error(dispatch_errors::not_permitted(call.command, call.window)));
    return;
  }
  // The errors above read the command and window from call, so it may be moved only now; later
  // errors take the name from def.
  auto prepared = prepare(std::move(call), *def);
  if (!prepared) {
    reply(prepared.error());
    return;
  }
  struct Task {
    CommandHandler handler;
    DeferredHandler deferred;
    Invocation inv;
    Reply reply;
    // May run only once, since it moves the reply and, for a plain handler, the invocation out. A
    // deferred handler gets a reference into this task, so it must copy whatever it needs after it
    // returns.
    void operator()() {
      if (deferred) {
        deferred(inv, std::move(reply));
      } else {
        reply(handler(std::move(inv)));
      }
    }
  };
  // Shared, so the reply can still be reached below when the main loop refuses the closure. The
  // handlers are copied from the table entry.
  auto task = std::make_shared<Task>(
      Task{def->handler, def->deferred, std::move(prepared).value(), std::move(reply)});
  switch (def->kind) {
    // Runs before dispatch returns, so a slow Sync handler holds up the delivering thread.
    case CommandKind::Sync: (*task)(); return;
    case CommandKind::Async: workers_.spawn([task] { (*task)(); }); return;
    case CommandKind::Main:
      // The loop refuses work only while shutting down; answer rather than
      // leave the window's promise pending forever.
      if (!main_thread_.post([task] { (*task)(); })) {
        task->reply(make_error("Command " + def->name + ": the application is shutting down"));
      }
      return;
  }
}

namespace {
// Marks a binary value as JSON text (no command answers with binary data).
constexpr std::uint8_t kJsonTextSubtype = 0x51;
}  // namespace

Json json_text_answer(std::string_view text) {
  return Json::binary(Json::binary_t::container_type(text.begin(), text.end()), kJsonTextSubtype);
}

// The view points into the answer's own bytes and is valid only while that answer lives unchanged.
// The subtype check keeps other binary values from being read as text.
std::optional<std::string_view> json_text_of(const Json& answer) {
  if (!answer.is_binary()) return std::nullopt;
  const auto& bytes = answer.get_binary();
  if (!bytes.has_subtype() || bytes.subtype() != kJsonTextSubtype) return std::nullopt;
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

Json answer_value(Json answer) {
  // The text is parsed while answer still owns its bytes, and the result is an independent value.
  // Malformed text makes parse throw.
  if (auto text = json_text_of(answer)) return Json::parse(*text);
  return answer;
}

}  // namespace quillo
