#pragma once
// The model client's commands in the command table.

#include "core/app/commands.hpp"
#include "core/llm/service.hpp"

namespace quillo::llm {

// Adds "stream_llm", "generate_llm" and "cancel_llm". `service` must outlive
// the table's use.
void register_llm_commands(CommandTable& table, LlmService& service);

}  // namespace quillo::llm
