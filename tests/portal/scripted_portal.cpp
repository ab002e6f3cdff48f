/*
 * Gives the portal tests one shared session-bus connection, waits that turn the default main
 * context, and a line to the backend. control() calls the backend by its own bus name and blocks
 * for the reply, while settle() goes through the frontend. Signals that follow from a control()
 * call reach the clients only when run_until() turns the context.
 */
#include "portal/scripted_portal.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/linux/portal/portal_request.hpp"

namespace quillo::portal_test {

namespace {
using namespace std::chrono_literals;
constexpr const char* kBackend = "org.freedesktop.impl.portal.desktop.quillotest";
constexpr const char* kControlPath = "/app/quillo/PortalBackend";
constexpr const char* kControl = "app.quillo.PortalBackend";
constexpr auto kWaitLimit = 20s;  // every wait of these tests ends by this

}  // namespace

GDBusConnection* session_bus() {
  static GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  return bus;
}

bool run_until(const std::function<bool()>& done) {
  auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // Drains everything pending without blocking, so a wait can still end at its limit when
    // nothing arrives.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    if (!done()) g_usleep(5000);
  }
  return true;
}

// A call to the backend through the frontend and back, on the same
// connection, comes after every message already on its way.
void settle() {
  bool answered = false;
  g_dbus_connection_call(
      session_bus(), linux_desktop::portal::kBusName, linux_desktop::portal::kObjectPath, "org.freedesktop.DBus.Properties",
      "Get", g_variant_new("(ss)", "org.freedesktop.portal.GlobalShortcuts", "version"), nullptr,
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        // An error counts as an answer too, since only the round trip matters. The call's 5 s
        // timeout lies inside the 20 s limit, so the flag on the stack still exists when this
        // runs.
        GVariant* r = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
        if (r) g_variant_unref(r);
        *static_cast<bool*>(data) = true;
      },
      &answered);
  ASSERT_TRUE(run_until([&] { return answered; }));
}

Json control(const char* method, GVariant* parameters) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(session_bus(), kBackend, kControlPath, kControl,
                                                method, parameters, nullptr, G_DBUS_CALL_FLAGS_NONE,
                                                5000, nullptr, &error);
  if (!reply) {
    std::string message = error ? error->message : "no reply";
    g_clear_error(&error);
    ADD_FAILURE() << "backend control " << method << ": " << message;
    return Json();
  }
  Json out;
  if (g_variant_is_of_type(reply, G_VARIANT_TYPE("(s)"))) {
    // The text is borrowed from the reply, so it is parsed before the unref below.
    const gchar* text = nullptr;
    g_variant_get(reply, "(&s)", &text);
    out = Json::parse(text);
  }
  g_variant_unref(reply);
  return out;
}

Json calls() { return control("Calls"); }

}  // namespace quillo::portal_test
