#pragma once
// Small ASCII text helpers shared by the parsers of names, headers and
// key files. Protocol and file-format tokens are ASCII, so case folding and
// blanks here never depend on the locale; user text goes through llm/text.

#include <string>
#include <string_view>

namespace quillo {

bool iequals(std::string_view a, std::string_view b);
bool starts_with_ignoring_case(std::string_view text, std::string_view prefix);

// Without the ASCII white space (space, tab, CR, LF, FF, VT) at both ends.
std::string_view trim(std::string_view text);

// The system's description of an errno value ("No space left on device"),
// safe to call from any thread, unlike strerror.
std::string errno_text(int error_number);

}  // namespace quillo
