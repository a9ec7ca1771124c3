/*
 * Checks the parser's Diagnostic value. The error and exception factories differ only in the
 * label, and each starts with no helps, notes, docs or location. add_help and add_note append to
 * two separate lists in call order, with_location sets the span, and boxed() yields a non-null box
 * that DiagError turns into a failed DiagResult.
 */
#include "lorvo/parser/diagnostic.h"

#include <gtest/gtest.h>

namespace lorvo::parser {
namespace {

TEST(Diagnostic, ErrorAndExceptionDifferOnlyInLabel) {
  Diagnostic error = Diagnostic::error("bad");
  Diagnostic exception = Diagnostic::exception("bad");
  EXPECT_EQ(error.label, "Error");
  EXPECT_EQ(exception.label, "Exception");
  for (const Diagnostic* d : {&error, &exception}) {
    EXPECT_EQ(d->message, "bad");
    EXPECT_TRUE(d->helps.empty());
    EXPECT_TRUE(d->notes.empty());
    EXPECT_FALSE(d->docs.has_value());
    EXPECT_FALSE(d->location.has_value());
  }
}

TEST(Diagnostic, HelpsAndNotesKeepTheirOwnOrder) {
  // Helps and notes are interleaved to show that each list keeps only its own entries, in order.
  // The empty help is still stored, so there are three helps.
  auto boxed = Diagnostic::error("m")
                   .add_help("h1")
                   .add_note("n1")
                   .add_help("h2")
                   .add_note("n2")
                   .add_help("")
                   .with_location(SourceLocation{2, 2, 3, 7})
                   .boxed();
  ASSERT_NE(boxed, nullptr);
  EXPECT_EQ(boxed->helps, (std::vector<std::string>{"h1", "h2", ""}));
  EXPECT_EQ(boxed->notes, (std::vector<std::string>{"n1", "n2"}));
  ASSERT_TRUE(boxed->location.has_value());
  EXPECT_EQ(*boxed->location, (SourceLocation{2, 2, 3, 7}));
  EXPECT_FALSE(boxed->docs.has_value());
}

TEST(Diagnostic, BuildsOnANamedDiagnosticAndKeepsAnEmptyMessage) {
  Diagnostic d = Diagnostic::error("");
  // The same calls on a named Diagnostic change it in place and still chain, since the checks
  // below read d itself.
  d.add_note("first").add_help("second");
  d.with_location(SourceLocation{1, 1, 0, 0});
  EXPECT_EQ(d.message, "");
  EXPECT_EQ(d.notes, std::vector<std::string>{"first"});
  EXPECT_EQ(d.helps, std::vector<std::string>{"second"});
  EXPECT_EQ(d.location, (SourceLocation{1, 1, 0, 0}));

  // std::move(d).boxed() boxes the diagnostic, and result.error() reads the boxed fields back.
  DiagResult<int> result = DiagError(std::move(d).boxed());
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error()->label, "Error");
}

}  // namespace
}  // namespace lorvo::parser
