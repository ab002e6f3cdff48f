/*
 * Turns the portal's call-now, answer-later exchanges into single callbacks. call_request
 * subscribes to the Response signal and arms a timer before it sends the call; the signal, a
 * failed call and the timer all lead to Pending::finish, where the first to arrive decides the
 * outcome. create_session builds on call_request and yields a handle, which a Session then watches
 * for Closed and closes in turn. These paths need a running main loop, while interface_version and
 * register_host_app block the calling thread for a bounded time.
 */
#include "platform/linux/portal/portal_request.hpp"

#include <atomic>

#include "core/common/log.hpp"
#include "core/common/timing.hpp"

namespace quillo::linux_desktop::portal {

namespace {

constexpr const char* kRequestInterface = "org.freedesktop.portal.Request";
constexpr const char* kSessionInterface = "org.freedesktop.portal.Session";

int timeout_ms(std::chrono::milliseconds timeout) { return static_cast<int>(timeout.count()); }

// The request object's path as the portal makes it from our unique name and
// the token: known before the call, so the Response cannot arrive unheard.
std::string request_path(GDBusConnection* bus, const std::string& token) {
  // A unique name of ":1.42" with the token "t1" gives ".../request/1_42/t1": the colon goes and
  // the dot becomes "_", since an object path element may hold neither.
  std::string sender = g_dbus_connection_get_unique_name(bus);
  if (!sender.empty() && sender[0] == ':') sender.erase(0, 1);
  for (char& c : sender)
    if (c == '.') c = '_';
  return std::string(kObjectPath) + "/request/" + sender + "/" + token;
}

// One request in flight. The signal subscription, the timer and the outstanding call each own a
// heap-held PendingRef to it, so it lives until the last of them lets go, in whatever order they
// end.
struct Pending {
  // Borrowed: no reference is taken, so the connection has to outlive the request.
  GDBusConnection* bus = nullptr;
  std::string path;
  guint subscription = 0;
  guint timeout = 0;
  RequestDone done;
  bool finished = false;

  void finish(RequestOutcome outcome) {
    // Signal, call reply and timer can still arrive after one another, for instance a late error
    // reply after the timeout; whatever comes second is dropped here.
    if (finished) return;
    finished = true;
    // Unsubscribing and removing the timer release their PendingRefs. Callers therefore hold a
    // copy of their own while this runs, or the object could go in the middle of it.
    if (subscription) g_dbus_connection_signal_unsubscribe(bus, subscription);
    subscription = 0;
    if (timeout) g_source_remove(timeout);
    timeout = 0;
    // Moved out before the call, so what the handler captured is released when it returns and not
    // when the last PendingRef goes.
    RequestDone handler = std::move(done);
    if (handler) handler(std::move(outcome));
  }
};
using PendingRef = std::shared_ptr<Pending>;

void delete_ref(gpointer data) { delete static_cast<PendingRef*>(data); }

void on_response(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                 GVariant* parameters, gpointer data) {
  PendingRef pending = *static_cast<PendingRef*>(data);
  // g_variant_get needs a value that matches its format string, so the type is checked first; a
  // mismatch ends the request as a failure.
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) {
    pending->finish(Refusal{false, "The desktop portal gave a malformed answer"});
    return;
  }
  guint32 code = 2;
  GVariant* results = nullptr;
  // "@a{sv}" hands out a new reference to the dictionary, which `owned` releases unless it is
  // moved into the outcome.
  g_variant_get(parameters, "(u@a{sv})", &code, &results);
  Variant owned(results);
  // Code 1 alone counts as the user's refusal; 2 and any other non-zero code are failures with
  // by_user false.
  if (code == 0) {
    pending->finish(std::move(owned));
  } else if (code == 1) {
    pending->finish(Refusal{true, "The request was refused"});
  } else {
    pending->finish(Refusal{false, "The desktop could not do it"});
  }
}

void subscribe(const PendingRef& pending) {
  pending->subscription = g_dbus_connection_signal_subscribe(
      pending->bus, kBusName, kRequestInterface, "Response", pending->path.c_str(), nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, on_response, new PendingRef(pending), delete_ref);
}

// Sent without a callback, so a failure, such as a request that is already gone, passes unnoticed.
void close_request(GDBusConnection* bus, const std::string& path) {
  g_dbus_connection_call(bus, kBusName, path.c_str(), kRequestInterface, "Close", nullptr, nullptr,
                         G_DBUS_CALL_FLAGS_NONE, timeout_ms(timing::kPortalCallTimeout), nullptr,
                         nullptr, nullptr);
}

void on_call_reply(GObject* source, GAsyncResult* result, gpointer data) {
  // A GAsyncReadyCallback has no destroy function, so the reference made for the call is freed
  // here, on each way out.
  std::unique_ptr<PendingRef> ref(static_cast<PendingRef*>(data));
  PendingRef pending = *ref;
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (!reply) {
    std::string message = error ? error->message : "no reply";
    g_clear_error(&error);
    pending->finish(Refusal{false, "The desktop portal refused the call: " + message});
    return;
  }
  const gchar* handle = nullptr;
  // "&o" borrows the string from the reply, which is why the reply is released after the path has
  // been copied.
  g_variant_get(reply, "(&o)", &handle);
  // Portals older than the handle_token option make a path of their own.
  if (!pending->finished && handle && pending->path != handle) {
    // The old subscription listens on the predicted path, where this portal will send nothing. The
    // new path must be stored before subscribe() reads it, and on_timeout closes the request under
    // it as well.
    if (pending->subscription)
      g_dbus_connection_signal_unsubscribe(pending->bus, pending->subscription);
    pending->path = handle;
    subscribe(pending);
  }
  g_variant_unref(reply);
}

gboolean on_timeout(gpointer data) {
  PendingRef pending = *static_cast<PendingRef*>(data);
  // Returning G_SOURCE_REMOVE already drops this source; zeroing the id keeps finish() from
  // removing it too.
  pending->timeout = 0;
  close_request(pending->bus, pending->path);
  pending->finish(Refusal{false, "The desktop did not answer in time"});
  return G_SOURCE_REMOVE;
}

// Carries the callback through the C interface's single data pointer; on_method_reply takes
// ownership and frees it.
struct MethodCall {
  std::function<void(Status)> done;
};

void on_method_reply(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<MethodCall> call(static_cast<MethodCall*>(data));
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  Status status = ok_status();
  if (reply) {
    g_variant_unref(reply);
  } else {
    status = make_error(error ? error->message : "no reply");
    g_clear_error(&error);
  }
  if (call->done) call->done(std::move(status));
}

// Whether a call's error says the portal lacks the interface or method
// (rather than failing to answer).
bool is_unknown(const GError* error) {
  return g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_INTERFACE) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS);
}

// Whether a call's error says nobody serves the portal, or it did not answer.
bool is_unreachable(const GError* error) {
  // A null error counts as unreachable, whereas is_unknown is false for it. G_IO_ERROR_TIMED_OUT
  // is how GDBus reports that the call's own time limit ran out.
  return !error || g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) ||
         g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CLOSED) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMED_OUT) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_DISCONNECTED) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SPAWN_FAILED) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SPAWN_CHILD_EXITED);
}

}  // namespace

std::string new_token() {
  static std::atomic<unsigned> next{0};
  // The counter keeps tokens distinct even if the random number repeats, and the "_" keeps the two
  // parts apart: 1 with 11 and 11 with 1 would otherwise both end in "111".
  return "quillo" + std::to_string(g_random_int()) + "_" + std::to_string(++next);
}

void call_request(GDBusConnection* bus, const char* interface, const char* method,
                  const RequestParameters& parameters, std::chrono::milliseconds response_timeout,
                  RequestDone done) {
  auto pending = std::make_shared<Pending>();
  pending->bus = bus;
  pending->done = std::move(done);
  std::string token = new_token();
  pending->path = request_path(bus, token);
  subscribe(pending);
  // Bounds the wait for the Response, dialog included; kPortalCallTimeout below limits just the
  // immediate reply that names the request object.
  pending->timeout = g_timeout_add_full(G_PRIORITY_DEFAULT, timeout_ms(response_timeout),
                                        on_timeout, new PendingRef(pending), delete_ref);
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
  // Must be the token that request_path() was given, or the portal would answer on another path.
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  // `parameters` runs here, before call_request returns, so it may capture locals by reference.
  // The "(o)" reply type makes GDBus fail a call answered in any other shape, so on_call_reply can
  // unpack without a check.
  g_dbus_connection_call(bus, kBusName, kObjectPath, interface, method, parameters(&options),
                         G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE,
                         timeout_ms(timing::kPortalCallTimeout), nullptr, on_call_reply,
                         new PendingRef(pending));
}

void call_method(GDBusConnection* bus, const char* interface, const char* method,
                 GVariant* parameters, std::function<void(Status)> done) {
  g_dbus_connection_call(bus, kBusName, kObjectPath, interface, method, parameters, nullptr,
                         G_DBUS_CALL_FLAGS_NONE, timeout_ms(timing::kPortalCallTimeout), nullptr,
                         on_method_reply, new MethodCall{std::move(done)});
}

Result<unsigned> interface_version(GDBusConnection* bus, const char* interface) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, kBusName, kObjectPath, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", interface, "version"), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE,
      timeout_ms(timing::kPortalProbeTimeout), nullptr, &error);
  if (!reply) {
    std::string message = error ? error->message : "no reply";
    g_clear_error(&error);
    return make_error("The desktop portal offers no " + std::string(interface) + ": " + message);
  }
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  // Zero stands for a version that is not a uint32, and is turned into an error below, so a
  // successful result is at least 1.
  unsigned version = 0;
  if (value && g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32))
    version = g_variant_get_uint32(value);
  if (value) g_variant_unref(value);
  g_variant_unref(reply);
  if (version == 0)
    return make_error("The desktop portal gave no version of " + std::string(interface));
  return version;
}

Result<bool> register_host_app(GDBusConnection* bus, std::string_view app_id) {
  GError* error = nullptr;
  // The id is copied into a std::string because a string_view need not end in NUL; g_variant_new
  // copies it again before that temporary goes.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, kBusName, kObjectPath, "org.freedesktop.host.portal.Registry", "Register",
      g_variant_new("(s@a{sv})", std::string(app_id).c_str(),
                    g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)),
      nullptr, G_DBUS_CALL_FLAGS_NONE, timeout_ms(timing::kPortalProbeTimeout), nullptr, &error);
  if (reply) {
    g_variant_unref(reply);
    return true;
  }
  // Both tests and the message read the error, so they come before it is cleared.
  bool unreachable = is_unreachable(error);
  bool unknown = is_unknown(error);
  std::string message = error ? error->message : "no reply";
  g_clear_error(&error);
  if (unreachable) return make_error("The desktop portal does not answer: " + message);
  // A registry that refuses the id still leaves the portal usable, as
  // before registries existed.
  if (!unknown) log::error("The desktop portal did not register the application: " + message);
  return false;
}

namespace {
void on_session_closed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                       GVariant*, gpointer data) {
  auto handler = *static_cast<std::shared_ptr<std::function<void()>>*>(data);
  // close() empties the function, so a session we close ourselves is not reported as ended by the
  // desktop.
  if (handler && *handler) (*handler)();
}
void delete_handler(gpointer data) {
  delete static_cast<std::shared_ptr<std::function<void()>>*>(data);
}
}  // namespace

Session::Session(GDBusConnection* bus, std::string handle, std::function<void()> on_closed)
    : bus_(bus),
      handle_(std::move(handle)),
      on_closed_(std::make_shared<std::function<void()>>(std::move(on_closed))) {
  // Held so that close(), called from the destructor, still has a connection to send on.
  g_object_ref(bus_);
  closed_subscription_ = g_dbus_connection_signal_subscribe(
      bus_, kBusName, kSessionInterface, "Closed", handle_.c_str(), nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, on_session_closed,
      new std::shared_ptr<std::function<void()>>(on_closed_), delete_handler);
}

Session::~Session() {
  close();
  g_object_unref(bus_);
}

void Session::close() {
  // The subscription id doubles as the "still open" mark: a second close(), or the destructor
  // after an explicit one, sends nothing.
  if (!closed_subscription_) return;
  g_dbus_connection_signal_unsubscribe(bus_, closed_subscription_);
  closed_subscription_ = 0;
  *on_closed_ = nullptr;
  g_dbus_connection_call(bus_, kBusName, handle_.c_str(), kSessionInterface, "Close", nullptr,
                         nullptr, G_DBUS_CALL_FLAGS_NONE, timeout_ms(timing::kPortalCallTimeout),
                         nullptr, nullptr, nullptr);
}

namespace {
// The session handle a CreateSession response carries (a string in its
// results, an object path in some backends' answers), or empty.
std::string session_handle_of(GVariant* results) {
  const gchar* handle = nullptr;
  // g_variant_lookup returns false on a type mismatch, so both types can be tried in turn. The
  // pointer borrows from `results`; returning a std::string copies it.
  if (results && (g_variant_lookup(results, "session_handle", "&s", &handle) ||
                  g_variant_lookup(results, "session_handle", "&o", &handle)))
    return handle;
  return {};
}
}  // namespace

void create_session(GDBusConnection* bus, const char* interface,
                    const std::function<void(GVariantBuilder* options)>& more,
                    std::chrono::milliseconds response_timeout,
                    std::function<void(SessionOutcome)> done) {
  // Separate from the handle_token that call_request makes: one names the session, the other the
  // request.
  const std::string session_token = new_token();
  call_request(
      bus, interface, "CreateSession",
      [&](GVariantBuilder* options) {
        g_variant_builder_add(options, "{sv}", "session_handle_token",
                              g_variant_new_string(session_token.c_str()));
        if (more) more(options);
        // Ends the builder, so every option has to be added before this.
        return g_variant_new("(a{sv})", options);
      },
      response_timeout, [done = std::move(done)](RequestOutcome outcome) {
        // Passed on unchanged, so by_user still tells a refusal from a failure.
        if (auto* refusal = std::get_if<Refusal>(&outcome)) {
          done(std::move(*refusal));
          return;
        }
        std::string handle = session_handle_of(std::get<Variant>(outcome).get());
        if (handle.empty()) {
          done(Refusal{false, "the portal named none"});
        } else {
          done(std::move(handle));
        }
      });
}

}  // namespace quillo::linux_desktop::portal
