/*
 * Exercises the text functions through a map filled only by register_text_functions, with
 * arguments written in a compact string form that parse_args turns into text, integer, float or
 * Null values. Results are compared as literals, with Null shown as <null>. Cases cover case
 * mapping, counting characters against bytes, cutting and searching, joining, quoting, number
 * formatting, the 1 GiB result cap, and invalid UTF-8 input, which must come back as well-formed
 * text using U+FFFD. The last test registers signatures only and checks their count and printed
 * forms.
 */
#include <gtest/gtest.h>

#include <limits>

#include "lorvo/std/arguments.h"
#include "lorvo/std/registry.h"
#include "lorvo/unicode.h"

namespace lorvo::stdlib {
namespace {

using core::ValueList;
using core::ValuePtr;

// Registers the text group into a fresh map on every call, so each lookup stands apart from the
// others.
core::StandardFunction text_function(const std::string& name) {
  StandardFunctionMap functions;
  ScalarRegistrar registrar(&functions, nullptr);
  register_text_functions(registrar);
  return functions.at(name);
}

// Arguments written compactly: texts as themselves, integers with a leading '#'
// ("#-1"), floats with '~', Null as "NULL".
ValueList parse_args(std::initializer_list<std::string> raw) {
  ValueList list;
  for (const auto& a : raw) {
    // NULL is checked first, so the four-letter text NULL can never be passed as text; an empty
    // string falls through to an empty text.
    if (a == "NULL") list.push_back(make_null());
    else if (!a.empty() && a[0] == '#') list.push_back(make_int(std::stoll(a.substr(1))));
    else if (!a.empty() && a[0] == '~') list.push_back(make_float(std::stod(a.substr(1))));
    else list.push_back(make_text(a));
  }
  return list;
}

// Null becomes the marker <null> so it stays distinct from an empty text result.
std::string call(const std::string& name, std::initializer_list<std::string> raw) {
  auto list = parse_args(raw);
  ValuePtr v = text_function(name)(list);
  if (v->is(core::ValueKind::Null)) return "<null>";
  return v->literal();
}

// One table row: the function name, its arguments in parse_args form, and the expected literal.
struct Case {
  const char* name;
  std::initializer_list<std::string> args;
  std::string expected;
};

TEST(TextFunctions, CaseLengthAndCodePoints) {
  // The cases expect context-dependent mapping: a capital sigma ending a word lowers to ς while a
  // lone Σ lowers to σ, and ß uppercases to SS. reverse works per code point, so the combining
  // accent is left separate from its e and ends up after x.
  const Case cases[] = {
      {"lower", {"ΟΔΟΣ"}, "οδος"},
      {"lower", {"ΣΑΣ Σ"}, "σας σ"},
      {"upper", {"straße"}, "STRASSE"},
      {"upper", {""}, ""},
      {"reverse", {"abc"}, "cba"},
      {"reverse", {"e\xCC\x81x"}, "x\xCC\x81" "e"},
      {"replicate", {"ab", "#3"}, "ababab"},
      {"replicate", {"", "#5"}, ""},
      {"replicate", {"ab", "#0"}, ""},
      {"replicate", {"ab", "#-1"}, ""},
      {"replicate", {"ab", "#9223372036854775807"}, "<null>"},
      {"replicate", {"aé", "#5"}, "aéaéaéaéaé"},  // not a power of two
      {"replicate", {"abc", "#357913942"}, "<null>"},  // two bytes past 1 GiB
      {"space", {"#3"}, "   "},
      {"space", {"#-3"}, ""},
      {"space", {"#2000000000"}, "<null>"},
      {"trim", {"\t a b \n\u00a0\u3000"}, "a b"},
      {"trim", {"\u200b x"}, "\u200b x"},
      {"trim", {" \t "}, ""},
      {"ltrim", {"  a  "}, "a  "},
      {"rtrim", {"  a  "}, "  a"},
      // len counts characters, datalength bytes.
      {"len", {"é"}, "1"},
      {"len", {"a€😀"}, "3"},
      {"len", {"e\xCC\x81"}, "2"},  // a combining accent is a character of its own
      {"len", {""}, "0"},
      {"datalength", {"é"}, "2"},
      {"datalength", {"a€😀"}, "8"},
      {"ascii", {"A1"}, "65"},
      {"ascii", {""}, "0"},
      {"unicode", {"€"}, "8364"},
      {"char", {"#65"}, "A"},
      {"char", {"#8364"}, "€"},
      {"char", {"#55296"}, ""},
      {"char", {"#57343"}, ""},
      {"char", {"#57344"}, "\uE000"},
      {"char", {"#1114112"}, ""},
      {"char", {"#-1"}, ""},
      {"nchar", {"#4294967361"}, "A"},
  };
  // char gives an empty text for 55296 through 57343 (U+D800 to U+DFFF), for 1114112 (one past
  // U+10FFFF) and for negatives, while 57344 is accepted; nchar expects A from 2^32 + 65.
  for (const auto& c : cases) EXPECT_EQ(call(c.name, c.args), c.expected) << c.name;
  // A NUL result cannot sit in the table, since a string literal would end at the NUL, so it is
  // checked against an explicit one-byte string.
  EXPECT_EQ(call("char", {"#0"}), std::string(1, '\0'));
}

TEST(TextFunctions, CuttingAndSearching) {
  // left and right count characters, and a negative count keeps the whole text. substring takes
  // 64-bit extremes: a start of -2^63 with length 2^63 - 1 ends at -2^63 + 2^63 - 2 = -2, before
  // the first character, so it yields nothing.
  const Case cases[] = {
      {"left", {"abc", "#10"}, "abc"},
      {"left", {"abc", "#-1"}, "abc"},
      {"left", {"abc", "#0"}, ""},
      {"left", {"héllo", "#2"}, "hé"},
      {"left", {"", "#2"}, ""},
      {"right", {"abc", "#10"}, "abc"},
      {"right", {"abc", "#-1"}, "abc"},
      {"right", {"abc", "#2"}, "bc"},
      {"right", {"aé", "#2"}, "aé"},
      {"right", {"aé", "#1"}, "é"},
      {"right", {"a€😀", "#2"}, "€😀"},
      {"right", {"é", "#0"}, ""},
      {"left", {"a€😀", "#2"}, "a€"},
      // Characters from max(start, 1) through start + length - 1, clipped to the text.
      {"substring", {"abcdef", "#2", "#3"}, "bcd"},
      {"substring", {"Git 2.43", "#5", "#10"}, "2.43"},
      {"substring", {"abc", "#0", "#2"}, "a"},
      {"substring", {"abc", "#-1", "#3"}, "a"},
      {"substring", {"abc", "#-5", "#3"}, ""},
      {"substring", {"abc", "#1", "#5"}, "abc"},
      {"substring", {"abc", "#1", "#-1"}, ""},
      {"substring", {"abc", "#4", "#0"}, ""},
      {"substring", {"abc", "#4", "#2"}, ""},
      {"substring", {"abc", "#3", "#2"}, "c"},
      {"substring", {"ééé", "#2", "#1"}, "é"},
      {"substring", {"ééé", "#5", "#1"}, ""},
      {"substring", {"a€😀b", "#2", "#2"}, "€😀"},
      {"substring", {"abc", "#-9223372036854775808", "#1"}, ""},
      {"substring", {"abc", "#-9223372036854775808", "#9223372036854775807"}, ""},
      {"substring", {"abc", "#2", "#9223372036854775807"}, "bc"},
      {"substring", {"abc", "#9223372036854775807", "#9223372036854775807"}, ""},
      {"stuff", {"abcdef", "#2", "#3", "XY"}, "aXYef"},
      {"stuff", {"abc", "#4", "#0", "Z"}, "abcZ"},
      {"stuff", {"", "#1", "#0", "x"}, ""},
      {"stuff", {"abc", "#0", "#1", "x"}, "abc"},
      {"stuff", {"abc", "#3", "#3", "x"}, "abx"},
      {"stuff", {"abc", "#2", "#9223372036854775807", "x"}, "ax"},
      {"stuff", {"abc", "#2", "#-1", "x"}, "abc"},
      {"stuff", {"éé", "#3", "#1", "x"}, "ééx"},
      {"stuff", {"éé", "#4", "#1", "x"}, "éé"},
      {"stuff", {"aéb", "#2", "#1", "€"}, "a€b"},
      {"charindex", {"", "abc"}, "1"},
      {"charindex", {"z", "abc"}, "0"},
      {"charindex", {"BC", "xAbC"}, "3"},
      {"charindex", {"b", "aéb"}, "3"},
      {"charindex", {"É", "aéb"}, "2"},
      // Lower-casing İ takes three bytes; the position is still counted in characters.
      {"charindex", {"x", "İİx"}, "3"},
      {"charindex", {"i", "İi"}, "2"},
      {"replace", {"abc", "", "-"}, "-a-b-c-"},
      {"replace", {"ABAB", "b", "x"}, "AxAx"},
      {"replace", {"aaa", "aa", "b"}, "ba"},
      {"replace", {"Hello World", "WORLD", "there"}, "Hello there"},
      {"replace", {"abc", "z", "y"}, "abc"},
      // Lower-casing the dotted capital I changes byte lengths; matches stay aligned.
      {"replace", {"İaİb", "b", "X"}, "İaİX"},
      {"replace", {"xİy", "İ", "-"}, "x-y"},
      // Matches inside the lowered form of one character (İ lowers to i and a combining
      // dot) do not count; the search goes on past them.
      {"replace", {"İi", "i", "-"}, "İ-"},
      {"replace", {"İ\u0307", "\u0307", "-"}, "İ-"},
      {"translate", {"hello", "el", "ip"}, "hippo"},
      {"translate", {"abc", "ab", "x"}, ""},
      {"translate", {"abc", "ab", "ba"}, "aac"},
      {"translate", {"abc", "", ""}, "abc"},
      {"translate", {"café", "é", "e"}, "cafe"},
  };
  // stuff leaves the text unchanged for a start of 0, a start two or more past the end, or a
  // negative length; a start one past the end appends (abc, 4 gives abcZ) except on an empty text.
  // charindex takes the needle first, ignores case and answers 1 for an empty needle. translate
  // applies each pair to the whole text in turn: a to b gives bbc, then b to a gives aac; lists of
  // unequal length give an empty text.
  for (const auto& c : cases) EXPECT_EQ(call(c.name, c.args), c.expected) << c.name;
}

TEST(TextFunctions, JoiningComparingQuotingAndCodes) {
  // strcmp is expected to answer 1 when the first text sorts lower, 0 when it sorts higher and 2
  // when the two are equal.
  const Case cases[] = {
      // Null arguments are left out, with their separator.
      {"concat", {"a", "#1", "NULL"}, "a1"},
      {"concat", {"a", "NULL", "b"}, "ab"},
      {"concat", {"NULL", "NULL"}, ""},
      {"concat_ws", {"-", "a", "b", "c"}, "a-b-c"},
      {"concat_ws", {"-", "a", "NULL", "b", "NULL"}, "a-b"},
      {"concat_ws", {"-", "NULL", "NULL"}, ""},
      {"concat_ws", {"NULL", "a", "b"}, "<null>"},
      {"concat_ws", {"", "a", "b"}, "ab"},
      {"strcmp", {"a", "b"}, "1"},
      {"strcmp", {"b", "a"}, "0"},
      {"strcmp", {"a", "a"}, "2"},
      {"strcmp", {"a", "ab"}, "1"},
      {"strcmp", {"#1", "a"}, "1"},
      {"strcmp", {"#1", "#2"}, "2"},
      {"quotename", {"x"}, "[x]"},
      {"quotename", {"x", "*"}, "*x*"},
      {"quotename", {"x", "()"}, "(x)"},
      {"quotename", {"x", "<<>"}, "<null>"},
      {"quotename", {"x", ""}, "<null>"},
      {"quotename", {"a]b"}, "[a]b]"},
      {"soundex", {"Robert"}, "R163"},
      {"soundex", {"robert"}, "r163"},
      {"soundex", {"Pfister"}, "P123"},
      {"soundex", {"Lee"}, "L000"},
      {"soundex", {"A b"}, "A010"},
      {"soundex", {"Élan"}, "É450"},
      {"soundex", {"Tymczak"}, "T522"},
      {"soundex", {"A"}, "A000"},
      {"soundex", {""}, ""},
      // Four characters, whatever the first one's length.
      {"soundex", {"\U0001F600bcde"}, "\U0001F600" "123"},
      {"str", {"#42"}, "42        "},
      {"str", {"~2.5", "#5", "#0"}, "2    "},
      {"str", {"#-7", "#0", "#3"}, "-7"},
      {"str", {"~123456.789", "#3", "#1"}, "123"},
      {"str", {"~3.14159", "#8", "#2"}, "3.14    "},
      {"str", {"#42", "#4"}, "42  "},
      {"str", {"~1.5", "#-5", "#-2"}, "2"},
      {"str", {"~0.125", "#10", "#2"}, "0.12      "},
      {"bin", {"#0"}, "0"},
      {"bin", {"#5"}, "101"},
      {"bin", {"#-1"}, std::string(64, '1')},
      {"to_hex", {"#0"}, "0x0"},
      {"to_hex", {"#255"}, "0xff"},
      {"to_hex", {"#-1"}, "0x" + std::string(16, 'f')},
  };
  // quotename takes one delimiter for both sides or a two-character pair and answers Null for
  // other lengths; the ] inside a]b is not doubled. str pads to a default width of 10 and sends
  // ties to the even digit (2.5 to 2, 1.5 to 2, 0.125 to 0.12). bin and to_hex print the 64-bit
  // two's-complement pattern, so -1 becomes 64 ones or 16 f digits.
  for (const auto& c : cases) EXPECT_EQ(call(c.name, c.args), c.expected) << c.name;
}

// An integer where text is expected, or text where a count or number is expected, must give Null
// rather than a conversion.
TEST(TextFunctions, ArgumentsOfAnotherKindAnswerNull) {
  for (const char* name : {"lower", "upper", "reverse", "trim", "len", "ascii", "soundex"}) {
    EXPECT_EQ(call(name, {"#1"}), "<null>") << name;
  }
  EXPECT_EQ(call("left", {"abc", "x"}), "<null>");
  EXPECT_EQ(call("str", {"x"}), "<null>");
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"  // g++ 12 false positive in prepending to a string
// n runs from -1 to 7 over four characters of 1 to 4 bytes each, so a negative count, zero, every
// cut point and counts past the end are all checked for split sequences.
TEST(TextFunctions, ResultsAreValidUtf8) {
  for (const char* name : {"left", "right"}) {
    for (int n = -1; n < 8; ++n) {
      const auto out = call(name, {"aé€😀", "#" + std::to_string(n)});
      EXPECT_TRUE(unicode::is_valid_utf8(out)) << name << n;
    }
  }
}
#pragma GCC diagnostic pop

// replace multiplies: each occurrence may bring the whole replacement. A result past
// 1 GiB is refused before anything is allocated, as replicate's is.
TEST(TextFunctions, ReplaceRefusesResultsPastTheLimit) {
  // 2^16 single-byte characters; with a 2^14-byte piece, the products below land just around 2^30.
  const std::string text(1 << 16, 'a');
  const std::string sixteen_kib(1 << 14, 'x');
  // A matches every a regardless of case, so 2^16 replacements of 2^14 + 1 bytes give 2^30 + 2^16
  // bytes, past the limit.
  EXPECT_EQ(call("replace", {text, "A", sixteen_kib + "x"}), "<null>");
  EXPECT_EQ(call("replace", {text, "", sixteen_kib}), "<null>");  // 2^16 + 1 insertions
  // The one b matches case-insensitively, so the 16 KiB piece lands between a and c.
  EXPECT_EQ(call("replace", {"abc", "B", sixteen_kib}), "a" + sixteen_kib + "c");
  // Removing occurrences never grows the text.
  EXPECT_EQ(call("replace", {text, "aa", ""}), "");
}

// Text values are valid UTF-8 everywhere else; a text that is not must still give a
// well-formed answer, with one U+FFFD for each broken sequence, and never a crash.
TEST(TextFunctions, InvalidUtf8ArgumentsAreReadWithReplacementCharacters) {
  const std::string bad = "a\xff" "bc";           // a stray byte
  const std::string cut = "x\xe2\x82";            // a sequence cut short
  const std::string r = "\uFFFD";
  // The stray byte counts as one character: len gives 4, datalength its 4 raw bytes, charindex
  // places c at 4, and stuff at position 2 removes that byte.
  const Case cases[] = {
      {"replace", {bad, "b", "x"}, "a" + r + "xc"},
      {"replace", {bad + bad, "B", "-"}, "a" + r + "-ca" + r + "-c"},
      {"replace", {bad, "", "-"}, "-a-" + r + "-b-c-"},
      {"replace", {"abc", "b", "\xff"}, "a" + r + "c"},
      {"trim", {"  " + bad + " \t"}, "a" + r + "bc"},
      {"ltrim", {" \xff "}, r + " "},
      {"left", {cut, "#2"}, "x" + r},
      {"left", {cut, "#3"}, "x" + r},  // the cut sequence is one character
      {"right", {cut, "#3"}, "x" + r},
      {"right", {cut, "#1"}, r},
      {"len", {cut}, "2"},
      {"len", {bad}, "4"},
      {"datalength", {bad}, "4"},
      {"reverse", {bad}, "cb" + r + "a"},
      {"charindex", {"c", bad}, "4"},
      {"substring", {bad, "#2", "#2"}, r + "b"},
      {"stuff", {bad, "#2", "#1", "-"}, "a-bc"},
      {"stuff", {"abc", "#2", "#1", "\xff"}, "a" + r + "c"},
      {"replicate", {"\xff", "#2"}, r + r},
      {"quotename", {"\xff"}, "[" + r + "]"},
  };
  for (const auto& c : cases) {
    const auto got = call(c.name, c.args);
    EXPECT_EQ(got, c.expected) << c.name;
    EXPECT_TRUE(unicode::is_valid_utf8(got)) << c.name;
  }
}

TEST(TextFunctions, SignatureTextForms) {
  // A registrar given only a signature map records signatures without functions; the text group is
  // expected to add 29 of them.
  SignatureMap signatures;
  ScalarRegistrar registrar(nullptr, &signatures);
  register_text_functions(registrar);
  EXPECT_EQ(signatures.size(), 29u);
  // Joins each parameter's literal with a trailing comma, then -> and the return type, so a
  // repeated parameter shows as ...Any, an optional one as Int? and a choice of kinds as [Int |
  // Float].
  auto params = [&](const std::string& name) {
    std::string out;
    for (const auto& p : signatures.at(name).parameters) out += p->literal() + ",";
    return out + "->" + signatures.at(name).return_type->literal();
  };
  EXPECT_EQ(params("concat"), "Any,Any,...Any,->Text");
  EXPECT_EQ(params("str"), "[Int | Float],Int?,Int?,->Text");
  EXPECT_EQ(params("quotename"), "Text,Text?,->Text");
}

}  // namespace
}  // namespace lorvo::stdlib
