#include "core/store/store_commands.hpp"

#include <cstdint>
#include <optional>
#include <string>

#include "core/app/command_family.hpp"
#include "core/app/command_results.hpp"
#include "core/app/permissions.hpp"

namespace quillo::store {
namespace {

const ArgDef kPath{"path", ArgType::String};
const ArgDef kKey{"key", ArgType::String};

// What store.get answers: the value, unless the caller already holds the
// key's current revision (`unchanged`; the value is then null).
Shape stored_entry() {
  return shape::record({{"exists", shape::boolean()},
                        {"value", shape::any()},
                        {"revision", shape::integer()},
                        {"unchanged", shape::boolean()}});
}

// What compare_and_set answers.
Shape write_outcome() {
  return shape::record({{"written", shape::boolean()}, {"revision", shape::integer()}});
}

const char* const kBadExpectation =
    "Command store.compare_and_set: invalid argument expected: expected {\"revision\": integer} "
    "or {\"exists\": boolean, \"value\": any}";

// `expected` is what store.get answered: its revision, or (from callers that
// keep no revision) its `exists` and `value`.
Result<StoreService::Expected> expectation(Json& expected) {
  if (auto revision = expected.find("revision"); revision != expected.end()) {
    if (!revision->is_number_unsigned()) return make_error(kBadExpectation);
    return StoreService::Expected{StoreService::ExpectedRevision{revision->get<std::uint64_t>()}};
  }
  auto exists = expected.find("exists");
  if (exists == expected.end() || !exists->is_boolean()) return make_error(kBadExpectation);
  std::optional<Json> was;
  if (exists->get<bool>()) {
    auto value = expected.find("value");
    was = value == expected.end() ? Json(nullptr) : std::move(*value);
  }
  return StoreService::Expected{std::move(was)};
}

const char* const kBadPieces =
    "Command store.compare_and_patch: invalid argument pieces: expected items of [from, count], "
    "{\"from\": index, \"merge\": object} or {\"value\": any}";

// A position or count: a JSON integer that is not negative.
std::optional<std::size_t> index_of(const Json& value) {
  if (value.is_number_unsigned()) return value.get<std::size_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0)
    return static_cast<std::size_t>(value.get<std::int64_t>());
  return std::nullopt;
}

Result<std::vector<StoreService::ListPiece>> list_pieces(Json& pieces) {
  std::vector<StoreService::ListPiece> out;
  out.reserve(pieces.size());
  for (Json& piece : pieces) {
    if (piece.is_array() && piece.size() == 2 && index_of(piece[0]) && index_of(piece[1])) {
      out.emplace_back(StoreService::KeptItems{*index_of(piece[0]), *index_of(piece[1])});
      continue;
    }
    if (!piece.is_object()) return make_error(kBadPieces);
    auto from = piece.find("from");
    auto merge = piece.find("merge");
    auto value = piece.find("value");
    if (from != piece.end() && merge != piece.end() && piece.size() == 2 && index_of(*from) &&
        merge->is_object()) {
      out.emplace_back(StoreService::MergedItem{*index_of(*from), std::move(*merge)});
    } else if (value != piece.end() && piece.size() == 1) {
      out.emplace_back(StoreService::NewItem{std::move(*value)});
    } else {
      return make_error(kBadPieces);
    }
  }
  return out;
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

  // `known`: the revision whose value the caller holds.
  commands.add({.name = "store.get",
                .args = {kPath, kKey, {"known", ArgType::Integer, false, true}},
                .result = stored_entry()},
               [s](const Invocation& inv) -> CommandResult {
                 std::optional<StoreService::Revision> known;
                 if (const Json* k = inv.arg("known"); k && k->is_number_unsigned())
                   known = k->get<StoreService::Revision>();
                 auto read = s->read_text(inv.string_arg("path"), inv.string_arg("key"), known);
                 if (!read) return read.error();
                 // Written as text around the value's own text, which the
                 // store keeps per revision: the value can be a whole list,
                 // and the main and prompt windows both read it.
                 // A stored null and an absent key both read as null; `exists` tells them apart.
                 const std::string_view value = read->text ? std::string_view(*read->text) : "null";
                 std::string reply;
                 reply.reserve(value.size() + 80);
                 reply.append(R"({"exists":)").append(read->exists ? "true" : "false");
                 reply.append(R"(,"value":)").append(value);
                 reply.append(R"(,"revision":)").append(std::to_string(read->revision));
                 reply.append(R"(,"unchanged":)").append(read->unchanged ? "true" : "false");
                 return json_text_answer(reply.append("}"));
               });

  // `value` may be JSON null: storing null is distinct from deleting the key.
  // The value is moved out of the call, not copied: it can be a whole list.
  commands.add({.name = "store.set", .args = {kPath, kKey, {"value", ArgType::Any}}},
               [s](Invocation&& inv) {
                 return to_command_result(s->set(inv.string_arg("path"), inv.string_arg("key"),
                                                 std::move(inv.args.at("value"))));
               });

  commands.add({.name = "store.compare_and_set",
                .args = {kPath, kKey, {"expected", ArgType::Object}, {"value", ArgType::Any}},
                .result = write_outcome()},
               [s](Invocation&& inv) -> CommandResult {
                 auto expected = expectation(inv.args.at("expected"));
                 if (!expected) return expected.error();
                 auto outcome =
                     s->compare_and_set(inv.string_arg("path"), inv.string_arg("key"), *expected,
                                        std::move(inv.args.at("value")));
                 if (!outcome) return outcome.error();
                 return Json{{"written", outcome->written}, {"revision", outcome->revision}};
               });

  // A long list changed in a few places, sent as its changes: see
  // StoreService::compare_and_patch. With `save`, the write is saved in the
  // same call (one round trip instead of two for every change of a list).
  commands.add({.name = "store.compare_and_patch",
                .args = {kPath,
                         kKey,
                         {"revision", ArgType::Integer},
                         {"pieces", ArgType::Array},
                         {"save", ArgType::Boolean, false, true}},
                .result = write_outcome()},
               [s](Invocation&& inv) -> CommandResult {
                 const auto revision = index_of(inv.args.at("revision"));
                 if (!revision) {
                   return make_error(
                       "Command store.compare_and_patch: invalid argument revision: expected a "
                       "revision from store.get");
                 }
                 auto pieces = list_pieces(inv.args.at("pieces"));
                 if (!pieces) return pieces.error();
                 const Json* save = inv.arg("save");
                 auto outcome = s->compare_and_patch(
                     inv.string_arg("path"), inv.string_arg("key"),
                     *revision, std::move(*pieces),
                     save && save->get<bool>());
                 if (!outcome) return outcome.error();
                 return Json{{"written", outcome->written}, {"revision", outcome->revision}};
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
