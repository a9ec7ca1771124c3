// A result that keeps no row is still a result: every format writes its document for it,
// whichever clause emptied it.
#include <string>
#include <vector>

#include "e2e_support.h"

namespace lorvo::e2e {
namespace {

TEST(EmptyResultsTest, EveryFormatWritesADocumentForAResultWithoutRows) {
  const std::vector<std::string> queries = {
      "SELECT title, parents_count AS n FROM commits WHERE title = 'zzz'",
      "SELECT title, count() AS n FROM commits WHERE title = 'zzz' GROUP BY title",
      "SELECT title, count() AS n FROM commits GROUP BY title HAVING count() > 100",
      "SELECT title, parents_count AS n FROM commits LIMIT 0",
      "SELECT title, parents_count AS n FROM commits WHERE title = 'zzz' ORDER BY n",
      "SELECT DISTINCT title, parents_count AS n FROM commits WHERE title = 'zzz'",
  };
  const std::vector<std::pair<std::string, std::string>> formats = {
      {"json", "[]\n"}, {"csv", "title,n\n\n"}, {"yaml", "---\n[]\n"}};
  for (const auto& text : queries) {
    for (const auto& [format, document] : formats) {
      const ProcessResult r = run_in_history({"-o", format, "-q", text});
      EXPECT_EQ(r.exit_code, 0) << format << ": " << text << "\n" << r.err;
      EXPECT_EQ(r.out, document) << format << ": " << text;
    }
  }
}

}  // namespace
}  // namespace lorvo::e2e
