#pragma once
// A real HTTP server on loopback for tests and benchmarks (the model API, the
// update endpoint). Each test scripts, per connection, the exact bytes to
// write (status line, headers, body, chunk framing), where the writes are
// split, and what happens between them: pauses, or waits on gates the test
// opens.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace quillo::testing {

struct ReceivedRequest {
  std::string method;
  std::string target;
  std::vector<std::string> header_lines;  // exactly as received, without CRLF
  std::string body;

  // The value of the first header with this name (case-insensitive), after
  // the colon and the blanks that follow it; trailing bytes are kept as sent.
  std::string header(std::string_view name) const;
  bool has_header(std::string_view name) const;
};

// A one-shot signal with bounded waits.
class Gate {
 public:
  void open();
  bool wait(std::chrono::milliseconds limit = std::chrono::seconds(10));

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = false;
};

enum class Framing { Chunked, UntilClose };

// The steps of one response. Each send is one write on a socket with
// Nagle's algorithm off, so it leaves at once.
class Script {
 public:
  Script& send(std::string bytes);
  Script& pause(std::chrono::milliseconds duration);
  Script& call(std::function<void()> fn);  // runs on the connection's thread
  Script& wait(const std::shared_ptr<Gate>& gate);
  // Reads until the client closes the connection (bounded), then opens
  // `closed`; whatever the client sends meanwhile is discarded.
  Script& await_close(const std::shared_ptr<Gate>& closed);

  // Status line and headers ("Connection: close" is always added).
  Script& head(int status, std::vector<std::string> headers = {},
               Framing framing = Framing::Chunked);
  Script& chunk(std::string_view data);  // one chunk of a chunked body
  Script& end_chunks();                  // the last chunk
  // A complete response with a Content-Length body.
  Script& reply(int status, std::string_view body, std::vector<std::string> headers = {});

 private:
  friend class ScriptedHttpServer;
  struct Step {
    std::string bytes;
    std::chrono::milliseconds pause{0};
    std::function<void()> fn;
    std::shared_ptr<Gate> await_close;
  };
  std::vector<Step> steps_;
};

class ScriptedHttpServer {
 public:
  using Responder = std::function<void(const ReceivedRequest&, Script&)>;

  explicit ScriptedHttpServer(Responder responder);
  ~ScriptedHttpServer();  // opens every gate, closes every connection, joins
  ScriptedHttpServer(const ScriptedHttpServer&) = delete;
  ScriptedHttpServer& operator=(const ScriptedHttpServer&) = delete;

  std::string base_url() const;  // "http://127.0.0.1:<port>"
  std::uint16_t port() const { return port_; }

  // A gate the server opens on shutdown, so no script outlives the test.
  std::shared_ptr<Gate> gate();

  std::vector<ReceivedRequest> requests() const;
  // Connections whose script has run to its end.
  std::size_t finished_connections() const { return finished_.load(); }

 private:
  void accept_loop();
  void serve(int fd);

  Responder responder_;
  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<std::size_t> finished_{0};
  mutable std::mutex mutex_;
  std::vector<ReceivedRequest> requests_;
  std::vector<int> connections_;
  std::vector<std::thread> threads_;
  std::vector<std::shared_ptr<Gate>> gates_;
  std::thread acceptor_;
};

// A loopback port with nothing listening on it.
std::uint16_t unused_port();

}  // namespace quillo::testing
