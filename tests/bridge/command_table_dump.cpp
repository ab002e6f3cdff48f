// Prints the application's command table as JSON: {"commands": for each
// command its name, family and arguments (name, type, required, nullable),
// sorted by name; "windows": for each window the families it may call}. The table is built by the functions the shell builds its own with,
// over real services and the fake desktop, so it needs no display; no
// handler runs.

#include <filesystem>
#include <iostream>

#include "core/app/commands.hpp"
#include "core/app/permissions.hpp"
#include "core/desktop/desktop.hpp"
#include "core/llm/service.hpp"
#include "core/store/store_service.hpp"
#include "core/updater/updater.hpp"
#include "desktop/desktop_rig.hpp"
#include "platform/fake/secret_store_fake.hpp"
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
    commands.push_back({{"name", def.name}, {"family", def.family}, {"args", std::move(args)}});
  }
  Json windows = Json::object();
  Permissions permissions = Permissions::application_defaults();
  for (const auto& window : permissions.windows()) {
    windows[window] = Json::array();
    for (const auto& f : permissions.families(window)) windows[window].push_back(f);
  }
  return Json{{"commands", std::move(commands)}, {"windows", std::move(windows)}};
}

}  // namespace
}  // namespace quillo

int main(int, char** argv) {
  using namespace quillo;
  auto scratch = std::filesystem::temp_directory_path() / "quillo-command-table-dump";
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
  std::cout << dump(table).dump(2) << '\n';
  return 0;
}
