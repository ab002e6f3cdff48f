// Model client figures, each beside a reference measured in the same run:
//  1. reader throughput: a 50 MB stream of small delta events through the
//     event-stream reader, against a plain memchr line split of the same
//     bytes in the same pieces;
//  2. forwarding latency: from the loopback server's write of one event to
//     its "Token" reaching the channel, over 1,000 events.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/llm/event_stream.hpp"
#include "support/scripted_http_server.hpp"
#include "llm/test_support.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace quillo::llm;

constexpr std::size_t kStreamBytes = 50u * 1000 * 1000;
constexpr std::size_t kPiece = 16 * 1024;  // libcurl's usual write size
constexpr int kRounds = 3;

std::string make_stream() {
  const char* words[] = {" the", " café", " quick", " 日本", " fox", ",", " 🎉", " jumps", "\\n", " ok"};
  std::string out;
  out.reserve(kStreamBytes + 1024);
  for (std::size_t i = 0; out.size() < kStreamBytes; ++i) {
    out += "event: response.output_text.delta\n";
    out += R"(data: {"type":"response.output_text.delta","sequence_number":)" + std::to_string(i) +
           R"(,"item_id":"msg_68a1f0c2d4e8","output_index":0,"content_index":0,"delta":")" +
           words[i % 10] + R"(","logprobs":[],"obfuscation":"k3JqZ"})" + "\n\n";
  }
  return out;
}

double mb_per_s(std::size_t bytes, Clock::duration elapsed) {
  return static_cast<double>(bytes) / 1e6 / std::chrono::duration<double>(elapsed).count();
}

void reader_throughput() {
  const std::string stream = make_stream();
  const std::string_view all(stream);
  double best_reader = 0, best_split = 0;
  std::size_t deltas = 0, lines = 0;
  for (int round = 0; round < kRounds; ++round) {
    auto t0 = Clock::now();
    EventStream reader;
    std::size_t count = 0;
    for (std::size_t at = 0; at < all.size(); at += kPiece) {
      reader.feed(all.substr(at, kPiece), [&](std::string_view) { ++count; });
    }
    best_reader = std::max(best_reader, mb_per_s(all.size(), Clock::now() - t0));
    deltas = count;

    t0 = Clock::now();
    std::string tail;
    std::size_t n = 0;
    for (std::size_t at = 0; at < all.size(); at += kPiece) {
      std::string_view piece = all.substr(at, kPiece);
      tail.append(piece);
      std::size_t start = 0;
      while (const void* nl = std::memchr(tail.data() + start, '\n', tail.size() - start)) {
        start = static_cast<std::size_t>(static_cast<const char*>(nl) - tail.data()) + 1;
        ++n;
      }
      tail.erase(0, start);
    }
    best_split = std::max(best_split, mb_per_s(all.size(), Clock::now() - t0));
    lines = n;
  }
  std::printf("reader throughput: %.1f MB/s (%zu deltas in %.1f MB)\n", best_reader, deltas,
              static_cast<double>(all.size()) / 1e6);
  std::printf("memchr line split: %.1f MB/s (%zu lines)\n", best_split, lines);
  std::printf("ratio reader/split: %.4f\n", best_reader / best_split);
}

void forwarding_latency() {
  constexpr int kEvents = 1000;
  std::vector<Clock::time_point> written(kEvents);
  auto channel = std::make_shared<testing::RecordingChannel>();
  quillo::testing::ScriptedHttpServer server([&](const quillo::testing::ReceivedRequest&, quillo::testing::Script& s) {
    s.head(200, {"Content-Type: text/event-stream"});
    for (int i = 0; i < kEvents; ++i) {
      // One event at a time: the next is written only after this one has
      // arrived, so each sample is one event's own trip.
      s.chunk(testing::delta_event("w" + std::to_string(i))).call([&, i] {
        written[i] = Clock::now();
        channel->wait_for(static_cast<std::size_t>(i) + 1);
      });
    }
    s.chunk("data: [DONE]\n").end_chunks();
  });
  testing::CommandHarness harness(testing::config_for(server.base_url()));
  std::string id = harness.start_stream(channel);
  if (!channel->wait_for_final(std::chrono::seconds(60)) || channel->tokens().size() != kEvents) {
    std::printf("forwarding latency: stream did not complete\n");
    return;
  }
  auto arrivals = channel->arrivals();
  std::vector<double> micros;
  for (int i = 0; i < kEvents; ++i) {
    micros.push_back(std::chrono::duration<double, std::micro>(arrivals[i] - written[i]).count());
  }
  std::sort(micros.begin(), micros.end());
  // The write timestamp is taken just after send() returns, so a sample can
  // be slightly negative when the client is faster than the server thread.
  std::printf("forwarding latency over %d events: median %.1f us, p99 %.1f us, max %.1f us\n",
              kEvents, micros[kEvents / 2], micros[kEvents * 99 / 100], micros.back());
  std::printf("goal: median under 1000 us: %s\n", micros[kEvents / 2] < 1000 ? "met" : "missed");
}

}  // namespace

int main() {
  reader_throughput();
  forwarding_latency();
  return 0;
}
