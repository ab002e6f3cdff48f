#pragma once
#include <string>
#include <string_view>

namespace quillo::net {

// The standard reason phrase of an HTTP status code ("" when the code has
// none).
std::string_view reason_phrase(long code);

// "401 Unauthorized"; a code without a standard phrase is written alone.
std::string status_text(long code);

}  // namespace quillo::net
