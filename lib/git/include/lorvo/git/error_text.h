#pragma once
// Texts for messages: the library's last error, and paths and names quoted.
#include <string>
#include <string_view>

namespace lorvo::git {

// The text of the library's last error, or a fallback when it has none.
std::string last_error_text(std::string_view fallback = "Unknown git error");

// Quoted like a debug string: valid characters stay as they are (controls, quotes
// and backslashes escaped), each byte that is not UTF-8 becomes \xNN. Paths and
// reference names in messages use it.
std::string debug_string(std::string_view text);

}  // namespace lorvo::git
