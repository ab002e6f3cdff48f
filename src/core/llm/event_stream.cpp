#include "core/llm/event_stream.hpp"

#include <cstring>

namespace quillo::llm {

namespace {
constexpr std::string_view kDataPrefix = "data: ";
constexpr std::string_view kDoneMarker = "[DONE]";
constexpr std::string_view kDeltaType = "response.output_text.delta";
constexpr std::string_view kCompletedType = "response.completed";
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

  Json event = Json::parse(payload, nullptr, /*allow_exceptions=*/false);
  if (event.is_discarded() || !event.is_object()) return Status::Continue;
  auto type = event.find("type");
  if (type == event.end() || !type->is_string()) return Status::Continue;
  const auto& type_name = type->get_ref<const std::string&>();

  if (type_name == kDeltaType) {
    auto delta = event.find("delta");
    if (delta != event.end() && delta->is_string()) {
      const auto& piece = delta->get_ref<const std::string&>();
      text_ += piece;
      on_delta(piece);
    }
  } else if (type_name == kCompletedType) {
    auto response = event.find("response");
    // A later completion without usable usage clears an earlier one: the
    // final counts describe the last report, not a mix of reports.
    if (response != event.end()) usage_ = extract_usage(*response);
  }
  return Status::Continue;
}

}  // namespace quillo::llm
