#pragma once
// UTF-8 and Unicode character data shared by every component.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lorvo::unicode {

// Decodes UTF-8 (never fails). Invalid input becomes one U+FFFD per maximal subpart:
// a cut or broken sequence is one U+FFFD up to the first byte that cannot continue it,
// and a byte that cannot start a sequence is one U+FFFD of its own.
std::u32string decode_utf8(std::string_view text);
// Encodes code points; surrogates and values past U+10FFFF become U+FFFD.
std::string encode_utf8(std::u32string_view text);
void append_utf8(std::string& out, char32_t c);
// Replaces invalid UTF-8 with U+FFFD as decode_utf8 does; answers the text unchanged
// when it is valid.
std::string to_valid_utf8(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);
// Number of characters decode_utf8 answers (each U+FFFD it puts in counts one).
std::size_t count_chars(std::string_view text);

// Default full case mappings (root locale, final sigma handled).
std::string to_lower(std::string_view text);
std::string to_upper(std::string_view text);

bool is_alphabetic(char32_t c);
// General categories Nd, Nl or No.
bool is_numeric(char32_t c);
bool is_decimal_digit(char32_t c);  // Nd
bool is_white_space(char32_t c);    // the White_Space property
bool is_alphanumeric(char32_t c);   // Alphabetic or numeric

// Columns a character takes in a terminal: 0 for combining marks and controls,
// 2 for East Asian wide and full-width characters, 1 otherwise.
int display_width(char32_t c);
std::size_t display_width(std::string_view text);

// Decodes the code point at byte `i` and moves `i` past it; an invalid sequence
// answers U+FFFD exactly as `decode_utf8` reads it. `i` must be before the end.
char32_t decode_next(std::string_view text, std::size_t& i);

}  // namespace lorvo::unicode
