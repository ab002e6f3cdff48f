// Prints the application's command table as JSON, for the pages' parity test
// (ui/tools/command-parity.test.ts):
//   "commands": for each command its name, family, arguments (name, type,
//               required, nullable) and the shape of its answer, sorted by name;
//   "events":   every event of the event table, its sender and payload shape;
//   "windows":  for each window the families it may call;
//   "errors":   error texts the windows can be shown, each with what it was
//               made of ({"of": kind, "with": [inputs], "text": ...}): the
//               dispatcher's, the keyring's, and the store's as a real store
//               service answers over real files in a scratch directory.
// The table is built by the functions the shell builds its own with, over
// real services and the fake desktop, so it needs no display; no handler runs.

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iostream>

#include "core/app/commands.hpp"
#include "core/app/events.hpp"
#include "core/app/permissions.hpp"
#include "core/common/json_input.hpp"
#include "core/keyring/keyring_errors.hpp"
#include "core/desktop/desktop.hpp"
#include "core/llm/service.hpp"
#include "core/store/store_commands.hpp"
#include "core/store/store_service.hpp"
#include "core/updater/updater.hpp"
#include "desktop/desktop_rig.hpp"
#include "platform/fake/secret_store_fake.hpp"
#include "shell/bridge/codec.hpp"
#include "shell/commands/command_table.hpp"

namespace quillo {
namespace {

// Handlers are never called here, so nothing of a running shell is needed.
class NoRunningShell final : public shell::ShellOperations {
 public:
  NoRunningShell(updater::Updater& updater, ports::MainThread& main_thread,
                 ports::Clipboard& clipboard)
      : updater_(updater), main_thread_(main_thread), clipboard_(clipboard) {}
  shell::WebWindow* window(std::string_view) const override { return nullptr; }
  void emit(std::string, Json, std::optional<std::string>) override {}
  void request_exit(int) override {}
  void request_restart(std::filesystem::path) override {}
  updater::Updater& updater() override { return updater_; }
  ports::MainThread& main_thread() override { return main_thread_; }
  ports::Clipboard& clipboard() override { return clipboard_; }

 private:
  updater::Updater& updater_;
  ports::MainThread& main_thread_;
  ports::Clipboard& clipboard_;
};

const char* type_name(ArgType type) {
  switch (type) {
    case ArgType::String: return "string";
    case ArgType::Boolean: return "boolean";
    case ArgType::Integer: return "integer";
    case ArgType::Number: return "number";
    case ArgType::Object: return "object";
    case ArgType::Array: return "array";
    case ArgType::Any: return "any";
    case ArgType::Channel: return "channel";
  }
  return "unknown";
}

Json dump(const CommandTable& table) {
  Json commands = Json::array();
  for (const auto& name : table.names()) {
    const CommandDef& def = *table.find(name);
    Json args = Json::array();
    for (const auto& a : def.args) {
      args.push_back({{"name", a.name},
                      {"type", type_name(a.type)},
                      {"required", a.required},
                      {"nullable", a.nullable}});
    }
    commands.push_back({{"name", def.name},
                        {"family", def.family},
                        {"args", std::move(args)},
                        {"result", def.result.text}});
  }
  Json events = Json::array();
  for (const EventDef* event : events::all()) {
    events.push_back({{"name", event->name},
                      {"sender", event->sender == EventSender::Native ? "native" : "page"},
                      {"payload", event->payload.text}});
  }
  Json windows = Json::object();
  Permissions permissions = Permissions::application_defaults();
  for (const auto& window : permissions.windows()) {
    windows[window] = Json::array();
    for (const auto& f : permissions.families(window)) windows[window].push_back(f);
  }
  return Json{{"commands", std::move(commands)},
              {"events", std::move(events)},
              {"windows", std::move(windows)}};
}

Json error_case(std::string_view of, Json with, std::string text) {
  return Json{{"of", of}, {"with", std::move(with)}, {"text", std::move(text)}};
}

void dispatch_error_cases(Json& out) {
  using namespace dispatch_errors;
  out.push_back(
      error_case("unknown_command", {"no.such_command"}, unknown_command("no.such_command")));
  out.push_back(error_case("not_permitted", {"updater.check", "prompt"},
                           not_permitted("updater.check", "prompt")));
  out.push_back(
      error_case("missing_argument", {"store.get", "key"}, missing_argument("store.get", "key")));
  out.push_back(
      error_case("arguments_not_object", {"store.get"}, arguments_not_object("store.get")));
  // Every expected type against a value of every JSON kind.
  const Json values[] = {nullptr, true, "text", 7, 1.5, Json::array(), Json::object()};
  for (ArgType type : {ArgType::String, ArgType::Boolean, ArgType::Integer, ArgType::Number,
                       ArgType::Object, ArgType::Array, ArgType::Any, ArgType::Channel}) {
    for (const Json& got : values) {
      out.push_back(error_case("wrong_type", {"cmd", "arg", type_name(type), got},
                               wrong_type("cmd", "arg", type, got)));
    }
  }
}

// As the bridge answers messages that never reach the dispatcher.
void bridge_error_cases(Json& out) {
  const std::string messages[] = {std::string(shell::kMaxBridgeMessageBytes + 1, ' '), "[]",
                                  R"({"cmd": "app.name", "args": []})"};
  for (const std::string& message : messages) {
    auto decoded = shell::decode_bridge_message(message);
    const bool too_large = message.size() > shell::kMaxBridgeMessageBytes;
    out.push_back(error_case(too_large ? "message_too_large" : "message_refused", Json::array(),
                             decoded ? "(no error)" : decoded.error_message()));
  }
}

void keyring_error_cases(Json& out) {
  const std::string reason =
      "The name org.freedesktop.secrets was not provided by any .service files";
  out.push_back(error_case("keyring_unavailable", {reason}, keyring_errors::unavailable(reason)));
  out.push_back(error_case("keyring_no_usable_collection", Json::array(),
                           keyring_errors::no_usable_collection()));
  out.push_back(error_case("keyring_no_usable_collection", {"no answer within 25 seconds"},
                           keyring_errors::no_usable_collection("no answer within 25 seconds")));
}

template <class T>
std::string error_of(const Result<T>& result) {
  return result ? "(no error)" : result.error_message();
}

// What a real store service answers, over real files.
void store_error_cases(Json& out, const std::filesystem::path& scratch) {
  std::error_code ignored;
  std::filesystem::create_directories(scratch, ignored);
  store::StoreService store(scratch);
  out.push_back(error_case("store_not_loaded", {"never-loaded.json"},
                           error_of(store.clear("never-loaded.json"))));
  CommandTable commands;
  store::register_store_commands(commands, store);
  const auto refused = commands.find("store.compare_and_set")
                           ->handler(Invocation{"main",
                                                {{"path", "never-loaded.json"},
                                                 {"key", "k"},
                                                 {"expected", {{"exists", "yes"}}},
                                                 {"value", 1}},
                                                {}});
  out.push_back(error_case("store_bad_expectation", Json::array(),
                           refused ? "(no error)" : refused.error_message()));
  const Json list = Json::array({1});
  if (store.load("patched.json", {{"list", list}})) {
    const auto revision = store.read("patched.json", "list")->revision;
    out.push_back(error_case(
        "store_patch_does_not_fit", {"patched.json"},
        error_of(store.compare_and_patch("patched.json", "list", revision,
                                         {store::StoreService::KeptItems{0, 2}}, false))));
  }
  for (const char* name : {"../escape.json", "notes.txt"}) {
    out.push_back(error_case("store_invalid_name", {name}, error_of(store.load(name))));
  }
  std::string too_deep(kMaxJsonDepth + 1, '[');
  too_deep.append(kMaxJsonDepth + 1, ']');
  // A file cut short is the one text that is not JSON: the pages' fake words
  // the parser's complaint about that one only.
  const std::string samples[] = {"",     " \n",  "[1, 2]", "\"text\"",       "42",
                                 "null", "true", too_deep, "{\"prompts\": ["};
  int n = 0;
  for (const std::string& text : samples) {
    const std::string name = "sample-" + std::to_string(n++) + ".json";
    std::ofstream(scratch / name, std::ios::binary) << text;
    out.push_back(error_case("store_load_failed", {name, text}, error_of(store.load(name))));
    // A file that failed to load refuses every later operation the same way.
    out.push_back(error_case("store_load_failed", {name, text}, error_of(store.clear(name))));
  }
  // A save whose directory has become a file: the reason is the system's,
  // the wording around it the store's.
  const auto gone = scratch / "replaced-by-a-file";
  std::filesystem::create_directories(gone, ignored);
  store::StoreService blocked(gone);
  (void)blocked.load("saved.json");
  std::filesystem::remove_all(gone, ignored);
  std::ofstream(gone) << "";
  const std::string failed = error_of(blocked.save("saved.json"));
  const std::string prefix = "Failed to save saved.json: ";
  out.push_back(error_case(
      "store_save_failed",
      {"saved.json", failed.starts_with(prefix) ? failed.substr(prefix.size()) : std::string()},
      failed));
}

}  // namespace
}  // namespace quillo

int main(int, char** argv) {
  using namespace quillo;
  std::string scratch_template =
      (std::filesystem::temp_directory_path() / "quillo-command-table-dump-XXXXXX").string();
  if (!mkdtemp(scratch_template.data())) {
    std::cerr << "Failed to make a scratch directory\n";
    return 1;
  }
  const std::filesystem::path scratch = scratch_template;
  store::StoreService store(scratch);
  llm::LlmService llm(llm::LlmConfig{});
  fake::FakeSecretStore secrets;
  auto autostart = ports::make_system_autostart();
  updater::Updater updater(
      updater::UpdaterSettings::from_build(std::filesystem::absolute(argv[0])));
  testing::DesktopRig rig;
  NoRunningShell shell(updater, rig.main_thread, rig.clipboard);

  CommandTable table;
  shell::register_application_commands(table, {shell, store, llm, secrets, *autostart, updater});
  register_desktop_commands(table, rig.desktop);
  Json out = dump(table);
  Json errors = Json::array();
  bridge_error_cases(errors);
  dispatch_error_cases(errors);
  keyring_error_cases(errors);
  store_error_cases(errors, scratch / "store");
  out["errors"] = std::move(errors);
  std::error_code ignored;
  std::filesystem::remove_all(scratch, ignored);
  std::cout << out.dump(2) << '\n';
  return 0;
}
