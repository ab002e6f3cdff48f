#pragma once
// What the release endpoint says, and where it may be reached.

#include <optional>
#include <string>
#include <string_view>

#include "core/common/json.hpp"
#include "core/common/result.hpp"

namespace quillo::updater {

struct Release {
  std::string version;
  std::optional<std::string> date;   // "pub_date", as given
  std::optional<std::string> notes;  // Markdown
  std::string url;                   // the package
  std::string signature;             // the package's signature file, in base64
  Json raw;                          // the whole description
};

// Reads a release description: "version", optional "notes" and "pub_date",
// and "url" + "signature" at the top level or in
// platforms[<platform_key>] ("linux-x86_64"). Read with the bound of every
// JSON from outside the program (json_input.hpp).
Result<Release> parse_release(std::string_view body, std::string_view platform_key);

// The endpoint template with {{target}}, {{arch}} and {{current_version}}
// filled in (each value URL-encoded).
std::string fill_endpoint(std::string_view endpoint_template, std::string_view target,
                          std::string_view arch, std::string_view current_version);

// Updates travel over https only; http is allowed to a loopback address
// (tests, a local mirror). Everything else, file: included, is refused.
Status check_url_allowed(std::string_view url);

// The last segment of the URL's path ("quillo-1.2.0-linux-x86_64.tar.gz").
Result<std::string> url_file_name(std::string_view url);

}  // namespace quillo::updater
