#pragma once
// The query language's regular expressions are read by RE2, whose syntax differs in a
// few places: `(?<name>...)` groups, Unicode-wide `\d`, `\s` and `\w`, and `\C`, which
// could cut a character in half. This layer rewrites a pattern into RE2's syntax before
// it is compiled.
#include <string>
#include <string_view>

#include "lorvo/result.h"

namespace lorvo::core {

// The RE2 form of `pattern`, or why the pattern is refused before RE2 sees it. Syntax
// errors are left for RE2 to report.
Result<std::string> translate_pattern(std::string_view pattern);

}  // namespace lorvo::core
