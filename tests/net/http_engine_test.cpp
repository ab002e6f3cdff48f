// The HTTP engine against the scripted server on loopback: what the
// updater relies on beyond the model client's POST (GET, announced length,
// size caps, redirects reported but not followed, per-request limits).

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>

#include "core/net/http_engine.hpp"
#include "core/net/http_status.hpp"
#include "support/scripted_http_server.hpp"

namespace quillo::net {
namespace {

using namespace std::chrono_literals;
using quillo::testing::ReceivedRequest;
using quillo::testing::Script;
using quillo::testing::ScriptedHttpServer;

// What one transfer delivered. An empty error means success, and an empty head means that on_head
// was never called. The body keeps whatever arrived before a failure.
struct Outcome {
  std::optional<ResponseHead> head;
  std::string body;
  std::optional<std::string> error;
};

// Gathers the callbacks of one transfer and hands them over in one piece when it ends. outcome_
// has no lock, so tests read it only through the future. Good for a single transfer, because the
// promise can be set only once.
class Collector final : public TransferHandler {
 public:
  void on_head(const ResponseHead& head) override { outcome_.head = head; }
  bool on_data(std::string_view piece) override {
    outcome_.body.append(piece);
    return true;
  }
  void on_end(const std::optional<std::string>& error) override {
    outcome_.error = error;
    // The promise takes a copy of the outcome, so the error has to be stored first. A second
    // on_end would throw std::future_error here.
    done_.set_value(outcome_);
  }
  // Call once per collector; a second get_future() on the same promise throws.
  std::future<Outcome> result() { return done_.get_future(); }

 private:
  Outcome outcome_;
  std::promise<Outcome> done_;
};

// Sets no method; the first test checks that such a request goes out as GET.
HttpRequest get(std::string url, std::chrono::milliseconds inactivity = 10s) {
  HttpRequest request;
  request.url = std::move(url);
  request.inactivity_limit = inactivity;
  return request;
}

// Runs one request to its end and returns what was collected. The collector is shared with the
// engine.
Outcome fetch(HttpEngine& engine, HttpRequest request) {
  ::setenv("no_proxy", "127.0.0.1,localhost", 1);
  auto collector = std::make_shared<Collector>();
  auto future = collector->result();
  engine.start(std::move(request), collector);
  EXPECT_EQ(future.wait_for(10s), std::future_status::ready);
  return future.get();
}

TEST(HttpEngine, GetWithHeadersReportsTheAnnouncedLength) {
  ScriptedHttpServer server(
      [](const ReceivedRequest&, Script& s) { s.reply(200, "hello", {"X-Test: 1"}); });
  HttpEngine engine;
  auto request = get(server.base_url() + "/api/update?target=linux");
  request.headers = {"X-Channel: beta"};
  auto out = fetch(engine, request);
  // The streamed message is evaluated only when the assertion fails, so the empty optional is not
  // dereferenced on success.
  ASSERT_FALSE(out.error) << *out.error;
  ASSERT_TRUE(out.head);
  EXPECT_EQ(out.head->status, 200);
  EXPECT_EQ(out.head->content_length, 5u);
  EXPECT_EQ(out.body, "hello");
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/api/update?target=linux");
  EXPECT_EQ(requests[0].header("X-Channel"), "beta");
  EXPECT_TRUE(requests[0].body.empty());
}

// Runs each case with a cap of 10 bytes. Exactly 10 bytes pass. An announced 11 fail before any
// body is delivered. Two chunks of 6 make 12, so the first is delivered and the second is dropped
// whole.
TEST(HttpEngine, BodyCapAndRedirects) {
  struct Case {
    const char* name;
    std::function<void(Script&)> respond;
    std::string expected_body;
    std::optional<std::string> expected_error;
    // Checked only in cases that expect no error.
    long expected_status = 200;
    // Empty means that the redirect is not checked.
    std::string expected_redirect = "";
  };
  const std::string ten(10, 'x');
  const std::vector<Case> cases = {
      {"at the cap", [&](Script& s) { s.reply(200, ten); }, ten, std::nullopt},
      {"announced over the cap", [&](Script& s) { s.reply(200, ten + "y"); }, "",
       "the response is larger than 10 bytes"},
      {"chunked over the cap",
       [&](Script& s) { s.head(200).chunk("xxxxxx").pause(20ms).chunk("yyyyyy").end_chunks(); },
       "xxxxxx", "the response is larger than 10 bytes"},
      {"redirect reported, not followed",
       [](Script& s) { s.reply(302, "", {"Location: /elsewhere/file.tar.gz"}); }, "", std::nullopt,
       302, "/elsewhere/file.tar.gz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new server for each case, so the request count below covers this case alone.
    ScriptedHttpServer server([&](const ReceivedRequest&, Script& s) { c.respond(s); });
    HttpEngine engine;
    auto request = get(server.base_url() + "/file");
    request.max_body_bytes = 10;
    auto out = fetch(engine, request);
    EXPECT_EQ(out.body, c.expected_body);
    EXPECT_EQ(out.error, c.expected_error);
    if (c.expected_error) continue;
    ASSERT_TRUE(out.head);
    EXPECT_EQ(out.head->status, c.expected_status);
    if (!c.expected_redirect.empty()) {
      // The script sends a relative Location, but the engine must report it as an absolute URL on
      // the same server.
      EXPECT_EQ(out.head->redirect_url, server.base_url() + c.expected_redirect);
      // Following the redirect would have made a second request.
      EXPECT_EQ(server.requests().size(), 1u);
    }
  }
}

TEST(HttpEngine, EachRequestHasItsOwnInactivityLimitAndCanBeAborted) {
  // Stays closed until the end of the test, so every response stalls after its first byte.
  auto never = std::make_shared<quillo::testing::Gate>();
  auto closed = std::make_shared<quillo::testing::Gate>();
  auto answering = std::make_shared<quillo::testing::Gate>();
  ScriptedHttpServer server([&](const ReceivedRequest& r, Script& s) {
    s.head(200).chunk("a");
    // Opens the gate only after the head and first chunk, then waits to see the client hang up.
    if (r.target == "/abort") s.call([answering] { answering->open(); }).await_close(closed);
    s.wait(never);
  });
  HttpEngine engine;
  ::setenv("no_proxy", "127.0.0.1,localhost", 1);
  auto slow = std::make_shared<Collector>();
  auto slow_result = slow->result();
  // Started first and left running, with a limit far longer than the test needs.
  engine.start(get(server.base_url() + "/slow", 60s), slow);
  auto quick = fetch(engine, get(server.base_url() + "/quick", 200ms));
  EXPECT_EQ(quick.error, "no data received for 200 ms");
  // Polls without waiting. Had the 200 ms limit of the quick request applied here too, this
  // transfer would have ended as well.
  EXPECT_EQ(slow_result.wait_for(0s), std::future_status::timeout) << "the other limit applied";

  auto aborted = std::make_shared<Collector>();
  auto aborted_result = aborted->result();
  engine.start(get(server.base_url() + "/abort"), aborted);
  ASSERT_TRUE(answering->wait());  // the server is in the middle of its answer
  engine.abort(aborted);
  ASSERT_EQ(aborted_result.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(aborted_result.get().error, std::string(kAborted));
  EXPECT_TRUE(closed->wait()) << "the server never saw the connection closed";
  // Releases the scripts that are still held on this gate.
  never->open();
}

// A byte now and then keeps any inactivity limit happy; only a minimum rate
// ends such a transfer, and a body that arrives at the rate is left alone.
TEST(HttpEngine, AMinimumRateEndsADrippingBodyButNotASteadyOne) {
  ScriptedHttpServer server([](const ReceivedRequest& r, Script& s) {
    s.head(200);
    if (r.target == "/drip") {
      // 60 bytes over about 1.5 seconds, roughly 40 bytes per second and far below the 1024
      // required. No gap comes near the inactivity limit.
      for (int i = 0; i < 60; ++i) s.pause(25ms).chunk("x");
    } else {
      // The 300 ms pause is longer than the 200 ms given with the minimum rate, yet 8000 bytes in
      // that time are well above 1024 per second, so this body must survive.
      s.chunk(std::string(4000, 'x')).pause(300ms).chunk(std::string(4000, 'y'));
    }
    s.end_chunks();
  });
  HttpEngine engine;
  // The first pair spells out its type so that the second can be written with bare braces.
  for (const auto& [path, expected_error] :
       {std::pair<std::string, std::optional<std::string>>{
            "/drip", "the server sends less than 1 KiB per second"},
        {"/steady", std::nullopt}}) {
    SCOPED_TRACE(path);
    // With 10 seconds of allowed silence, only the rate can end the drip.
    auto request = get(server.base_url() + path, 10s);
    request.minimum_rate = HttpRequest::MinimumRate{1024, 200ms};
    auto out = fetch(engine, request);
    EXPECT_EQ(out.error, expected_error);
    // The size is checked for the steady body only; how much of the drip arrives before the cut
    // depends on timing.
    if (!expected_error) {
      EXPECT_EQ(out.body.size(), 8000u);
    }
  }
}

TEST(StatusText, CodeThenStandardReasonPhrase) {
  EXPECT_EQ(status_text(401), "401 Unauthorized");
  EXPECT_EQ(status_text(429), "429 Too Many Requests");
  EXPECT_EQ(status_text(503), "503 Service Unavailable");
  // 599 has no standard phrase, so the code stands alone without a trailing space.
  EXPECT_EQ(status_text(599), "599");
}

}  // namespace
}  // namespace quillo::net
