#pragma once
// The server address a user stored in the settings. The API key travels with
// every request to it, so only an encrypted address, or a plain one on this
// computer, is accepted; anything else is refused before a byte is sent.

#include <string>
#include <string_view>

#include "core/common/result.hpp"

namespace quillo::llm {

// The settings file and key the windows write the address to.
inline constexpr std::string_view kSettingsFile = "settings.json";
inline constexpr std::string_view kBaseUrlSetting = "OPENAI_BASE_URL";

// The address without trailing slashes, or why it is refused: not https://
// (http:// is allowed only for localhost, 127.0.0.0/8 and [::1]), a user
// name or password, a query or fragment, or characters a URL cannot hold.
Result<std::string> checked_user_base_url(std::string_view url);

}  // namespace quillo::llm
