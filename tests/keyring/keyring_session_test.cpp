/*
 * Exercises the system secret store against a real Secret Service on the session bus, both through
 * the registered keyring commands and directly. The fixture first checks that a default collection
 * exists, because each test writes real items. Service names are made unique per run, and the
 * tests that store items remove them again at the end. One test bypasses the store and looks an
 * item up with libsecret itself, to pin the stored format.
 */
#include <libsecret/secret.h>

#include <gtest/gtest.h>

#include "core/keyring/keyring_commands.hpp"
#include "core/ports/secret_store.hpp"

namespace quillo {
namespace {

// Unique per run, so a keyring shared with earlier runs cannot make a test pass.
std::string unique_service(const char* base) {
  // Process id plus a microsecond clock, so two calls with the same base in different runs do not
  // meet on one name.
  return std::string(base) + "-" + std::to_string(::getpid()) + "-" +
         std::to_string(g_get_monotonic_time());
}

CommandResult run(const CommandTable& table, const std::string& name, Json args) {
  const CommandDef* def = table.find(name);
  // An unknown command becomes an ordinary error result, so a missing registration shows up as a
  // failed check and not as a null dereference.
  if (!def) return make_error("not registered: " + name);
  return def->handler(Invocation{"main", std::move(args), {}});
}

class Keyring : public ::testing::Test {
 protected:
  // No bus at all skips the test. A bus whose keyring cannot be reached, or has no default
  // collection, fails it.
  void SetUp() override {
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
      GTEST_SKIP() << "needs a session bus with a keyring: run under scripts/with-desktop.sh";
    }
    // Without a default collection every store would wait on a prompt to
    // create one, which no one answers here; say so at once instead.
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    // Asked only when the service was obtained, so the shared error pointer is never set twice.
    SecretCollection* login =
        service ? secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT,
                                                   SECRET_COLLECTION_NONE, nullptr, &error)
                : nullptr;
    if (service) g_object_unref(service);
    if (error) {
      // Copied first, because freeing the error frees its message too.
      std::string message = error->message;
      g_error_free(error);
      FAIL() << "the session's keyring cannot be reached: " << message;
    }
    // A null collection without an error means that the default alias points at nothing.
    if (!login)
      FAIL() << "the session's keyring has no default collection (an unlocked login keyring)";
    g_object_unref(login);
  }
  std::unique_ptr<ports::SecretStore> secrets_ = ports::make_system_secret_store();
};

TEST_F(Keyring, PasswordRoundTripThroughTheCommands) {
  CommandTable table;
  keyring::register_keyring_commands(table, *secrets_);
  const std::string service = unique_service("openai");
  const Json who = {{"service", service}, {"account", "quillo"}};
  auto with_password = [&](const std::string& password) {
    Json args = who;
    args["password"] = password;
    return args;
  };

  // Nothing stored is a success holding null, not an error.
  EXPECT_EQ(*run(table, "keyring.get_password", who), nullptr);
  // Stored exactly as given: blanks kept, any Unicode text.
  const std::string key = "  sk-test \xC3\xA9\xE2\x82\xAC key  ";
  auto stored = run(table, "keyring.set_password", with_password(key));
  ASSERT_TRUE(stored) << stored.error_message();
  EXPECT_EQ(*run(table, "keyring.get_password", who), Json(key));

  // A second save for the same service and account replaces the first.
  ASSERT_TRUE(run(table, "keyring.set_password", with_password("replaced")));
  EXPECT_EQ(*run(table, "keyring.get_password", who), Json("replaced"));

  EXPECT_EQ(*run(table, "keyring.delete_password", who), nullptr);
  EXPECT_EQ(*run(table, "keyring.get_password", who), nullptr);
  // Deleting what is not there is not an error.
  EXPECT_EQ(*run(table, "keyring.delete_password", who), nullptr);
}

// The three items overlap in one half of their key each, so a lookup or removal that used only the
// service or only the account would hit the wrong one.
TEST_F(Keyring, ItemsAreKeptApartByServiceAndAccount) {
  const std::string a = unique_service("svc-a");
  const std::string b = unique_service("svc-b");
  ASSERT_TRUE(secrets_->set(a, "user", "pa"));
  ASSERT_TRUE(secrets_->set(a, "other", "po"));
  ASSERT_TRUE(secrets_->set(b, "user", "pb"));
  EXPECT_EQ(*secrets_->get(a, "user"), "pa");
  EXPECT_EQ(*secrets_->get(a, "other"), "po");
  EXPECT_EQ(*secrets_->get(b, "user"), "pb");

  ASSERT_TRUE(secrets_->remove(a, "user"));
  EXPECT_FALSE(secrets_->get(a, "user")->has_value());
  EXPECT_EQ(*secrets_->get(a, "other"), "po");
  EXPECT_EQ(*secrets_->get(b, "user"), "pb");
  ASSERT_TRUE(secrets_->remove(a, "other"));
  ASSERT_TRUE(secrets_->remove(b, "user"));
}

// Other tools (and a future version of this program) find the item by the
// schema name and its two attributes; they are part of the stored format.
TEST_F(Keyring, ItemIsFoundByTheApplicationSchema) {
  const std::string service = unique_service("openai");
  ASSERT_TRUE(secrets_->set(service, "quillo", "schema-check"));

  // Zeroed first: the attribute list ends at the first entry with a null name, here the third.
  SecretSchema schema{};
  schema.name = "app.quillo.desktop.Password";
  schema.flags = SECRET_SCHEMA_NONE;
  schema.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
  schema.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
  GError* error = nullptr;
  // The attributes follow as name and value pairs, ended by the null pointer.
  gchar* found = secret_password_lookup_sync(&schema, nullptr, &error, "service", service.c_str(),
                                             "account", "quillo", nullptr);
  // The message is evaluated only when the check fails, that is, when error is not null.
  ASSERT_EQ(error, nullptr) << error->message;
  ASSERT_NE(found, nullptr);
  EXPECT_STREQ(found, "schema-check");
  secret_password_free(found);
  ASSERT_TRUE(secrets_->remove(service, "quillo"));
}

TEST_F(Keyring, TextThatTheBusCannotCarryIsRefused) {
  const std::string service = unique_service("svc");
  // The explicit length keeps the zero byte; a plain literal would end at it.
  EXPECT_FALSE(secrets_->set(service, "user", std::string("a\0b", 3)));
  EXPECT_FALSE(secrets_->set(service, "user", "\xFF"));
  // Refused text gives an error on reading too, not an empty answer.
  EXPECT_FALSE(secrets_->get(std::string("s\0", 2), "user"));
  // The refused saves left nothing behind.
  EXPECT_FALSE(secrets_->get(service, "user")->has_value());
}

}  // namespace
}  // namespace quillo
