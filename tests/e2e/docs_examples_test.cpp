// Keeps the user reference in docs/ true to the program: every example query in it
// runs (or is refused, where the page says so) on a fixture repository, the tables
// and columns it lists are the ones DESCRIBE reports, and the options it lists are
// the ones -h prints.
//
// The pages mark their examples with fenced blocks:
//   ```sql        a query that must run (exit 0)
//   ```sql-error  a query the program must refuse (exit 1)
//   ```csv        right after a sql block: exactly what `-o csv` prints for it
//   ```text       right after a sql-error block: a line the diagnostic must contain
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include "e2e_support.h"

namespace lorvo::e2e {
namespace {

const std::string kDocsDir = std::string(LORVO_SOURCE_DIR) + "/docs";

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << "cannot read " << path;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return "";
  const auto last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

// The output without its colour sequences, as a reader of the terminal sees it.
std::string without_colours(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
      i += 2;
      while (i < text.size() && !(text[i] >= '@' && text[i] <= '~')) ++i;
      continue;
    }
    out.push_back(text[i]);
  }
  return out;
}

struct Block {
  std::string info;  // the word after the opening fence
  std::string body;
  std::size_t line = 0;  // of the opening fence, from 1
  bool follows_previous = false;  // only blank lines since the previous block closed
};

std::vector<Block> fenced_blocks(const std::string& text) {
  std::vector<Block> blocks;
  const auto lines = split(text, '\n');
  bool blank_since_last = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!lines[i].starts_with("```")) {
      if (!trim(lines[i]).empty()) blank_since_last = false;
      continue;
    }
    Block block;
    block.info = trim(std::string_view(lines[i]).substr(3));
    block.line = i + 1;
    block.follows_previous = !blocks.empty() && blank_since_last;
    for (++i; i < lines.size() && !lines[i].starts_with("```"); ++i) block.body += lines[i] + "\n";
    EXPECT_LT(i, lines.size()) << "unclosed block at line " << block.line;
    blocks.push_back(std::move(block));
    blank_since_last = true;
  }
  return blocks;
}

struct Example {
  std::string where;  // page:line
  std::string query;
  bool must_fail = false;
  std::optional<std::string> expected;  // the csv output, or a line of the diagnostic
};

std::vector<std::string> doc_pages() {
  std::vector<std::string> pages;
  for (const auto& entry : std::filesystem::directory_iterator(kDocsDir)) {
    if (entry.path().extension() == ".md") pages.push_back(entry.path().string());
  }
  std::sort(pages.begin(), pages.end());
  return pages;
}

std::vector<Example> examples_of(const std::string& page) {
  const std::string name = std::filesystem::path(page).filename().string();
  const auto blocks = fenced_blocks(read_text(page));
  std::vector<Example> examples;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const Block& block = blocks[i];
    const std::string where = name + ":" + std::to_string(block.line);
    if (block.info == "sql" || block.info == "sql-error") {
      examples.push_back(Example{where, trim(block.body), block.info == "sql-error", std::nullopt});
      continue;
    }
    if (block.info != "csv" && block.info != "text") continue;
    // An expectation that belongs to no example would silently check nothing.
    const std::string owner = block.info == "csv" ? "sql" : "sql-error";
    const bool attached = i > 0 && blocks[i - 1].info == owner && block.follows_previous;
    if (block.info == "text" && !attached) continue;  // plain text shown to the reader
    EXPECT_TRUE(attached) << where << ": a csv block must directly follow a sql block";
    if (attached) examples.back().expected = block.body;
  }
  return examples;
}

const std::string& fixture_repository() {
  static const std::string path = Fixtures::get().path("history");
  return path;
}

TEST(DocsTest, EveryExampleQueryRunsOrIsRefusedAsThePageSays) {
  std::size_t checked = 0;
  std::set<std::string> pages_with_examples;
  for (const auto& page : doc_pages()) {
    for (const Example& example : examples_of(page)) {
      SCOPED_TRACE(example.where);
      const auto r = run_lorvo({"-r", fixture_repository(), "-o", "csv", "-q", example.query});
      const std::string out = without_colours(r.out);
      if (example.must_fail) {
        EXPECT_EQ(r.exit_code, 1) << example.query << "\n" << out << r.err;
        if (example.expected) {
          EXPECT_NE(out.find(trim(*example.expected)), std::string::npos) << out;
        }
      } else {
        EXPECT_EQ(r.exit_code, 0) << example.query << "\n" << out << r.err;
        if (example.expected) {
          EXPECT_EQ(trim(out), trim(*example.expected)) << example.query;
        }
      }
      pages_with_examples.insert(std::filesystem::path(page).filename().string());
      ++checked;
    }
  }
  for (const char* page : {"language.md", "tables.md", "examples.md"}) {
    EXPECT_TRUE(pages_with_examples.contains(page)) << page << " has no example";
  }
  EXPECT_GT(checked, 0U);
}

// The block parser itself: expectations attach only to the block right before them.
TEST(DocsTest, ExpectationsAttachToTheExampleRightBeforeThem) {
  const auto blocks = fenced_blocks(
      "```sql\nSELECT 1\n```\n\n```csv\na\n```\ntext between\n```text\nshown\n```\n```sql-error\nX\n```\n");
  ASSERT_EQ(blocks.size(), 4U);
  EXPECT_EQ(blocks[0].info, "sql");
  EXPECT_EQ(blocks[0].body, "SELECT 1\n");
  EXPECT_TRUE(blocks[1].follows_previous);
  EXPECT_FALSE(blocks[2].follows_previous);
  EXPECT_TRUE(blocks[3].follows_previous);
  EXPECT_EQ(blocks[3].line, 12U);
}

// The text of a page from its "## heading" line up to the next "## " heading.
std::string section_of(const std::string& page, const std::string& heading) {
  const std::string text = read_text(kDocsDir + "/" + page);
  const auto begin = text.find("\n## " + heading + "\n");
  EXPECT_NE(begin, std::string::npos) << page << " has no section " << heading;
  if (begin == std::string::npos) return "";
  const auto end = text.find("\n## ", begin + 1);
  return text.substr(begin + 1, end == std::string::npos ? std::string::npos : end - begin - 1);
}

// The period filters of the examples must keep a whole month: its first second, the
// last day after midnight up to its last second, and nothing of the days around it.
TEST(DocsTest, PeriodFiltersKeepTheWholeMonthAndNothingElse) {
  GitFixture git;
  git.init("period");
  std::map<std::string, std::string> ids;
  // 2023-10-31 23:59:59, 2023-11-01 00:00:00, 2023-11-30 12:00:00, 2023-11-30 23:59:59,
  // 2023-12-01 00:00:00 (UTC).
  for (const long long seconds : {1698796799LL, 1698796800LL, 1701345600LL, 1701388799LL, 1701388800LL}) {
    ids[datetime_text(seconds)] = git.commit("period", "at " + datetime_text(seconds) + "\n", seconds);
  }
  const std::set<std::string> november = {ids.at("2023-11-01 00:00:00.000"), ids.at("2023-11-30 12:00:00.000"),
                                           ids.at("2023-11-30 23:59:59.000")};
  ASSERT_EQ(ids.size(), 5U);

  std::size_t filters = 0;
  for (const Block& block : fenced_blocks(section_of("examples.md", "Which commits were made in a given period?"))) {
    if (block.info != "sql" || block.body.find("2023-11-01") == std::string::npos) continue;
    SCOPED_TRACE(block.body);
    const auto r = run_lorvo({"-r", git.path("period"), "-o", "json", "-q", block.body});
    ASSERT_EQ(r.exit_code, 0) << r.out;
    std::set<std::string> kept;
    for (const auto& row : json_rows(r.out)) kept.insert(row.at("commit_id"));
    EXPECT_EQ(kept, november);
    ++filters;
  }
  EXPECT_GE(filters, 2U);
}

// The command cli.md gives for diagnostics without colours, run by a shell as a
// reader would run it, inside a repository.
TEST(DocsTest, PlainDiagnosticsCommandLeavesNoEscapeSequence) {
  std::string command;
  for (const Block& block : fenced_blocks(read_text(kDocsDir + "/cli.md"))) {
    if (block.info == "sh" && block.body.find("| sed") != std::string::npos) command = block.body;
  }
  ASSERT_FALSE(command.empty()) << "cli.md shows no sed command for plain diagnostics";
  ASSERT_NE(command.find("> error.txt"), std::string::npos) << command;

  GitFixture git;
  git.init("work");
  // The page calls the program by name.
  std::filesystem::create_directories(git.path("bin"));
  std::filesystem::create_symlink(lorvo_binary(), git.path("bin/lorvo"));
  ProcessOptions options;
  options.cwd = git.path("work");
  const char* path = std::getenv("PATH");
  options.env.emplace_back("PATH", git.path("bin") + ":" + (path ? path : "/usr/bin:/bin"));
  options.env.emplace_back("HOME", testing::isolated_home());
  options.env.emplace_back("GIT_CONFIG_NOSYSTEM", "1");
  const auto r = testing::run_process("/bin/sh", {"-c", command}, options);
  ASSERT_EQ(r.exit_code, 0) << r.err;

  const std::string text = read_text(git.path("work/error.txt"));
  EXPECT_NE(text.find("[Error]: "), std::string::npos) << text;
  EXPECT_NE(text.find("-> | "), std::string::npos) << text;
  EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
  // What the program itself writes there is coloured, or the command would show nothing.
  const auto raw = run_lorvo({"-r", git.path("work"), "-q", "SELECT 1 + 'a'"});
  EXPECT_NE(raw.out.find('\x1b'), std::string::npos);
}

// (table, [(column, type)]) from the program's own SHOW TABLES and DESCRIBE.
using Columns = std::vector<std::pair<std::string, std::string>>;

std::vector<std::pair<std::string, Columns>> program_tables() {
  std::vector<std::pair<std::string, Columns>> tables;
  const auto shown = run_lorvo({"-r", fixture_repository(), "-o", "json", "-q", "SHOW TABLES"});
  EXPECT_EQ(shown.exit_code, 0) << shown.out;
  for (const auto& row : json_rows(shown.out)) {
    const std::string table = row.at("Tables");
    const auto described = run_lorvo({"-r", fixture_repository(), "-o", "json", "-q", "DESCRIBE " + table});
    EXPECT_EQ(described.exit_code, 0) << described.out;
    Columns columns;
    for (const auto& column : json_rows(described.out)) columns.emplace_back(column.at("field"), column.at("type"));
    tables.emplace_back(table, std::move(columns));
  }
  return tables;
}

// A "## `table`" heading starts a table's section; the rows of the first Markdown
// table in it that start with a backticked name are its columns.
std::vector<std::pair<std::string, Columns>> documented_tables() {
  std::vector<std::pair<std::string, Columns>> tables;
  bool in_table_section = false;
  bool list_ended = false;
  for (const auto& line : split(read_text(kDocsDir + "/tables.md"), '\n')) {
    if (line.starts_with("## ")) {
      const std::string heading = trim(std::string_view(line).substr(3));
      in_table_section = heading.size() > 2 && heading.front() == '`' && heading.back() == '`';
      if (in_table_section) tables.emplace_back(heading.substr(1, heading.size() - 2), Columns{});
      list_ended = false;
      continue;
    }
    if (!in_table_section || list_ended) continue;
    if (!line.starts_with("| `")) {
      list_ended = !tables.back().second.empty() && !line.starts_with("|");
      continue;
    }
    const auto cells = split(line, '|');
    if (cells.size() < 4) {
      ADD_FAILURE() << "column row without a type: " << line;
      continue;
    }
    std::string column = trim(cells[1]);
    column.erase(std::remove(column.begin(), column.end(), '`'), column.end());
    tables.back().second.emplace_back(column, trim(cells[2]));
  }
  return tables;
}

TEST(DocsTest, TablesPageListsEveryTableAndColumnWithItsType) {
  const auto program = program_tables();
  const auto documented = documented_tables();
  ASSERT_FALSE(program.empty());
  std::vector<std::string> program_names, documented_names;
  for (const auto& [table, columns] : program) program_names.push_back(table);
  for (const auto& [table, columns] : documented) documented_names.push_back(table);
  EXPECT_EQ(documented_names, program_names);
  for (const auto& [table, columns] : program) {
    const auto found = std::find_if(documented.begin(), documented.end(),
                                    [&](const auto& entry) { return entry.first == table; });
    if (found == documented.end()) continue;
    EXPECT_EQ(found->second, columns) << table;
  }
}

// Every "-x" and "--long" word of the help text's option lines.
std::set<std::string> help_options() {
  const auto r = run_lorvo({"-h"});
  EXPECT_EQ(r.exit_code, 0);
  std::set<std::string> options;
  for (const auto& line : split(r.out, '\n')) {
    if (!line.starts_with("-")) continue;
    std::size_t start = 0;
    while (start < line.size()) {
      const std::size_t end = std::min(line.find(' ', start), line.size());
      std::string word = line.substr(start, end - start);
      start = end + 1;
      if (word.empty()) continue;
      if (!word.starts_with("-")) break;
      if (word.ends_with(",")) word.pop_back();
      options.insert(word);
    }
  }
  return options;
}

// The options named in the first cell of the rows of cli.md's option table.
std::set<std::string> documented_options() {
  std::set<std::string> options;
  for (const auto& line : split(read_text(kDocsDir + "/cli.md"), '\n')) {
    if (!line.starts_with("| `-")) continue;
    const std::string first_cell = split(line, '|')[1];
    for (std::size_t open = first_cell.find('`'); open != std::string::npos;) {
      const std::size_t close = first_cell.find('`', open + 1);
      if (close == std::string::npos) break;
      options.insert(first_cell.substr(open + 1, close - open - 1));
      open = first_cell.find('`', close + 1);
    }
  }
  return options;
}

TEST(DocsTest, CommandLinePageListsEveryOptionOfTheHelpText) {
  const auto help = help_options();
  EXPECT_GE(help.size(), 20U);
  EXPECT_EQ(documented_options(), help);
}

// The words language.md lists as keywords are refused as aliases, and accepted once
// quoted in backticks.
TEST(DocsTest, ListedKeywordsCannotBeAliases) {
  const std::string page = read_text(kDocsDir + "/language.md");
  const auto begin = page.find("<!-- keywords -->");
  const auto end = page.find("<!-- /keywords -->");
  ASSERT_NE(begin, std::string::npos);
  ASSERT_NE(end, std::string::npos);
  std::vector<std::string> words;
  for (std::size_t open = page.find('`', begin); open < end;) {
    const std::size_t close = page.find('`', open + 1);
    words.push_back(page.substr(open + 1, close - open - 1));
    open = page.find('`', close + 1);
  }
  EXPECT_GE(words.size(), 70U);
  for (const auto& word : words) {
    const auto bare = run_lorvo({"-r", fixture_repository(), "-q", "SELECT 1 AS " + word});
    EXPECT_EQ(bare.exit_code, 1) << word;
    EXPECT_NE(bare.out.find("Expect `Symbol` or `Text` as field alias name"), std::string::npos) << word << bare.out;
  }
  const auto quoted = run_lorvo({"-r", fixture_repository(), "-o", "csv", "-q", "SELECT 1 AS `first`"});
  EXPECT_EQ(quoted.exit_code, 0);
  EXPECT_EQ(trim(quoted.out), "first\n1");
}

}  // namespace
}  // namespace lorvo::e2e
