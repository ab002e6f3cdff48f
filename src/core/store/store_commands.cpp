#include "core/store/store_commands.hpp"

#include "core/app/command_family.hpp"
#include "core/app/command_results.hpp"
#include "core/app/permissions.hpp"

namespace quillo::store {
namespace {

const ArgDef kPath{"path", ArgType::String};
const ArgDef kKey{"key", ArgType::String};

// What store.get answers, and compare_and_set expects back.
Shape stored_entry() {
  return shape::record({{"exists", shape::boolean()}, {"value", shape::any()}});
}

}  // namespace

void register_store_commands(CommandTable& table, StoreService& service) {
  StoreService* s = &service;
  const CommandFamily commands(table, family::kStore);

  commands.add({.name = "store.load", .args = {kPath, {"defaults", ArgType::Object, false, true}}},
               [s](const Invocation& inv) {
                 const Json* defaults = inv.arg("defaults");
                 return to_command_result(
                     s->load(inv.string_arg("path"), defaults ? *defaults : Json::object()));
               });

  commands.add({.name = "store.get", .args = {kPath, kKey}, .result = stored_entry()},
               [s](const Invocation& inv) -> CommandResult {
                 auto value = s->get(inv.string_arg("path"), inv.string_arg("key"));
                 if (!value) return value.error();
                 // A stored null and an absent key both read as null; `exists` tells them apart.
                 // Filled by moves: the value can be a whole list, and a brace-built
                 // object would copy it once more.
                 Json reply = Json::object();
                 reply["exists"] = value->has_value();
                 reply["value"] = value->has_value() ? std::move(**value) : Json(nullptr);
                 return reply;
               });

  // `value` may be JSON null: storing null is distinct from deleting the key.
  commands.add({.name = "store.set", .args = {kPath, kKey, {"value", ArgType::Any}}},
               [s](const Invocation& inv) {
                 return to_command_result(
                     s->set(inv.string_arg("path"), inv.string_arg("key"), inv.args.at("value")));
               });

  // `expected` is what store.get answered: {"exists": bool, "value": json}.
  commands.add({.name = "store.compare_and_set",
                .args = {kPath, kKey, {"expected", ArgType::Object}, {"value", ArgType::Any}},
                .result = shape::boolean()},
               [s](const Invocation& inv) -> CommandResult {
                 const Json& expected = inv.args.at("expected");
                 auto exists = expected.find("exists");
                 if (exists == expected.end() || !exists->is_boolean()) {
                   return make_error(
                       "Command store.compare_and_set: invalid argument expected: expected "
                       "{\"exists\": boolean, \"value\": any}");
                 }
                 std::optional<Json> was;
                 if (exists->get<bool>()) was = expected.value("value", Json(nullptr));
                 return to_command_result(s->compare_and_set(
                     inv.string_arg("path"), inv.string_arg("key"), was, inv.args.at("value")));
               });

  commands.add({.name = "store.delete", .args = {kPath, kKey}, .result = shape::boolean()},
               [s](const Invocation& inv) {
                 return to_command_result(s->remove(inv.string_arg("path"), inv.string_arg("key")));
               });

  commands.add({.name = "store.clear", .args = {kPath}}, [s](const Invocation& inv) {
    return to_command_result(s->clear(inv.string_arg("path")));
  });

  commands.add(
      {.name = "store.keys", .args = {kPath}, .result = shape::array_of(shape::string())},
      [s](const Invocation& inv) { return to_command_result(s->keys(inv.string_arg("path"))); });

  commands.add(
      {.name = "store.entries", .args = {kPath}, .result = shape::object()},
      [s](const Invocation& inv) { return to_command_result(s->entries(inv.string_arg("path"))); });

  commands.add({.name = "store.save", .args = {kPath}}, [s](const Invocation& inv) {
    return to_command_result(s->save(inv.string_arg("path")));
  });
}
}  // namespace quillo::store
