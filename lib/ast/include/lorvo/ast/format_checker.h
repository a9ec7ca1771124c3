#pragma once
// Shape checks that let a text literal stand for a date or a time of day. They look at
// field layout and ranges only (31 February passes) and never build a value.
#include <string_view>

namespace lorvo::ast {

// YYYY-MM-DD style: exactly 10 bytes, three "-"-separated numeric fields, year not 0,
// month 1-12, day 1-31.
bool is_valid_date_format(std::string_view text);

// HH:MM:SS or HH:MM:SS.fff: 8 to 12 bytes, hour < 24, minute < 60, second < 60,
// fraction < 1000.
bool is_valid_time_format(std::string_view text);

}  // namespace lorvo::ast
