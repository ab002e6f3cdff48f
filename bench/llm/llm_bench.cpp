// Model client figures, each beside a reference measured in the same run:
//  1. reader throughput: a 50 MB stream of small delta events through the
//     event-stream reader, against a plain memchr line split of the same
//     bytes in the same pieces;
//  2. forwarding latency: from the loopback server's write of one event to
//     its "Token" reaching the channel, over 1,000 events, against a plain
//     socket reader that only waits for the same bytes on loopback.
// Subject and reference run in turn, round by round; each prints its
// median, p90 and max and the load average the figures were taken under.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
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
constexpr int kRounds = 7;

std::string make_stream() {
  const char* words[] = {" the", " café", " quick", " 日本", " fox",
                         ",",    " 🎉",    " jumps", "\\n",   " ok"};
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

// Sorts its argument.
std::string figures(std::vector<double>& v, const char* unit) {
  std::sort(v.begin(), v.end());
  char out[160];
  std::snprintf(out, sizeof out, "median %.1f %s, p90 %.1f, max %.1f (%zu samples)",
                v[v.size() / 2], unit, v[(v.size() - 1) * 9 / 10], v.back(), v.size());
  return out;
}

void print_load() {
  double load[3] = {0, 0, 0};
  if (getloadavg(load, 3) == 3)
    std::printf("load average %.2f %.2f %.2f\n", load[0], load[1], load[2]);
}

void reader_throughput() {
  const std::string stream = make_stream();
  const std::string_view all(stream);
  std::vector<double> reader_rates, split_rates;
  std::size_t deltas = 0, lines = 0;
  for (int round = 0; round < kRounds; ++round) {
    auto t0 = Clock::now();
    EventStream reader;
    std::size_t count = 0;
    for (std::size_t at = 0; at < all.size(); at += kPiece) {
      reader.feed(all.substr(at, kPiece), [&](std::string_view) { ++count; });
    }
    reader_rates.push_back(mb_per_s(all.size(), Clock::now() - t0));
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
    split_rates.push_back(mb_per_s(all.size(), Clock::now() - t0));
    lines = n;
  }
  std::printf("stream of %zu deltas in %.1f MB, %d rounds in turn\n", deltas,
              static_cast<double>(all.size()) / 1e6, kRounds);
  std::printf("  reader throughput:  %s\n", figures(reader_rates, "MB/s").c_str());
  double reader_median = reader_rates[reader_rates.size() / 2];
  std::printf("  memchr line split:  %s (%zu lines)\n", figures(split_rates, "MB/s").c_str(),
              lines);
  std::printf("  reader / split (medians): %.4f\n",
              reader_median / split_rates[split_rates.size() / 2]);
}

constexpr int kEvents = 1000;

// The server writes one event at a time and waits for `arrived(i)` before
// the next, so each sample is one event's own trip.
struct PacedEvents {
  std::vector<Clock::time_point> written = std::vector<Clock::time_point>(kEvents);
  std::function<void(int)> wait_arrived;

  void script(quillo::testing::Script& s) {
    s.head(200, {"Content-Type: text/event-stream"});
    for (int i = 0; i < kEvents; ++i) {
      s.chunk(testing::delta_event("w" + std::to_string(i))).call([this, i] {
        written[i] = Clock::now();
        wait_arrived(i);
      });
    }
    s.chunk("data: [DONE]\n").end_chunks();
  }
};

// Microseconds from each write to its "Token" in the channel.
std::vector<double> through_the_client() {
  PacedEvents events;
  auto channel = std::make_shared<testing::RecordingChannel>();
  events.wait_arrived = [&](int i) { channel->wait_for(static_cast<std::size_t>(i) + 1); };
  quillo::testing::ScriptedHttpServer server([&](const quillo::testing::ReceivedRequest&,
                                                 quillo::testing::Script& s) { events.script(s); });
  testing::CommandHarness harness(testing::config_for(server.base_url()));
  harness.start_stream(channel);
  if (!channel->wait_for_final(std::chrono::seconds(60)) || channel->tokens().size() != kEvents) {
    return {};
  }
  auto arrivals = channel->arrivals();
  std::vector<double> micros;
  for (int i = 0; i < kEvents; ++i) {
    micros.push_back(
        std::chrono::duration<double, std::micro>(arrivals[i] - events.written[i]).count());
  }
  return micros;
}

// The floor: a plain blocking socket reader that sends the request and
// counts the events' data lines as their bytes arrive.
std::vector<double> through_a_plain_socket() {
  PacedEvents events;
  std::vector<Clock::time_point> arrived(kEvents);
  std::mutex mutex;
  std::condition_variable cv;
  int count = 0;
  events.wait_arrived = [&](int i) {
    std::unique_lock lock(mutex);
    cv.wait_for(lock, std::chrono::seconds(10), [&] { return count > i; });
  };
  quillo::testing::ScriptedHttpServer server([&](const quillo::testing::ReceivedRequest&,
                                                 quillo::testing::Script& s) { events.script(s); });
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(server.port());
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return {};
  }
  std::string request =
      "POST /v1/responses HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 2\r\n\r\n{}";
  if (send(fd, request.data(), request.size(), 0) < 0) {
    close(fd);
    return {};
  }
  std::string pending;
  char buffer[16384];
  while (count < kEvents) {
    ssize_t got = recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    auto now = Clock::now();
    pending.append(buffer, static_cast<std::size_t>(got));
    std::size_t at = 0;
    while ((at = pending.find('\n')) != std::string::npos && count < kEvents) {
      bool event = pending.starts_with("data: {");
      pending.erase(0, at + 1);
      if (!event) continue;  // chunk framing
      std::lock_guard lock(mutex);
      arrived[count++] = now;
      cv.notify_all();
    }
  }
  // Until the server hangs up: by then it has stamped every write.
  while (count == kEvents && recv(fd, buffer, sizeof buffer, 0) > 0) {
  }
  close(fd);
  if (count < kEvents) return {};
  std::vector<double> micros;
  for (int i = 0; i < kEvents; ++i) {
    micros.push_back(
        std::chrono::duration<double, std::micro>(arrived[i] - events.written[i]).count());
  }
  return micros;
}

void forwarding_latency() {
  std::vector<double> client, plain;
  constexpr int kStreams = 3;  // in turn
  for (int round = 0; round < kStreams; ++round) {
    auto a = through_the_client();
    auto b = through_a_plain_socket();
    if (a.empty() || b.empty()) {
      std::printf("forwarding latency: a stream did not complete\n");
      return;
    }
    client.insert(client.end(), a.begin(), a.end());
    plain.insert(plain.end(), b.begin(), b.end());
  }
  // The write timestamp is taken just after send() returns, so a sample can
  // be slightly negative when the reader is faster than the server thread.
  std::printf("write of one event -> arrival, %d streams of %d events in turn\n", kStreams,
              kEvents);
  std::printf("  its Token in the channel: %s\n", figures(client, "us").c_str());
  std::printf("  plain socket reader:      %s\n", figures(plain, "us").c_str());
  std::printf("  client - plain (medians): %.1f us; goal: the client's median under 1000 us: %s\n",
              client[client.size() / 2] - plain[plain.size() / 2],
              client[client.size() / 2] < 1000 ? "met" : "missed");
}

}  // namespace

int main() {
  print_load();
  reader_throughput();
  forwarding_latency();
  print_load();
  return 0;
}
