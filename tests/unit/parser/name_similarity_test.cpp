#include "lorvo/parser/name_similarity.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace lorvo::parser {
namespace {

struct SimilarityCase {
  std::string name;
  std::vector<std::string> candidates;
  std::optional<std::string> expected;
};

TEST(ClosestName, Suggestions) {
  const std::vector<std::string> tables = {"refs", "commits", "tags"};
  const std::vector<SimilarityCase> cases = {
      {"comit", tables, "commits"},   // distance 2
      {"commit", tables, "commits"},  // distance 1
      {"commits", tables, "commits"},
      {"xyz", tables, std::nullopt},  // every distance is 3 or more
      {"comm", tables, std::nullopt},  // 3 deletions from commits, 3 edits from refs/tags
      {"Commits", tables, "commits"},  // case matters: distance 1
      {"COMMITS", tables, std::nullopt},
      {"anything", {}, std::nullopt},
      // Ties keep the first candidate; a later one wins only when strictly closer.
      {"tag", {"tab", "tags"}, "tab"},
      {"tag", {"tags", "tab"}, "tags"},
      {"tags", {"tab", "tags"}, "tags"},
      // An empty name reaches only candidates of at most two characters.
      {"", {"abc", "ab"}, "ab"},
      {"", {"abc", "abcd"}, std::nullopt},
      {"", {""}, ""},
      // Distances count code points, not bytes.
      {"é", {"e"}, "e"},
      {"ééé", {"eee"}, std::nullopt},
      {"diffs_chänges", {"diffs", "diffs_changes"}, "diffs_changes"},
      // Transposition is two edits.
      {"rfes", {"refs"}, "refs"},
      {"sfer", {"refs"}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(closest_name(c.name, c.candidates), c.expected) << "name [" << c.name << "]";
  }
}

}  // namespace
}  // namespace lorvo::parser
