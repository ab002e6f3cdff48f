#pragma once
// The tests' side of the scripted portal (portal_backend.py behind the real
// frontend, run by with-portal.sh): the session bus, waits on the main
// context, and the backend's control interface.

#include <gio/gio.h>

#include <functional>

#include "core/common/json.hpp"

namespace quillo::portal_test {

GDBusConnection* session_bus();
// Runs the main context until `done` holds; false when the limit passed.
bool run_until(const std::function<bool()>& done);
// Lets every message already on its way be handled.
void settle();
// A call to the backend's control interface; its JSON answer, if any.
Json control(const char* method, GVariant* parameters = nullptr);
// What the backend was asked.
Json calls();

}  // namespace quillo::portal_test
