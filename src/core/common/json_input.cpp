#include "core/common/json_input.hpp"

namespace quillo {
namespace {

// The library's own document builder, fed through its event interface with
// a depth count in front. The callback form of the parser would give the
// depth too, but it rescans a container's members each time one of them
// ends, which makes a long array of objects quadratic to read.
class BoundedBuilder {
 public:
  explicit BoundedBuilder(Json& root) : dom_(root, /*allow_exceptions=*/false) {}

  bool null() { return dom_.null(); }
  bool boolean(bool v) { return dom_.boolean(v); }
  bool number_integer(Json::number_integer_t v) { return dom_.number_integer(v); }
  bool number_unsigned(Json::number_unsigned_t v) { return dom_.number_unsigned(v); }
  bool number_float(Json::number_float_t v, const Json::string_t& s) {
    return dom_.number_float(v, s);
  }
  bool string(Json::string_t& v) { return dom_.string(v); }
  bool binary(Json::binary_t& v) { return dom_.binary(v); }
  bool key(Json::string_t& v) { return dom_.key(v); }
  bool start_object(std::size_t n) { return enter() && dom_.start_object(n); }
  bool end_object() {
    --depth_;
    return dom_.end_object();
  }
  bool start_array(std::size_t n) { return enter() && dom_.start_array(n); }
  bool end_array() {
    --depth_;
    return dom_.end_array();
  }
  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& e) {
    syntax_error = e.what();
    return false;
  }

  bool too_deep = false;
  std::string syntax_error;

 private:
  // Returning false ends the parse at once: nothing past the limit is read.
  bool enter() {
    if (depth_ >= kMaxJsonDepth) {
      too_deep = true;
      return false;
    }
    ++depth_;
    return true;
  }

  nlohmann::detail::json_sax_dom_parser<Json> dom_;
  std::size_t depth_ = 0;
};

}  // namespace

JsonInput parse_json_input(std::string_view text) {
  JsonInput out;
  Json root;
  BoundedBuilder builder(root);
  if (Json::sax_parse(text, &builder, nlohmann::detail::input_format_t::json, /*strict=*/true)) {
    out.value = std::move(root);
    return out;
  }
  out.too_deep = builder.too_deep;
  std::string_view what = builder.syntax_error;
  if (auto close = what.find("] "); what.starts_with("[json.exception") && close != what.npos) {
    what.remove_prefix(close + 2);
  }
  out.syntax_error = what;
  // The builder stops only for one of these two; keep ok() false regardless.
  if (!out.too_deep && out.syntax_error.empty()) out.syntax_error = "parse error";
  return out;
}

}  // namespace quillo
