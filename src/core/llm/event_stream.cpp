#include "core/llm/event_stream.hpp"

#include <cstring>

#include "core/common/json_input.hpp"

namespace quillo::llm {

namespace {
constexpr std::string_view kDataPrefix = "data: ";
constexpr std::string_view kDoneMarker = "[DONE]";
constexpr std::string_view kDeltaType = "response.output_text.delta";
constexpr std::string_view kCompletedType = "response.completed";

// Reads only the top-level "type" and "delta" of an event. Delta events are
// nearly all of a stream and need nothing else, so building the whole
// document for each would be wasted work. As with the document parser, the
// last of duplicate keys wins.
class EventFields final : public nlohmann::json_sax<Json> {
 public:
  std::optional<std::string> type;
  std::optional<std::string> delta;
  bool top_level_object = false;

  bool null() override { return value(); }
  bool boolean(bool) override { return value(); }
  bool number_integer(number_integer_t) override { return value(); }
  bool number_unsigned(number_unsigned_t) override { return value(); }
  bool number_float(number_float_t, const string_t&) override { return value(); }
  bool string(string_t& text) override {
    if (depth_ == 1) {
      if (key_ == Key::Type) type = std::move(text);
      if (key_ == Key::Delta) delta = std::move(text);
    }
    return value();
  }
  bool binary(binary_t&) override { return value(); }
  bool start_object(std::size_t) override { return open(/*object=*/true); }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(/*object=*/false); }
  bool end_array() override { return close(); }
  bool key(string_t& name) override {
    if (depth_ == 1) {
      key_ = name == "type" ? Key::Type : name == "delta" ? Key::Delta : Key::Other;
      // A later non-string value under the same key replaces the string.
      if (key_ == Key::Type) type.reset();
      if (key_ == Key::Delta) delta.reset();
    }
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  enum class Key { Other, Type, Delta };
  bool value() {
    if (depth_ == 1) key_ = Key::Other;
    return true;
  }
  bool open(bool object) {
    // Past the limit the event is unreadable, as it would be for the
    // document parser; false ends the parse.
    if (depth_ >= kMaxJsonDepth) return false;
    if (depth_ == 0) top_level_object = object;
    value();
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }
  std::size_t depth_ = 0;
  Key key_ = Key::Other;
};
}  // namespace

EventStream::Status EventStream::feed(std::string_view bytes, const DeltaSink& on_delta) {
  // Only the new text can hold a line feed: the buffer held none before.
  std::size_t scan_from = buffer_.size();
  decoder_.decode(bytes, buffer_);
  std::size_t line_start = 0;
  while (scan_from < buffer_.size()) {
    const char* base = buffer_.data();
    const void* found = std::memchr(base + scan_from, '\n', buffer_.size() - scan_from);
    if (!found) break;
    std::size_t end = static_cast<std::size_t>(static_cast<const char*>(found) - base);
    std::string_view line(base + line_start, end - line_start);
    line_start = scan_from = end + 1;
    if (process_line(trim_whitespace(line), on_delta) == Status::Done) {
      buffer_.clear();
      return Status::Done;
    }
  }
  buffer_.erase(0, line_start);
  return buffer_.size() > max_line_bytes_ ? Status::LineTooLong : Status::Continue;
}

EventStream::Status EventStream::process_line(std::string_view line, const DeltaSink& on_delta) {
  if (line.size() < kDataPrefix.size() || line.substr(0, kDataPrefix.size()) != kDataPrefix) {
    return Status::Continue;
  }
  std::string_view payload = line.substr(kDataPrefix.size());
  if (payload == kDoneMarker) return Status::Done;

  EventFields fields;
  if (!Json::sax_parse(payload, &fields, nlohmann::detail::input_format_t::json,
                       /*strict=*/true) ||
      !fields.top_level_object || !fields.type) {
    return Status::Continue;  // not JSON, or not an event: ignored
  }

  if (*fields.type == kDeltaType) {
    if (fields.delta) {
      text_ += *fields.delta;
      on_delta(*fields.delta);
    }
  } else if (*fields.type == kCompletedType) {
    completed_ = true;
    // Rare, and the usage sits deep inside: read this one whole.
    JsonInput parsed = parse_json_input(payload);
    const Json& event = parsed.value;
    auto response = event.find("response");
    // A later completion without usable usage clears an earlier one: the
    // final counts describe the last report, not a mix of reports.
    if (response != event.end()) usage_ = extract_usage(*response);
  }
  return Status::Continue;
}

}  // namespace quillo::llm
