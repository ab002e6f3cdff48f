// The server address stored in the settings: which addresses may receive the
// API key, and that the service reads the address for every request.

#include <gtest/gtest.h>

#include <mutex>

#include "core/llm/base_url.hpp"
#include "core/llm/service.hpp"
#include "support/scripted_http_server.hpp"
#include "llm/test_support.hpp"

namespace quillo::llm {
namespace {

using quillo::testing::ReceivedRequest;
using quillo::testing::Script;
using quillo::testing::ScriptedHttpServer;
using testing::CommandHarness;
using testing::config_for;

TEST(UserBaseUrl, AllowsEncryptedAddressesAndPlainOnesOnThisComputerOnly) {
  struct Row {
    const char* url;
    const char* accepted;  // the address used, or nullptr when refused
  };
  const Row rows[] = {
      {"https://api.openai.com", "https://api.openai.com"},
      {"HTTPS://Gateway.example.com/openai//", "HTTPS://Gateway.example.com/openai"},
      {"http://127.0.0.1:8080/", "http://127.0.0.1:8080"},
      {"http://127.255.0.1", "http://127.255.0.1"},
      {"http://LOCALHOST:11434", "http://LOCALHOST:11434"},
      {"http://[::1]:9000", "http://[::1]:9000"},
      {"http://192.168.1.10:8080", nullptr},
      {"http://127.0.0.1.example.com", nullptr},
      {"http://127.0.0.256", nullptr},
      {"http://localhost.example.com", nullptr},
      {"http://user@127.0.0.1", nullptr},
      {"https://evil.example@api.openai.com", nullptr},
      {"https://api.openai.com/?x=1", nullptr},
      {"https:///v1", nullptr},
      {"ftp://127.0.0.1", nullptr},
      {"https://api.openai.com\r\nX: 1", nullptr},
      {"", nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.url);
    auto result = checked_user_base_url(row.url);
    if (row.accepted) {
      ASSERT_TRUE(result.ok()) << result.error_message();
      EXPECT_EQ(*result, row.accepted);
    } else {
      ASSERT_FALSE(result.ok());
      // The message has to say which setting is at fault, whatever the reason for refusing it.
      EXPECT_TRUE(result.error_message().starts_with("the API base URL")) << result.error_message();
    }
  }
}

// The smallest answer these tests need: one text output and the token counts.
constexpr const char* kAnswer =
    R"({"output":[{"type":"message","content":[{"type":"output_text","text":"OK"}]}],)"
    R"("usage":{"input_tokens":1,"output_tokens":1,"total_tokens":2}})";

// A settings value the test changes between requests, as the window would.
struct StoredAddress {
  // Guards value, so a change by the test and a read through source() cannot overlap if they come
  // from different threads.
  std::mutex mutex;
  // Three states: an error when the settings could not be read, an empty optional when no address
  // is stored, or the address itself.
  Result<std::optional<std::string>> value = std::optional<std::string>{};
  // The returned function keeps a pointer to this object, which must therefore outlive the
  // harness. The tests declare it first, so it is destroyed last.
  BaseUrlSource source() {
    return [this] {
      std::lock_guard lock(mutex);
      return value;
    };
  }
  void set(Result<std::optional<std::string>> next) {
    std::lock_guard lock(mutex);
    value = std::move(next);
  }
};

ScriptedHttpServer answering_server() {
  return ScriptedHttpServer([](const ReceivedRequest&, Script& s) {
    s.reply(200, kAnswer, {"Content-Type: application/json"});
  });
}

TEST(StoredBaseUrl, IsReadForEveryRequestAndARefusedOneSendsNothing) {
  auto first = answering_server();
  auto second = answering_server();
  StoredAddress stored;
  // The default address must not be used while the stored one is set.
  LlmConfig config = config_for("https://default.invalid");
  config.stored_base_url = stored.source();
  CommandHarness harness(std::move(config));

  // The trailing slash is there on purpose: a stored address that has one must still work.
  stored.set(std::optional<std::string>{first.base_url() + "/"});
  ASSERT_TRUE(harness.generate("a").ok());
  stored.set(std::optional<std::string>{second.base_url()});
  ASSERT_TRUE(harness.generate("b").ok());
  // One request on each server proves that the address was read again for the second call and not
  // kept from the first.
  EXPECT_EQ(first.requests().size(), 1u);
  EXPECT_EQ(second.requests().size(), 1u);
  EXPECT_EQ(second.requests()[0].target, "/v1/responses");

  // Plain http to another machine: refused before anything is sent. The test
  // server's port on a non-loopback spelling would be reached if it were not.
  stored.set(std::optional<std::string>{"http://0.0.0.0:" + std::to_string(second.port())});
  auto refused = harness.generate("c");
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error_message().find("is refused"), std::string::npos)
      << refused.error_message();
  // The error must not carry the API key.
  EXPECT_EQ(refused.error_message().find("sk-"), std::string::npos);

  stored.set(make_error("Failed to load settings.json: not valid JSON"));
  // A failed read ends the request with an error; it does not fall back to the default address.
  auto unreadable = harness.generate("d");
  ASSERT_FALSE(unreadable.ok());
  EXPECT_NE(unreadable.error_message().find("could not read the API base URL"), std::string::npos);
  // Still one: neither the refused address nor the unreadable setting led to a request.
  EXPECT_EQ(second.requests().size(), 1u);
}

TEST(StoredBaseUrl, TheEnvironmentAddressWins) {
  auto server = answering_server();
  StoredAddress stored;
  // This address would be refused if it were consulted, so the success below shows that the stored
  // value is left out altogether.
  stored.set(std::optional<std::string>{"http://192.168.1.10:8080"});
  LlmConfig config = config_for(server.base_url());
  config.base_url_from_environment = true;
  config.stored_base_url = stored.source();
  CommandHarness harness(std::move(config));
  ASSERT_TRUE(harness.generate("a").ok());
  EXPECT_EQ(server.requests().size(), 1u);
}

}  // namespace
}  // namespace quillo::llm
