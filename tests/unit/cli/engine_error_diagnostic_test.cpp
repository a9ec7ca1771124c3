#include <gtest/gtest.h>

#include "lorvo/cli/diagnostic_reporter.h"

namespace lorvo::cli {
namespace {

// The place recorded while evaluating goes with its own error text only: an error that
// replaced it (a failed read after a failure that was got over) is shown without one.
TEST(EngineErrorDiagnosticTest, TheRecordedPlaceGoesOnlyWithItsOwnText) {
  core::Environment env;
  const ast::SourceLocation place{1, 1, 7, 12};

  parser::Diagnostic none = engine_error_diagnostic("Division by zero", env);
  EXPECT_EQ(none.label, "Exception");
  EXPECT_EQ(none.message, "Division by zero");
  EXPECT_FALSE(none.location);

  env.place_error("Division by zero", place);
  EXPECT_EQ(engine_error_diagnostic("Division by zero", env).location, place);
  EXPECT_FALSE(engine_error_diagnostic("Could not read commit", env).location);
}

}  // namespace
}  // namespace lorvo::cli
