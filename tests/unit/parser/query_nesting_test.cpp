// Running a query runs its subqueries inside it, and a WITH table inside each
// query that reads it: a chain of WITH tables that read the one before is
// nesting too, and with the subqueries around and inside it stays within the
// same limit, so that no query recurses past the stack.
#include <string>

#include "query_test_support.h"

namespace lorvo::parser::testing {
namespace {

constexpr int kLimit = 32;

// WITH t1 AS (SELECT ... FROM commits), t2 AS (SELECT ... FROM t1), ... SELECT ... FROM t<n>;
// the last entry's body is wrapped in `extra` subqueries in FROM.
std::string with_chain(int entries, int extra = 0, const std::string& tail = "") {
  std::string text = "WITH ";
  for (int k = 1; k <= entries; ++k) {
    if (k > 1) text += ", ";
    std::string source(k == 1 ? "commits" : "t");
    if (k > 1) source += std::to_string(k - 1);
    std::string body = "SELECT title FROM ";
    body += source;
    if (k == entries) {
      for (int level = 0; level < extra; ++level) {
        std::string wrapped = "SELECT title FROM (";
        wrapped += body;
        wrapped += ") AS s";
        wrapped += std::to_string(level);
        body = std::move(wrapped);
      }
    }
    text += 't';
    text += std::to_string(k);
    text += " AS (";
    text += body;
    text += ')';
  }
  return text + " SELECT title FROM t" + std::to_string(entries) + tail;
}

// `levels` subqueries nested in FROM around `inner`.
std::string nested_in_from(int levels, const std::string& inner) {
  std::string text = inner;
  for (int level = 0; level < levels; ++level) text = "SELECT title FROM (" + text + ") AS n" + std::to_string(level);
  return text;
}

class QueryNestingTest : public QueryTest {};

TEST_F(QueryNestingTest, AChainOfWithTablesCountsAsNesting) {
  struct Case {
    std::string name;
    std::string text;
    const char* refused;  // nullptr: it parses
  };
  const Case cases[] = {
      {"a short chain", with_chain(3), nullptr},
      {"a chain as long as the limit", with_chain(kLimit), nullptr},
      {"one entry more", with_chain(kLimit + 1), "WITH tables read each other too deeply"},
      {"thousands of entries", with_chain(4500), "WITH tables read each other too deeply"},
      // Subqueries inside the last entry run inside every entry before it.
      {"subqueries inside a chain, up to the limit", with_chain(20, kLimit - 20), nullptr},
      {"subqueries inside a chain, past the limit", with_chain(20, kLimit - 19),
       "WITH tables read each other too deeply"},
      // A chain inside subqueries runs inside each of them.
      {"a chain inside subqueries, up to the limit", nested_in_from(kLimit - 20, with_chain(20)), nullptr},
      {"a chain inside subqueries, past the limit", nested_in_from(kLimit - 19, with_chain(20)),
       "WITH tables read each other too deeply"},
      {"a chain read from a subquery of the main query",
       with_chain(kLimit - 1, 0, " WHERE title IN (SELECT title FROM t" + std::to_string(kLimit - 1) + ")"), nullptr},
      {"the same a level deeper",
       with_chain(kLimit, 0, " WHERE title IN (SELECT title FROM t" + std::to_string(kLimit) + ")"),
       "WITH tables read each other too deeply"},
      // Entries that do not read each other make no chain, however many.
      {"many entries side by side",
       [] {
         std::string text = "WITH ";
         for (int k = 1; k <= 200; ++k) text += (k > 1 ? ", t" : "t") + std::to_string(k) + " AS (SELECT title FROM commits)";
         return text + " SELECT title FROM t200";
       }(),
       nullptr},
      // Plain subqueries keep their own limit.
      {"subqueries up to the limit", nested_in_from(kLimit, "SELECT title FROM commits"), nullptr},
      {"subqueries past the limit", nested_in_from(kLimit + 1, "SELECT title FROM commits"),
       "Subqueries are nested too deeply"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.refused) {
      failure(c.text, c.refused);
    } else {
      queries(c.text);
    }
  }
}

TEST_F(QueryNestingTest, TheRefusalStandsAtTheTableThatGoesTooDeep) {
  const std::string text = with_chain(kLimit + 1);
  std::string deepest(1, 't');
  deepest += std::to_string(kLimit);
  failure_at(text, "WITH tables read each other too deeply", deepest, 1);
}

// Only the statement's own result is written to a file; a nested query's result is read
// by the query around it, wherever it stands.
TEST_F(QueryNestingTest, ANestedQueryWritesNoFile) {
  const char* texts[] = {
      "SELECT (SELECT 1 INTO OUTFILE '/tmp/x')",
      "SELECT title FROM commits WHERE title IN (SELECT title FROM commits INTO DUMPFILE '/tmp/x')",
      "WITH a AS (SELECT 1 AS v INTO OUTFILE '/tmp/x') SELECT v FROM a",
      "SELECT v FROM (SELECT 1 AS v INTO OUTFILE '/tmp/x') AS t",
  };
  for (const char* text : texts) failure(text, "A subquery cannot write its result to a file");
  queries("WITH a AS (SELECT 1 AS v) SELECT v FROM a INTO OUTFILE '/tmp/x'");
}

}  // namespace
}  // namespace lorvo::parser::testing
