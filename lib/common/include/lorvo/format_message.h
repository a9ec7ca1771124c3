#pragma once
// Fills "{}" placeholders in order. User text is only ever substituted, never
// interpreted as a format, so braces inside arguments are safe.
#include <sstream>
#include <string>
#include <string_view>

namespace lorvo {

namespace detail {
inline void append_arg(std::string& out, std::string_view v) { out.append(v); }
inline void append_arg(std::string& out, const std::string& v) { out.append(v); }
inline void append_arg(std::string& out, const char* v) { out.append(v); }
inline void append_arg(std::string& out, char v) { out.push_back(v); }
template <typename T>
void append_arg(std::string& out, const T& v) {
  if constexpr (std::is_integral_v<T>) {
    out.append(std::to_string(v));
  } else {
    std::ostringstream s;
    s << v;
    out.append(s.str());
  }
}
}  // namespace detail

template <typename... Args>
std::string format_message(std::string_view pattern, const Args&... args) {
  std::string out;
  out.reserve(pattern.size() + 16 * sizeof...(Args));
  std::size_t pos = 0;
  auto next = [&](auto const& arg) {
    std::size_t at = pattern.find("{}", pos);
    if (at == std::string_view::npos) return;
    out.append(pattern.substr(pos, at - pos));
    detail::append_arg(out, arg);
    pos = at + 2;
  };
  (next(args), ...);
  out.append(pattern.substr(pos));
  return out;
}

}  // namespace lorvo
