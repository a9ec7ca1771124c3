#pragma once
// One query text down the whole road the program takes with it: tokenizer, statement
// parser, engine over in-memory tables with the real function library, then every
// output format, and the diagnostic reporter when a step refuses the text. Errors are
// expected answers; only a crash, an abort or a sanitizer report is a fault.
//
// Tables (column types per column name, as the engine's schema keeps them):
//   people(name Text, age Int, city Text, score Int): Nulls and a duplicate row
//   cities(city_name Text, country Text)
//   pets(pet Text, owner Text)
//   nums(n Int, label Text, ratio Float, ok Boolean): Nulls, extreme values
//   events(event_id Int, day Date, stamp DateTime, word Text, note Text, tags Text[],
//     span Interval): dates on both sides of 1970; notes with line feeds, tabs, wide and
//     combining characters, controls and escape sequences, a long line; Nulls in every
//     column
//   nothing(void_col Int): no rows
#include <string_view>

namespace lorvo::fuzz {

// Where a text's road ended; the replay counts these so a corpus that no longer reaches
// the engine or the printers does not pass unnoticed.
enum class RoadEnd { Empty, Tokenizer, Parser, Engine, Printed };

RoadEnd run_query_road(std::string_view text);

}  // namespace lorvo::fuzz
