/*
 * Joins a signature and a handler into one table entry stamped with this family's permission name.
 * The plain form fills the immediate handler slot; the deferred form leaves it null and fills the
 * other, which the dispatcher then prefers.
 */
#include "core/app/command_family.hpp"

#include <utility>

namespace quillo {

void CommandFamily::add(CommandSignature signature, CommandHandler handler) const {
  table_.add(CommandDef{std::move(signature.name), family_, signature.kind,
                        std::move(signature.args), std::move(signature.result),
                        std::move(handler)});
}

void CommandFamily::add_deferred(CommandSignature signature, DeferredHandler handler) const {
  table_.add(CommandDef{std::move(signature.name), family_, signature.kind,
                        std::move(signature.args), std::move(signature.result), nullptr,
                        std::move(handler)});
}

}  // namespace quillo
