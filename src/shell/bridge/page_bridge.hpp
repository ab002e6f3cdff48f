#pragma once
// The native end of the bridge: takes a message a page posted, checks where
// it came from, hands the call to the dispatcher and returns its reply to
// the page. Channels a command opens deliver to the document that opened
// them and to no later one.

#include <webkit2/webkit2.h>

#include <functional>
#include <string_view>

#include "core/app/commands.hpp"
#include "core/ports/main_thread.hpp"

namespace quillo::shell {

class WebWindow;

class PageBridge {
 public:
  using WindowLookup = std::function<WebWindow*(std::string_view label)>;

  // All three must outlive the bridge; `find_window` is called on the main thread.
  PageBridge(const Dispatcher& dispatcher, ports::MainThread& main_thread, WindowLookup find_window)
      : dispatcher_(dispatcher), main_thread_(main_thread), find_window_(std::move(find_window)) {}

  // Answers one message from `window`'s page. Main thread.
  void handle(WebWindow& window, JSCValue* message, WebKitScriptMessageReply* reply);

 private:
  const Dispatcher& dispatcher_;
  ports::MainThread& main_thread_;
  WindowLookup find_window_;
};

}  // namespace quillo::shell
