// The engine writes no file itself: a query's INTO goes to its provider with the rows
// the query selected.
#include "engine_test_support.h"

namespace lorvo::engine::testing {
namespace {

// Puts one space between words and none before the first, so an empty list gives an empty string.
std::string join_words(const std::vector<std::string>& words) {
  std::string text;
  for (const auto& word : words) {
    if (!text.empty()) text.push_back(' ');
    text.append(word);
  }
  return text;
}

TEST_F(EngineTest, IntoHandsTheSelectedRowsToTheProvider) {
  std::string written;
  provider.into = [&](const parser::IntoStatement& statement, const core::ResultTable& table) -> Result<void> {
    // The path leads with a colon, so the expected text starts "out.csv:" and the titles follow
    // it.
    std::vector<std::string> words = {statement.file_path + ":"};
    words.insert(words.end(), table.titles.begin(), table.titles.end());
    for (const auto& group : table.groups) {
      for (const auto& row : group.rows) {
        // Flattens every group's rows in order into their literal texts, so the written text shows
        // exactly which rows reached the provider.
        for (std::size_t i = 0; i < row.size(); ++i) words.push_back(row.literal(i));
      }
    }
    written = join_words(words);
    return {};
  };
  auto results = run("SELECT name, age FROM people ORDER BY age LIMIT 2 INTO OUTFILE 'out.csv'");
  ASSERT_TRUE(results) << results.error();
  EXPECT_TRUE(results->at(0).is<SelectedToFileResult>());
  // ORDER BY age then LIMIT 2 leaves bob (25) before ann (30), after the titles name and age.
  EXPECT_EQ(written, "out.csv: name age bob 25 ann 30");

  provider.into = [](const parser::IntoStatement&, const core::ResultTable&) -> Result<void> {
    return make_error("disk full");
  };
  // The provider's own error message comes back unchanged as the query's error.
  EXPECT_EQ(error("SELECT name FROM people INTO OUTFILE 'out.csv'"), "disk full");
  // With no INTO provider set, the engine refuses with its own message.
  provider.into = nullptr;
  EXPECT_EQ(error("SELECT name FROM people INTO OUTFILE 'out.csv'"), "Writing a result to a file is not possible here");
}

}  // namespace
}  // namespace lorvo::engine::testing
