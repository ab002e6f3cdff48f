#include "shell/bridge/page_bridge.hpp"

#include <memory>
#include <string>
#include <utility>

#include "shell/assets.hpp"
#include "shell/bridge/codec.hpp"
#include "shell/web_window.hpp"

namespace quillo::shell {

namespace {

// Messages of one channel, in order, to the document that created it.
class WindowChannel final : public Channel {
 public:
  WindowChannel(ports::MainThread& main_thread, PageBridge::WindowLookup find_window,
                std::string window, std::uint64_t generation, std::int64_t id)
      : main_thread_(main_thread),
        find_window_(std::move(find_window)),
        window_(std::move(window)),
        generation_(generation),
        id_(id) {}

  void send(const Json& message) override {
    std::string text = message.dump(-1, ' ', false, Json::error_handler_t::replace);
    main_thread_.post([find = find_window_, window = window_, generation = generation_,
                       key = std::to_string(id_), text = std::move(text)] {
      WebWindow* w = find(window);
      if (w && w->document_generation() == generation) w->deliver("channel", key, text);
    });
  }

 private:
  ports::MainThread& main_thread_;
  PageBridge::WindowLookup find_window_;
  std::string window_;
  std::uint64_t generation_;
  std::int64_t id_;
};

// Answers one bridge call in the page. Main thread. The reply travels as its
// JSON text, which the page parses itself: a JavaScript value crosses between
// the processes converted value by value, which costs more the larger it is
// and hands the other side its objects with the keys reordered.
void return_text(JSCContext* js, WebKitScriptMessageReply* reply, const std::string& text) {
  JSCValue* value = jsc_value_new_string(js, text.c_str());
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
}

void return_reply(JSCContext* js, WebKitScriptMessageReply* reply, const CommandResult& result) {
  return_text(js, reply, encode_reply(result));
}

}  // namespace

void PageBridge::handle(WebWindow& window, JSCValue* message, WebKitScriptMessageReply* reply) {
  JSCContext* js = jsc_value_get_context(message);

  // Only the application's own pages may reach the native side.
  const char* uri = webkit_web_view_get_uri(window.view());
  if (!uri || !is_app_uri(uri)) {
    return_reply(js, reply, make_error("Bridge message refused: not an application page"));
    return;
  }
  // The page posts the message's JSON text (see return_reply for why), so
  // the keys of its objects reach the core in the page's order.
  char* json_text = jsc_value_is_string(message) ? jsc_value_to_string(message) : nullptr;
  auto decoded = json_text
                     ? decode_bridge_message(json_text)
                     : Result<BridgeCall>(make_error(std::string(bridge_errors::kNotAMessage)));
  g_free(json_text);
  if (!decoded) {
    return_reply(js, reply, decoded.error());
    return;
  }

  Call call;
  call.window = window.label();
  call.command = std::move(decoded->command);
  call.args = std::move(decoded->args);
  call.make_channel = [&main_thread = main_thread_, find = find_window_, label = window.label(),
                       generation = window.document_generation()](std::int64_t id) {
    return std::make_shared<WindowChannel>(main_thread, find, label, generation, id);
  };

  g_object_ref(js);
  webkit_script_message_reply_ref(reply);
  auto release = [js, reply] {
    webkit_script_message_reply_unref(reply);
    g_object_unref(js);
  };
  dispatcher_.dispatch(std::move(call),
                       [&main_thread = main_thread_, js, reply, release](CommandResult result) {
                         // Encoded on the thread that made the result: the
                         // main thread, which also serves the pages, only
                         // hands the finished text over.
                         auto deliver = [js, reply, release, text = encode_reply(result)] {
                           return_text(js, reply, text);
                           release();
                         };
                         if (main_thread.is_current()) {
                           deliver();
                         } else if (!main_thread.post(std::move(deliver))) {
                           release();  // shutting down: the page goes with the process
                         }
                       });
}

}  // namespace quillo::shell
