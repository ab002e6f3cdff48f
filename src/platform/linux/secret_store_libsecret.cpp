// The Secret Service (gnome-keyring, KWallet, KeePassXC...) through libsecret.
//
// Each call runs libsecret's asynchronous API on a private main context of
// the calling worker thread, so it can be cancelled when it overruns: the
// synchronous API would wait without bound on a hung daemon or an unlock
// prompt nobody answers.

#include <libsecret/secret.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

#include "core/common/app_info.hpp"
#include "core/common/timing.hpp"
#include "core/keyring/keyring_errors.hpp"
#include "core/ports/secret_store.hpp"

namespace quillo {
namespace {

const SecretSchema& password_schema() {
  static const std::string name = std::string(app_info::kBundleId) + ".Password";
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = name.c_str();
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return schema;
}

template <class Rep, class Period>
gint64 microseconds(std::chrono::duration<Rep, Period> d) {
  return static_cast<gint64>(std::chrono::duration_cast<std::chrono::microseconds>(d).count());
}

struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
using ServicePtr = std::unique_ptr<SecretService, ObjectUnref>;

struct GErrorPtr {
  GError* error = nullptr;
  ~GErrorPtr() {
    if (error) g_error_free(error);
  }
  GError** out() { return &error; }
  std::string message() const {
    if (!error) return "unknown error";
    GError* copy = g_error_copy(error);
    g_dbus_error_strip_remote_error(copy);  // "GDBus.Error:org.freedesktop..." prefixes
    std::string text = copy->message;
    g_error_free(copy);
    return text;
  }
};

// Errors that mean nobody on the bus can keep secrets, as opposed to the
// keyring refusing one operation.
bool is_unavailable(const GError* e) {
  if (!e) return false;
  if (e->domain == G_DBUS_ERROR) {
    switch (e->code) {
      case G_DBUS_ERROR_SERVICE_UNKNOWN:
      case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
      case G_DBUS_ERROR_NO_SERVER:
      case G_DBUS_ERROR_DISCONNECTED:
      case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
      case G_DBUS_ERROR_SPAWN_FAILED:
      case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
      case G_DBUS_ERROR_SPAWN_CHILD_EXITED: return true;
      default: return false;
    }
  }
  return e->domain == G_IO_ERROR &&
         (e->code == G_IO_ERROR_CLOSED || e->code == G_IO_ERROR_CONNECTION_REFUSED ||
          e->code == G_IO_ERROR_BROKEN_PIPE || e->code == G_IO_ERROR_CONNECTION_CLOSED);
}

// The asynchronous steps of one keyring operation, run one after the other
// on a context private to this call and bounded together by one deadline.
class BoundedCall {
 public:
  BoundedCall()
      : context_(g_main_context_new()),
        cancellable_(g_cancellable_new()),
        deadline_(g_get_monotonic_time() + microseconds(timing::kKeyringCallTimeout)) {
    g_main_context_push_thread_default(context_);
  }
  ~BoundedCall() {
    g_main_context_pop_thread_default(context_);
    g_object_unref(cancellable_);
    g_main_context_unref(context_);
  }
  BoundedCall(const BoundedCall&) = delete;
  BoundedCall& operator=(const BoundedCall&) = delete;

  GCancellable* cancellable() const { return cancellable_; }
  bool timed_out() const { return timed_out_; }

  // `start(callback, data)` begins the asynchronous call. Returns its result
  // (owned by the caller), or nullptr when the call did not even finish its
  // cancellation in time.
  template <class Start>
  GAsyncResult* run(Start&& start) {
    // Heap-held: if we give up, a late completion must not write to our stack.
    auto* pending = new Pending{};
    start(&BoundedCall::on_ready, pending);

    const gint64 left = std::max<gint64>(0, deadline_ - g_get_monotonic_time());
    GSource* overdue = g_timeout_source_new(static_cast<guint>(left / 1000));
    g_source_set_callback(overdue, &BoundedCall::on_overdue, this, nullptr);
    g_source_attach(overdue, context_);
    GSource* abandon = nullptr;
    while (!pending->result && !abandoned_) {
      g_main_context_iteration(context_, TRUE);
      if (timed_out_ && !abandon) {
        abandon = g_timeout_source_new(
            static_cast<guint>(microseconds(timing::kKeyringCancelGrace) / 1000));
        g_source_set_callback(abandon, &BoundedCall::on_abandon, this, nullptr);
        g_source_attach(abandon, context_);
      }
    }
    for (GSource* source : {overdue, abandon}) {
      if (!source) continue;
      g_source_destroy(source);
      g_source_unref(source);
    }
    if (!pending->result) return nullptr;  // `pending` is left to the late callback
    GAsyncResult* result = pending->result;
    delete pending;
    return result;
  }

 private:
  struct Pending {
    GAsyncResult* result = nullptr;
  };
  static void on_ready(GObject*, GAsyncResult* result, gpointer data) {
    static_cast<Pending*>(data)->result = G_ASYNC_RESULT(g_object_ref(result));
  }
  static gboolean on_overdue(gpointer data) {
    auto* self = static_cast<BoundedCall*>(data);
    self->timed_out_ = true;
    g_cancellable_cancel(self->cancellable_);
    return G_SOURCE_REMOVE;
  }
  static gboolean on_abandon(gpointer data) {
    static_cast<BoundedCall*>(data)->abandoned_ = true;
    return G_SOURCE_REMOVE;
  }

  GMainContext* context_;
  GCancellable* cancellable_;
  gint64 deadline_;  // monotonic microseconds
  bool timed_out_ = false;
  bool abandoned_ = false;
};

std::string no_answer_reason() {
  return "no answer within " +
         std::to_string(
             std::chrono::duration_cast<std::chrono::seconds>(timing::kKeyringCallTimeout)
                 .count()) +
         " seconds";
}

std::string no_answer() { return keyring_errors::failed(no_answer_reason()); }

std::string describe(const BoundedCall& call, const GErrorPtr& error) {
  if (call.timed_out()) return no_answer();
  if (is_unavailable(error.error)) return keyring_errors::unavailable(error.message());
  return keyring_errors::failed(error.message());
}

// D-Bus strings must be UTF-8 without NUL; libsecret aborts the call (or
// silently truncates at a NUL) otherwise.
bool is_text(std::string_view s) {
  return g_utf8_validate(s.data(), static_cast<gssize>(s.size()), nullptr);
}

class Attributes {
 public:
  Attributes(std::string_view service, std::string_view account)
      : service_(service),
        account_(account),
        table_(secret_attributes_build(&password_schema(), "service", service_.c_str(), "account",
                                       account_.c_str(), nullptr)) {}
  ~Attributes() {
    if (table_) g_hash_table_unref(table_);
  }
  Attributes(const Attributes&) = delete;
  Attributes& operator=(const Attributes&) = delete;
  GHashTable* get() const { return table_; }

 private:
  std::string service_;
  std::string account_;
  GHashTable* table_;
};

class LibsecretStore final : public ports::SecretStore {
 public:
  Result<std::optional<std::string>> get(std::string_view service,
                                         std::string_view account) override {
    if (auto valid = check_names(service, account); !valid) return valid.error();
    BoundedCall call;
    auto proxy = connect(call);
    if (!proxy) return proxy.error();
    Attributes attributes(service, account);
    GAsyncResult* done = call.run([&](GAsyncReadyCallback ready, gpointer data) {
      secret_service_lookup(proxy->get(), &password_schema(), attributes.get(), call.cancellable(),
                            ready, data);
    });
    if (!done) return make_error(no_answer());
    GErrorPtr error;
    SecretValue* value = secret_service_lookup_finish(proxy->get(), done, error.out());
    g_object_unref(done);
    if (error.error) return make_error(describe(call, error));
    if (!value) return std::optional<std::string>();
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    std::optional<std::string> password;
    if (is_text(std::string_view(bytes, length))) password.emplace(bytes, length);
    secret_value_unref(value);
    if (!password) return make_error(keyring_errors::failed("the stored password is not text"));
    return password;
  }

  Status set(std::string_view service, std::string_view account,
             std::string_view password) override {
    if (auto valid = check_names(service, account); !valid) return valid;
    if (!is_text(password)) {
      return make_error(keyring_errors::failed("the password must be UTF-8 text"));
    }
    BoundedCall call;
    auto proxy = connect(call);
    if (!proxy) return proxy.error();
    if (auto usable = check_default_collection(call, proxy->get()); !usable) return usable;
    Attributes attributes(service, account);
    const std::string label = std::string(app_info::kProductName) + ": " + std::string(service) +
                              " (" + std::string(account) + ")";
    SecretValue* value =
        secret_value_new(password.data(), static_cast<gssize>(password.size()), "text/plain");
    GAsyncResult* done = call.run([&](GAsyncReadyCallback ready, gpointer data) {
      secret_service_store(proxy->get(), &password_schema(), attributes.get(),
                           SECRET_COLLECTION_DEFAULT, label.c_str(), value, call.cancellable(),
                           ready, data);
    });
    secret_value_unref(value);
    // A locked collection asks the desktop to unlock it; nobody answering
    // that prompt is what the bound ran into.
    if (!done) return make_error(keyring_errors::no_usable_collection(no_answer_reason()));
    GErrorPtr error;
    gboolean stored = secret_service_store_finish(proxy->get(), done, error.out());
    g_object_unref(done);
    if (!stored) {
      if (call.timed_out()) {
        return make_error(keyring_errors::no_usable_collection(no_answer_reason()));
      }
      return make_error(describe(call, error));
    }
    return ok_status();
  }

  Status remove(std::string_view service, std::string_view account) override {
    if (auto valid = check_names(service, account); !valid) return valid;
    BoundedCall call;
    auto proxy = connect(call);
    if (!proxy) return proxy.error();
    Attributes attributes(service, account);
    GAsyncResult* done = call.run([&](GAsyncReadyCallback ready, gpointer data) {
      secret_service_clear(proxy->get(), &password_schema(), attributes.get(), call.cancellable(),
                           ready, data);
    });
    if (!done) return make_error(no_answer());
    GErrorPtr error;
    // FALSE without an error: there was nothing to delete, which is success.
    secret_service_clear_finish(proxy->get(), done, error.out());
    g_object_unref(done);
    if (error.error) return make_error(describe(call, error));
    return ok_status();
  }

 private:
  static Status check_names(std::string_view service, std::string_view account) {
    if (is_text(service) && is_text(account)) return ok_status();
    return make_error(keyring_errors::failed(
        "the service and account must be UTF-8 text without NUL characters"));
  }

  // A new item goes to the default collection. Without one (a keyring made
  // with an empty password has none) the service would ask the desktop to
  // create a keyring, a prompt that waits for the user; where nobody can
  // answer it (or nobody is shown it) the save would hang until the bound.
  // Said at once instead.
  static Status check_default_collection(BoundedCall& call, SecretService* service) {
    GAsyncResult* done = call.run([&](GAsyncReadyCallback ready, gpointer data) {
      secret_collection_for_alias(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE,
                                  call.cancellable(), ready, data);
    });
    if (!done) return make_error(no_answer());
    GErrorPtr error;
    SecretCollection* collection = secret_collection_for_alias_finish(done, error.out());
    g_object_unref(done);
    if (!collection) {
      if (call.timed_out() || is_unavailable(error.error)) return make_error(describe(call, error));
      // No alias, or one naming a collection that does not exist.
      return make_error(keyring_errors::no_usable_collection(error.error ? error.message() : ""));
    }
    g_object_unref(collection);
    return ok_status();
  }

  // The Secret Service proxy with a transfer session open; a failure here is
  // always "nobody to talk to".
  static Result<ServicePtr> connect(BoundedCall& call) {
    GAsyncResult* done = call.run([&](GAsyncReadyCallback ready, gpointer data) {
      secret_service_get(SECRET_SERVICE_OPEN_SESSION, call.cancellable(), ready, data);
    });
    if (!done) return make_error(no_answer());
    GErrorPtr error;
    SecretService* proxy = secret_service_get_finish(done, error.out());
    g_object_unref(done);
    if (!proxy) {
      if (call.timed_out()) return make_error(no_answer());
      return make_error(keyring_errors::unavailable(error.message()));
    }
    return ServicePtr(proxy);
  }
};

}  // namespace

std::unique_ptr<ports::SecretStore> ports::make_system_secret_store() {
  return std::make_unique<LibsecretStore>();
}

}  // namespace quillo
