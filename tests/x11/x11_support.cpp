/*
 * Lets a test wait on the X server or on a child process while its GLib loop keeps turning.
 * pump_until is the basic wait; reading from the child has a loop of its own that also polls a
 * pipe. TextApp starts the fixture application and exchanges one command line for one answer line
 * over two pipes, and its window ids come from the greeting the constructor waits for. ensure_gtk
 * has to succeed before active_window_id, which borrows GDK's display.
 */
#include <gtest/gtest.h>

#include "x11/x11_support.hpp"
#include "platform/x11/xlib.hpp"  // last: see there

#include <gtk/gtk.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

namespace quillo::testing {

bool ensure_gtk() {
  static bool ready = [] {
    if (!std::getenv("DISPLAY")) return false;
    // The placement test needs a monitor that does not start at the
    // origin: the virtual screen's only output becomes a monitor on its
    // right half (Xvfb has one output, and GDK lists a monitor only with
    // an output). GDK reads the list once, so this comes before it starts;
    // the private test display goes away with the session.
    if (shell("xrandr --listmonitors | grep -q ' QR ' || "
              "xrandr --setmonitor QR 960/254x1080/286+960+0 screen >/dev/null") != 0) {
      return false;
    }
    return gtk_init_check(nullptr, nullptr) == TRUE;
  }();
  if (!ready) ADD_FAILURE() << "no X display: run these tests inside scripts/with-desktop.sh";
  return ready;
}

bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // Steps the loop without blocking, so that the condition and the deadline are looked at again
    // between events; the sleep is for an idle loop only.
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(1ms);
  }
  return true;
}

void pump_for(std::chrono::milliseconds duration) {
  auto end = std::chrono::steady_clock::now() + duration;
  pump_until([&] { return std::chrono::steady_clock::now() > end; }, duration + 1000ms);
}

int shell(const std::string& command) {
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

unsigned long active_window_id() {
  Display* display = gdk_x11_get_default_xdisplay();
  Atom net_active = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  unsigned long window = 0;
  // Xlib returns 32-bit properties as an array of unsigned long, whatever the width of long. A
  // missing property or one of another type still gives Success, but with a count of 0.
  if (XGetWindowProperty(display, DefaultRootWindow(display), net_active, 0, 1, False, XA_WINDOW,
                         &type, &format, &count, &after, &data) == Success &&
      data && count == 1) {
    window = reinterpret_cast<unsigned long*>(data)[0];
  }
  if (data) XFree(data);
  return window;
}

TextApp::TextApp(const std::string& title, int windows) {
  int in_pipe[2], out_pipe[2];
  if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    dup2(in_pipe[0], STDIN_FILENO);
    dup2(out_pipe[1], STDOUT_FILENO);
    close(in_pipe[1]);
    close(out_pipe[0]);
    std::string count = std::to_string(windows);
    execl(QUILLO_TEXT_APP, QUILLO_TEXT_APP, title.c_str(), count.c_str(), nullptr);
    _exit(127);
  }
  close(in_pipe[0]);
  close(out_pipe[1]);
  to_app_ = in_pipe[1];
  from_app_ = out_pipe[0];
  auto ready = read_line(10000ms);
  if (!ready || ready->rfind("ready ", 0) != 0) {
    ADD_FAILURE() << "the fixture application did not start";
    return;
  }
  // "ready 42 7 9" loses its first six characters, 42 is read past, and windows_ becomes {7, 9},
  // so window(1) is 7.
  std::istringstream words(ready->substr(6));
  long pid = 0;
  words >> pid;
  unsigned long id = 0;
  while (words >> id) windows_.push_back(id);
}

TextApp::~TextApp() {
  if (to_app_ >= 0) {
    (void)!write(to_app_, "quit\n", 5);
    close(to_app_);
  }
  if (from_app_ >= 0) close(from_app_);
  if (pid_ > 0) {
    // 200 rounds of 10ms give the app about two seconds to quit before it is killed; either way it
    // is reaped.
    for (int i = 0; i < 200; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
      std::this_thread::sleep_for(10ms);
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

void TextApp::kill_now() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  // Keeps the destructor from waiting for or signalling a process that is already reaped.
  pid_ = -1;
}

std::optional<std::string> TextApp::read_line(std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    // One read may bring several lines or part of one, so what is left over stays in buffer_ for
    // the next call, and a full line there is served before the deadline counts.
    if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
      std::string line = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      return line;
    }
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    g_main_context_iteration(nullptr, FALSE);
    pollfd p{from_app_, POLLIN, 0};
    if (poll(&p, 1, 2) > 0) {
      char chunk[4096];
      ssize_t n = read(from_app_, chunk, sizeof chunk);
      if (n <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }
}

std::string TextApp::command(const std::string& line) {
  std::string out = line + "\n";
  if (write(to_app_, out.data(), out.size()) != static_cast<ssize_t>(out.size())) return "";
  return read_line(5000ms).value_or("");
}

std::string TextApp::text(int n) {
  std::string answer = command("get " + std::to_string(n));
  if (answer.rfind("text ", 0) != 0) return "<no answer: " + answer + ">";
  std::string raw = answer.substr(5), out;
  // Undoes the escaping: a backslash followed by n turns into a newline, and a doubled backslash
  // into one. A lone backslash at the end is kept.
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\\' && i + 1 < raw.size()) {
      out += raw[i + 1] == 'n' ? '\n' : raw[i + 1];
      ++i;
    } else {
      out += raw[i];
    }
  }
  return out;
}

// A raw newline would end the command early, so the value is escaped the way text() undoes. The
// ASSERTs leave only this method; the caller goes on after a failure.
void TextApp::set_selected(int n, const std::string& value) {
  std::string escaped;
  for (char c : value) {
    if (c == '\\')
      escaped += "\\\\";
    else if (c == '\n')
      escaped += "\\n";
    else
      escaped += c;
  }
  ASSERT_EQ(command("set " + std::to_string(n) + " " + escaped), "ok");
  unsigned long id = window(n);
  ASSERT_TRUE(pump_until([&] { return active_window_id() == id; }))
      << "the fixture window did not take the focus";
}

}  // namespace quillo::testing
