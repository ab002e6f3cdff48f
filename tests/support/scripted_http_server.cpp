/*
 * Runs an HTTP server on the loopback interface that answers from scripts, so a test controls the
 * bytes and timing of each response. One thread accepts connections and hands each to a thread of
 * its own, which reads a single request, records it, lets the responder fill a Script and then
 * plays the steps in order. Gates let a test hold a script back or learn that the client hung up.
 * While the threads run, mutex_ guards the lists they share. The destructor relies on a strict
 * order: stop accepting, release whatever is blocked, join, and only then close descriptors.
 */
#include "support/scripted_http_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <stdexcept>

#include "core/common/text.hpp"
#include "core/net/http_status.hpp"

namespace quillo::testing {

namespace {

// send may take only part of the bytes, so the loop goes on with the rest. MSG_NOSIGNAL turns a
// vanished peer into an error return; without it, SIGPIPE could end the test process.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Reads one request (head and Content-Length body). False when the peer
// went away first.
bool read_request(int fd, ReceivedRequest& out) {
  std::string data;
  char buf[16384];
  std::size_t head_end;
  // The whole buffer is searched again after each read, so a blank line split between two reads is
  // still found.
  while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return false;
    data.append(buf, static_cast<std::size_t>(n));
  }
  std::string_view head(data.data(), head_end);
  std::size_t line_end = head.find("\r\n");
  std::string_view request_line = head.substr(0, line_end);
  std::size_t sp1 = request_line.find(' ');
  std::size_t sp2 = request_line.find(' ', sp1 + 1);
  // For "POST /v1/chat HTTP/1.1" the spaces are at 4 and 13, so the target is the 8 characters
  // from position 5.
  out.method = std::string(request_line.substr(0, sp1));
  out.target = std::string(request_line.substr(sp1 + 1, sp2 - sp1 - 1));
  std::size_t pos = line_end == std::string_view::npos ? head.size() : line_end + 2;
  while (pos < head.size()) {
    std::size_t next = head.find("\r\n", pos);
    // The last header has no line break after it, because head stops before the blank line.
    if (next == std::string_view::npos) next = head.size();
    out.header_lines.emplace_back(head.substr(pos, next - pos));
    pos = next + 2;
  }
  std::size_t length = 0;
  if (out.has_header("Content-Length")) length = std::stoul(out.header("Content-Length"));
  // The reads above may have taken in the start of the body already; it begins after the 4 bytes
  // of the blank line. Without a Content-Length, nothing more is read.
  out.body = data.substr(head_end + 4);
  while (out.body.size() < length) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return false;
    out.body.append(buf, static_cast<std::size_t>(n));
  }
  return true;
}

// True once the peer has closed its end (recv returns 0 or fails), false
// when it is still open after the bound.
bool wait_for_peer_close(int fd, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  char buf[4096];
  while (std::chrono::steady_clock::now() < deadline) {
    // Polling in slices of 50 ms lets the loop check the deadline on a silent connection. Data
    // that still arrives is thrown away.
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) < 0) return false;
    if (p.revents == 0) continue;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return true;
  }
  return false;
}

}  // namespace

// Names match regardless of case, and the first match wins. An absent header and an empty one both
// give an empty string; has_header tells them apart.
std::string ReceivedRequest::header(std::string_view name) const {
  for (const std::string& line : header_lines) {
    std::size_t colon = line.find(':');
    if (colon == std::string::npos || !iequals(std::string_view(line).substr(0, colon), name)) {
      continue;
    }
    std::size_t start = colon + 1;
    while (start < line.size() && (line[start] == ' ' || line[start] == '\t')) ++start;
    return line.substr(start);
  }
  return {};
}

bool ReceivedRequest::has_header(std::string_view name) const {
  return std::any_of(header_lines.begin(), header_lines.end(), [&](const std::string& line) {
    std::size_t colon = line.find(':');
    return colon != std::string::npos && iequals(std::string_view(line).substr(0, colon), name);
  });
}

void Gate::open() {
  {
    // Changing the flag under the lock keeps a waiter from missing the wake-up between its check
    // and its sleep.
    std::lock_guard lock(mutex_);
    open_ = true;
  }
  cv_.notify_all();
}

// Returns true at once if the gate is already open, and false if the limit passes first.
bool Gate::wait(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return cv_.wait_for(lock, limit, [&] { return open_; });
}

// Each builder call appends a step with one of its four fields set: bytes, pause, function or
// close gate. serve acts on whichever is filled.
Script& Script::send(std::string bytes) {
  steps_.push_back({std::move(bytes), {}, {}, {}});
  return *this;
}

Script& Script::pause(std::chrono::milliseconds duration) {
  steps_.push_back({{}, duration, {}, {}});
  return *this;
}

Script& Script::call(std::function<void()> fn) {
  steps_.push_back({{}, {}, std::move(fn), {}});
  return *this;
}

// The lambda shares ownership, so the gate outlives the test's own pointer. The result of the wait
// is ignored, so the script goes on after a timeout too.
Script& Script::wait(const std::shared_ptr<Gate>& gate) {
  return call([gate] { gate->wait(); });
}

Script& Script::await_close(const std::shared_ptr<Gate>& closed) {
  steps_.push_back({{}, {}, {}, closed});
  return *this;
}

// Header lines come without a line break, which is added here. UntilClose adds no framing header,
// so the end of the connection marks the end of the body unless the caller passes a length.
Script& Script::head(int status, std::vector<std::string> headers, Framing framing) {
  std::string text = "HTTP/1.1 " + net::status_text(status) + "\r\nConnection: close\r\n";
  if (framing == Framing::Chunked) text += "Transfer-Encoding: chunked\r\n";
  for (const std::string& h : headers) text += h + "\r\n";
  text += "\r\n";
  return send(std::move(text));
}

// The size goes first, in hexadecimal: 26 bytes are sent as "1a", a line break, the data and
// another line break. Empty data would produce the same bytes as end_chunks and so end the body.
Script& Script::chunk(std::string_view data) {
  char size[32];
  std::snprintf(size, sizeof size, "%zx\r\n", data.size());
  std::string framed = size;
  framed.append(data);
  framed += "\r\n";
  return send(std::move(framed));
}

Script& Script::end_chunks() { return send("0\r\n\r\n"); }

Script& Script::reply(int status, std::string_view body, std::vector<std::string> headers) {
  headers.push_back("Content-Length: " + std::to_string(body.size()));
  head(status, std::move(headers), Framing::UntilClose);
  return send(std::string(body));
}

ScriptedHttpServer::ScriptedHttpServer(Responder responder) : responder_(std::move(responder)) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) throw std::runtime_error("socket failed");
  int one = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free port; getsockname below finds out which one.
  addr.sin_port = 0;
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd_, 128) != 0) {
    ::close(listen_fd_);
    throw std::runtime_error("bind/listen failed");
  }
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // Started last, because the thread uses the listening socket at once.
  acceptor_ = std::thread([this] { accept_loop(); });
}

ScriptedHttpServer::~ScriptedHttpServer() {
  // Set before the shutdown, so that the accept call it wakes sees the flag and returns instead of
  // trying again.
  stopping_ = true;
  ::shutdown(listen_fd_, SHUT_RDWR);
  // Once the acceptor is gone, no connection or thread can be added to the lists.
  if (acceptor_.joinable()) acceptor_.join();
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    // Opening the gates frees scripts that wait on them, and the shutdown frees threads blocked on
    // their socket.
    for (auto& gate : gates_) gate->open();
    for (int fd : connections_) ::shutdown(fd, SHUT_RDWR);
    threads.swap(threads_);
  }
  // Joined without the lock, since serve takes it to record a request and would otherwise
  // deadlock.
  for (auto& t : threads) t.join();
  for (int fd : connections_) ::close(fd);
  ::close(listen_fd_);
}

std::string ScriptedHttpServer::base_url() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

std::shared_ptr<Gate> ScriptedHttpServer::gate() {
  auto gate = std::make_shared<Gate>();
  std::lock_guard lock(mutex_);
  // A responder may ask for a gate after the destructor has opened the others; this one starts
  // open so nothing waits on it.
  if (stopping_) gate->open();
  gates_.push_back(gate);
  return gate;
}

std::vector<ReceivedRequest> ScriptedHttpServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void ScriptedHttpServer::accept_loop() {
  while (!stopping_) {
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (stopping_) return;
      continue;
    }
    // Sends small pieces at once instead of holding them back to merge them, so the pauses in a
    // script show on the wire.
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::lock_guard lock(mutex_);
    if (stopping_) {
      ::close(fd);
      return;
    }
    connections_.push_back(fd);
    threads_.emplace_back([this, fd] { serve(fd); });
  }
}

void ScriptedHttpServer::serve(int fd) {
  ReceivedRequest request;
  if (!read_request(fd, request)) return;
  {
    std::lock_guard lock(mutex_);
    // Recorded before the responder runs, so a test can see the request while its response is
    // still held back.
    requests_.push_back(request);
  }
  Script script;
  // Called without the lock, which lets the responder use gate(). Several connections may be in
  // here at the same time.
  responder_(request, script);
  for (const Script::Step& step : script.steps_) {
    // Checked between steps only: a pause that has begun runs to its end and holds up the
    // destructor for that long.
    if (stopping_) break;
    if (!step.bytes.empty() && !write_all(fd, step.bytes)) break;
    if (step.pause.count() > 0) std::this_thread::sleep_for(step.pause);
    if (step.fn) step.fn();
    if (step.await_close && wait_for_peer_close(fd)) step.await_close->open();
  }
  // The peer sees the end of the response; the descriptor is closed when
  // the server stops, so its number cannot be reused under our feet.
  ::shutdown(fd, SHUT_RDWR);
  ++finished_;
}

std::uint16_t unused_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);  // never listened on: connecting is refused
  // addr still holds the port the system chose, although the socket is closed.
  return ntohs(addr.sin_port);
}

}  // namespace quillo::testing
