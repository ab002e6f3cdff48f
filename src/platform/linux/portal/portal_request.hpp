#pragma once
// The desktop portal's call pattern, shared by the portal clients: a method
// that answers at once with a Request object and later, maybe after a dialog
// the user answers, with that object's Response signal; and the Session
// objects some interfaces hand out. Everything here is asynchronous on the
// main thread's GLib context, except the probes, which are bounded.

#include <gio/gio.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "core/common/result.hpp"

namespace quillo::linux_desktop::portal {

inline constexpr const char* kBusName = "org.freedesktop.portal.Desktop";
inline constexpr const char* kObjectPath = "/org/freedesktop/portal/desktop";

struct VariantUnref {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
// An owned reference to a GVariant.
using Variant = std::unique_ptr<GVariant, VariantUnref>;

// A token for handle_token and session_handle_token, unique in this process
// (letters, digits and "_" only, as object path elements must be).
std::string new_token();

// The response's results (an a{sv}), or why there are none: the user
// refused, the desktop failed, or no answer came in time.
struct Refusal {
  bool by_user = false;  // the user said no (as opposed to a failure)
  std::string message;
};
using RequestOutcome = std::variant<Variant, Refusal>;
using RequestDone = std::function<void(RequestOutcome)>;

// Calls `method` of `interface` on the portal object. `parameters` is given
// the call's options (an a{sv} builder that already holds the request's
// "handle_token"), adds what else the method takes, and returns the call's
// parameters (floating or not) with the options in their place. `done` runs
// once, on the main thread, after the Response signal, a failed call, or
// `response_timeout` (the request is then closed). The subscription is made
// before the call, so a quick answer is not missed.
using RequestParameters = std::function<GVariant*(GVariantBuilder* options)>;
void call_request(GDBusConnection* bus, const char* interface, const char* method,
                  const RequestParameters& parameters, std::chrono::milliseconds response_timeout,
                  RequestDone done);

// `interface`'s CreateSession, with a session token of its own and what
// `more` adds to the options (may be null). `done` gets the session's handle,
// or why there is none (a response that names no session is a failure).
using SessionOutcome = std::variant<std::string, Refusal>;
void create_session(GDBusConnection* bus, const char* interface,
                    const std::function<void(GVariantBuilder* options)>& more,
                    std::chrono::milliseconds response_timeout,
                    std::function<void(SessionOutcome)> done);

// A plain method call on the portal object, bounded by timing::kPortalCallTimeout;
// `done` gets the error text, or nothing on success. May be null.
void call_method(GDBusConnection* bus, const char* interface, const char* method,
                 GVariant* parameters, std::function<void(Status)> done);

// The `version` property of `interface` on the portal, asked synchronously
// and bounded by timing::kPortalProbeTimeout: the interface exists (a backend
// serves it) and the portal answers.
Result<unsigned> interface_version(GDBusConnection* bus, const char* interface);

// Tells a portal that has the host registry which application this process
// is (newer portals take the id from it for programs outside a sandbox).
// Must precede the other portal calls of the connection. Fails only when no
// portal answers; a portal without the registry, or one that refuses the id,
// is still a portal (Ok, false). Bounded like the probe.
Result<bool> register_host_app(GDBusConnection* bus, std::string_view app_id);

// A portal session (org.freedesktop.portal.Session): closed when this object
// goes, or earlier with close(). `on_closed` runs when the desktop closes it.
class Session {
 public:
  Session(GDBusConnection* bus, std::string handle, std::function<void()> on_closed);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  const std::string& handle() const { return handle_; }
  void close();

 private:
  GDBusConnection* bus_;
  std::string handle_;
  guint closed_subscription_ = 0;
  std::shared_ptr<std::function<void()>> on_closed_;
};


}  // namespace quillo::linux_desktop::portal
