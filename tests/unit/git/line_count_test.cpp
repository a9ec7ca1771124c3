#include "lorvo/git/line_count.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "git_fixture.h"

using namespace lorvo::git;
using lorvo::testing::GitFixture;

namespace {

const char* name_of(LineAlgorithm algorithm) {
  switch (algorithm) {
    case LineAlgorithm::Myers: return "myers";
    case LineAlgorithm::Minimal: return "minimal";
    case LineAlgorithm::Histogram: return "histogram";
    case LineAlgorithm::Patience: return "patience";
  }
  return "?";
}

constexpr LineAlgorithm kAlgorithms[] = {LineAlgorithm::Myers, LineAlgorithm::Minimal, LineAlgorithm::Histogram,
                                         LineAlgorithm::Patience};
constexpr std::size_t kAlgorithmCount = std::size(kAlgorithms);

std::string text_of(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

// What git itself counts for the two texts, with a carriage return before a
// line feed ignored as the diff tables do.
LineCounts git_counts(const GitFixture& fx, const std::string& old_text, const std::string& new_text,
                      LineAlgorithm algorithm) {
  fx.write("old", old_text);
  fx.write("new", new_text);
  // --no-index exits 1 when the files differ.
  std::string out = fx.shell("cd " + lorvo::testing::shell_quote(fx.root()) + " && git -c diff.algorithm=" +
                                 name_of(algorithm) + " diff --no-index --numstat --ignore-cr-at-eol old new",
                             true);
  LineCounts counts;
  if (out.empty()) return counts;  // no change at all
  std::size_t tab = out.find('\t');
  counts.insertions = static_cast<std::uint32_t>(std::stoul(out.substr(0, tab)));
  counts.removals = static_cast<std::uint32_t>(std::stoul(out.substr(tab + 1)));
  return counts;
}

// Four unmatched lines, a blank line, four more, then a tail shared by both
// sides in which the blank line is frequent.
std::string frequent_blank_text(const char* prefix) {
  std::vector<std::string> lines;
  for (int i = 1; i <= 8; ++i) {
    lines.push_back(prefix + std::to_string(i));
    if (i == 4) lines.emplace_back("");
  }
  for (int i = 0; i < 8; ++i) {
    lines.emplace_back("k");
    lines.emplace_back("");
  }
  return text_of(lines);
}

// Forty blocks of 25 distinct lines, the new side in another order.
std::pair<std::string, std::string> moved_blocks() {
  std::vector<std::string> a, b;
  for (int i = 0; i < 40; ++i)
    for (int j = 0; j < 25; ++j) a.push_back("block " + std::to_string(i) + " line " + std::to_string(j));
  for (int k = 0; k < 40; ++k)
    for (int j = 0; j < 25; ++j) b.push_back("block " + std::to_string(k * 7 % 40) + " line " + std::to_string(j));
  return {text_of(a), text_of(b)};
}

// The lines of a text as the counting compares them: "\r\n" ends a line as
// "\n" does, and a last line without its line end is a line too.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
    std::size_t stop = nl > start && text[nl - 1] == '\r' ? nl - 1 : nl;
    lines.push_back(text.substr(start, stop - start));
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// What a shortest script changes, by the textbook table of common
// subsequences: what minimal must count.
LineCounts shortest_script(const std::string& old_text, const std::string& new_text) {
  const std::vector<std::string> a = lines_of(old_text), b = lines_of(new_text);
  std::vector<std::uint32_t> row(b.size() + 1, 0), previous(b.size() + 1, 0);
  for (std::size_t i = 1; i <= a.size(); ++i) {
    row.swap(previous);
    for (std::size_t j = 1; j <= b.size(); ++j)
      row[j] = a[i - 1] == b[j - 1] ? previous[j - 1] + 1 : std::max(previous[j], row[j - 1]);
  }
  const std::uint32_t common = a.empty() ? 0 : row[b.size()];
  return {static_cast<std::uint32_t>(b.size()) - common, static_cast<std::uint32_t>(a.size()) - common};
}

// `groups` groups of four lines named after `prefix` and the group, each
// group followed by "x": more than 64 "x" leave histogram no line rare enough
// to anchor on.
std::string grouped_text(const std::string& prefix, int groups, const std::string& end = "\n") {
  std::string out;
  for (int g = 0; g < groups; ++g) {
    for (int k = 0; k < 4; ++k) out += prefix + " " + std::to_string(g) + " " + std::to_string(k) + end;
    out += "x" + end;
  }
  return out;
}

}  // namespace

TEST(LineCount, HistogramAndPatienceWithoutAnchorsCountAsMyers) {
  // Every unique line replaced and only "x" shared, 70 times a side. With no
  // line to anchor on (none rare enough for histogram, none found once on each
  // side for patience), both count as the default search does, which sets the
  // frequent "x" amid unmatched lines aside: all but the shared last line
  // change. A search that kept the "x" would count 280 each.
  const std::string a = grouped_text("old", 70), b = grouped_text("new", 70);
  for (LineAlgorithm algorithm : {LineAlgorithm::Myers, LineAlgorithm::Histogram, LineAlgorithm::Patience}) {
    LineCounts counts = count_changed_lines(a, b, algorithm);
    EXPECT_EQ(counts.insertions, 349u) << name_of(algorithm);
    EXPECT_EQ(counts.removals, 349u) << name_of(algorithm);
  }
  // The same stretch between anchors counts the same: the fallback sees only
  // the stretch, its ends trimmed and its frequent lines judged within it.
  const std::string framed_a = "head\n" + a + "middle\n" + a + "tail\n";
  const std::string framed_b = "head\n" + b + "middle\n" + b + "tail\n";
  for (LineAlgorithm algorithm : {LineAlgorithm::Histogram, LineAlgorithm::Patience}) {
    LineCounts framed = count_changed_lines(framed_a, framed_b, algorithm);
    EXPECT_EQ(framed.insertions, 2 * 349u) << name_of(algorithm);
    EXPECT_EQ(framed.removals, 2 * 349u) << name_of(algorithm);
  }
}

TEST(LineCount, PatienceMatchesLinesFoundOnceOnEachSide) {
  // "b", "e" and "{" occur once on each side. Taken in the old side's order,
  // "e" then "b" then "{", the longest run in order on the new side too is
  // two long either way; the one ending in the last line placed wins, "b" and
  // "{", which leaves two lines matched where the default search keeps five.
  const std::string a = "a\nd\nd\ne\na\nb\n{\n", b = "b\nd\nd\ne\na\n{\n";
  const LineCounts patience = count_changed_lines(a, b, LineAlgorithm::Patience);
  EXPECT_EQ(patience.insertions, 4u);
  EXPECT_EQ(patience.removals, 5u);
  const LineCounts myers = count_changed_lines(a, b, LineAlgorithm::Myers);
  EXPECT_EQ(myers.insertions, 1u);
  EXPECT_EQ(myers.removals, 2u);
  // A match grows over the equal lines around it, though they occur more than
  // once: only the "2" before the second "u" is left changed.
  const LineCounts grown = count_changed_lines("t\nq\nq\nu\nq\nq\n", "t\nq\nq\n2\nu\nq\nq\n", LineAlgorithm::Patience);
  EXPECT_EQ(grown.insertions, 1u);
  EXPECT_EQ(grown.removals, 0u);
}

TEST(LineCount, MinimalCountsAShortestScript) {
  // Minimal sets no frequent line aside: "x" amid the inserted lines stays
  // matched. Git up to 2.49 set it aside and counted 8 and 1.
  LineCounts counts = count_changed_lines("x\nx\nx\nx\n", "x\nx\nx\nA\nB\nC\nD\nx\nE\nF\nG\n", LineAlgorithm::Minimal);
  EXPECT_EQ(counts.insertions, 7u);
  EXPECT_EQ(counts.removals, 0u);
  LineCounts grouped = count_changed_lines(grouped_text("old", 70), grouped_text("new", 70), LineAlgorithm::Minimal);
  EXPECT_EQ(grouped.insertions, 280u);
  EXPECT_EQ(grouped.removals, 280u);
}

TEST(LineCount, SetsFrequentLinesAsideAmidUnmatchedOnes) {
  // The blank line in the middle matches its partner, so a shortest script
  // changes 8 lines on each side. But the blank line is frequent and sits among
  // unmatched lines, so the default search never sees it: 9 each. Minimal and
  // histogram keep it; patience finds no line once on each side and counts as
  // the default search does.
  const std::string a = frequent_blank_text("a"), b = frequent_blank_text("b");
  struct Case {
    LineAlgorithm algorithm;
    std::uint32_t changed;
  } cases[] = {{LineAlgorithm::Myers, 9}, {LineAlgorithm::Minimal, 8}, {LineAlgorithm::Histogram, 8},
               {LineAlgorithm::Patience, 9}};
  for (const Case& c : cases) {
    LineCounts counts = count_changed_lines(a, b, c.algorithm);
    EXPECT_EQ(counts.insertions, c.changed) << name_of(c.algorithm);
    EXPECT_EQ(counts.removals, c.changed) << name_of(c.algorithm);
  }
}

TEST(LineCount, LargeCostlySearchSettlesEarlyUnlessMinimal) {
  // Reordered blocks make a costly search: the default takes the first long
  // run of equal lines it reaches as a split and counts more than a shortest
  // script, which minimal still finds.
  auto [a, b] = moved_blocks();
  struct Case {
    LineAlgorithm algorithm;
    std::uint32_t changed;
  } cases[] = {{LineAlgorithm::Myers, 825}, {LineAlgorithm::Minimal, 750}, {LineAlgorithm::Histogram, 800},
               {LineAlgorithm::Patience, 750}};
  for (const Case& c : cases) {
    LineCounts counts = count_changed_lines(a, b, c.algorithm);
    EXPECT_EQ(counts.insertions, c.changed) << name_of(c.algorithm);
    EXPECT_EQ(counts.removals, c.changed) << name_of(c.algorithm);
  }
}

TEST(LineCount, AgreesWithGit) {
  GitFixture fx;
  auto [blocks_old, blocks_new] = moved_blocks();
  std::vector<std::string> long_lines;
  for (int i = 0; i < 100; ++i) long_lines.push_back("row " + std::to_string(i));
  const std::string long_text = text_of(long_lines);
  std::vector<std::string> one_replaced = long_lines, lines_from_the_ends = long_lines;
  one_replaced[50] = "row fifty";
  // The changed lines have no partner in the other side's changed lines, but
  // each occurs in the lines both sides share.
  lines_from_the_ends[40] = "row 2";
  lines_from_the_ends[41] = "row 97";
  struct Case {
    const char* what;
    std::string old_text, new_text;
  } cases[] = {
      {"frequent blank line", frequent_blank_text("a"), frequent_blank_text("b")},
      {"moved blocks", blocks_old, blocks_new},
      {"repeated lines", "p\nq\nq\nq\nq\nr\n", "r\nq\nq\nq\nq\np\n"},
      {"moved line", "a\nb\nc\nd\n", "b\nc\nd\na\n"},
      {"CRLF against LF", "a\r\nb\r\nc\r\n", "a\nb\nc\n"},
      {"CR before LF on one line", "a\nb\r\nc\n", "a\nb\nC\n"},
      {"CR not before LF", "a\rb\n", "a\nb\n"},
      {"CR ending the text", "a\nb\r", "a\nb\n"},
      {"no final line end", "a\nb", "a\nb\n"},
      {"no final line end, changed", "a\nb", "a\nc"},
      {"no final line end, one line", "a", "a\n"},
      {"both sides empty", "", ""},
      {"old side empty", "", "x\ny\n"},
      {"new side empty", "x\ny\nz", ""},
      {"blank lines", "\n\n\n", "\n"},
      {"one line for another", long_text, text_of(one_replaced)},
      {"changed lines found only in the shared lines", long_text, text_of(lines_from_the_ends)},
      {"nothing in common between the changes", "a\nb\nx\ny\nc\n", "a\nb\nz\nc\n"},
      {"nothing in common, no final line end", "a\nb\nx", "a\nb\ny\nz"},
      {"unique lines in another order", "a\nd\nd\ne\na\nb\n{\n", "b\nd\nd\ne\na\n{\n"},
      {"unique lines between repeated ones", "\na\n\nc\ne\n", "c\na\n\nd\ne\n"},
      {"no rare line", grouped_text("old", 70), grouped_text("new", 70)},
      {"no rare line, CRLF against LF", grouped_text("old", 70, "\r\n"), grouped_text("new", 70)},
      {"no rare line between anchors", "head\n" + grouped_text("old", 70) + "mid\n" + grouped_text("old", 66) + "tail\n",
       "head\n" + grouped_text("new", 70) + "mid\n" + grouped_text("new", 66) + "tail\n"},
      {"no rare line up to a last line without line end", "head\n" + grouped_text("old", 70) + "tail",
       "head\n" + grouped_text("new", 70) + "x\nx\ntail"},
  };
  for (const Case& c : cases) {
    for (LineAlgorithm algorithm : kAlgorithms) {
      LineCounts ours = count_changed_lines(c.old_text, c.new_text, algorithm);
      // The local git may be older than 2.50, whose minimal set frequent lines
      // aside; minimal counts a shortest script.
      LineCounts expected = algorithm == LineAlgorithm::Minimal ? shortest_script(c.old_text, c.new_text)
                                                                : git_counts(fx, c.old_text, c.new_text, algorithm);
      EXPECT_EQ(ours.insertions, expected.insertions) << c.what << ", " << name_of(algorithm);
      EXPECT_EQ(ours.removals, expected.removals) << c.what << ", " << name_of(algorithm);
    }
  }
}

TEST(LineCount, WorkersCountTheSameAsOneThread) {
  // Each thread keeps its buffers from one count to the next: a large text
  // then a small one, in different orders on several threads at once, must
  // count as on a single thread.
  auto [blocks_old, blocks_new] = moved_blocks();
  // Long enough that a thread keeps its buffers only while the threads'
  // common allowance lasts: some threads keep theirs, others let them go.
  std::vector<std::string> long_old, long_new;
  for (int i = 0; i < 12000; ++i) {
    long_old.push_back("entry " + std::to_string(i));
    long_new.push_back(i % 10 == 3 ? "changed " + std::to_string(i) : "entry " + std::to_string(i));
  }
  const std::vector<std::pair<std::string, std::string>> inputs = {
      {text_of(long_old), text_of(long_new)},
      {blocks_old, blocks_new},
      {frequent_blank_text("a"), frequent_blank_text("b")},
      {"a\nb\n", "a\nc\n"},
      {"", "x\n"},
      {blocks_new, "block 0 line 0\n"},
  };
  std::vector<std::vector<LineCounts>> expected(kAlgorithmCount);
  for (std::size_t a = 0; a < kAlgorithmCount; ++a)
    for (const auto& [old_text, new_text] : inputs)
      expected[a].push_back(count_changed_lines(old_text, new_text, kAlgorithms[a]));
  for (std::size_t a = 0; a < kAlgorithmCount; ++a) {  // every tenth line replaced
    EXPECT_EQ(expected[a][0].insertions, 1200u);
    EXPECT_EQ(expected[a][0].removals, 1200u);
  }

  std::vector<int> mismatches(6, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 4; ++round) {
        for (std::size_t k = 0; k < inputs.size(); ++k) {
          std::size_t i = (k + static_cast<std::size_t>(t + round)) % inputs.size();
          std::size_t a = static_cast<std::size_t>(t + round) % kAlgorithmCount;
          LineCounts got = count_changed_lines(inputs[i].first, inputs[i].second, kAlgorithms[a]);
          if (got.insertions != expected[a][i].insertions || got.removals != expected[a][i].removals)
            ++mismatches[static_cast<std::size_t>(t)];
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < 6; ++t) EXPECT_EQ(mismatches[static_cast<std::size_t>(t)], 0) << "thread " << t;
}

namespace {

// A text as lines with their own endings, so that a change can touch only how
// a line ends.
struct Line {
  std::string text;
  std::string end = "\n";
};

std::string join(const std::vector<Line>& lines) {
  std::string out;
  for (const Line& line : lines) out += line.text + line.end;
  return out;
}

// Pairs of texts that share long runs at both ends, with few changes between:
// the shape of most changes in a history. Lines are drawn from a small set in
// which some are frequent, so lines of the shared ends decide how the changed
// ones are classified; endings vary (CRLF, a CR alone, no final line end) at
// the edges of the changes.
std::vector<std::pair<std::string, std::string>> edited_pairs(unsigned seed, int count) {
  std::mt19937 random(seed);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const char* common[] = {"", "}", "{", "  return 0;", "k", "\t", "x = 1;"};
  auto some_line = [&]() -> Line {
    if (pick(3) == 0) return {"line " + std::to_string(pick(40))};
    return {common[pick(7)]};
  };
  auto some_end = [&]() -> std::string {
    switch (pick(6)) {
      case 0: return "\r\n";
      case 1: return "\r";
      case 2: return "";
      default: return "\n";
    }
  };
  std::vector<std::pair<std::string, std::string>> pairs;
  for (int c = 0; c < count; ++c) {
    std::vector<Line> old_lines;
    const int length = pick(4) == 0 ? pick(4) : 20 + pick(200);
    for (int i = 0; i < length; ++i) old_lines.push_back(some_line());
    std::vector<Line> new_lines = old_lines;
    for (int edits = 1 + pick(4); edits-- > 0;) {
      const std::size_t at = new_lines.empty() ? 0 : static_cast<std::size_t>(pick(static_cast<int>(new_lines.size())));
      switch (pick(5)) {
        case 0:  // insert a few lines
          for (int k = 1 + pick(3); k-- > 0;) new_lines.insert(new_lines.begin() + static_cast<long>(at), some_line());
          break;
        case 1:  // delete a few
          for (int k = 1 + pick(3); k-- > 0 && at < new_lines.size();) new_lines.erase(new_lines.begin() + static_cast<long>(at));
          break;
        case 2:  // rewrite one
          if (at < new_lines.size()) new_lines[at] = some_line();
          break;
        case 3:  // end one otherwise
          if (at < new_lines.size()) new_lines[at].end = some_end();
          break;
        default:  // the last line ends otherwise
          if (!new_lines.empty()) new_lines.back().end = some_end();
          break;
      }
    }
    // Lines ending without "\n" except at the end would merge with the next;
    // that is a different text, which is fine: both sides are whatever bytes result.
    pairs.emplace_back(join(old_lines), join(new_lines));
  }
  return pairs;
}

}  // namespace

TEST(LineCount, SharedEndsFoundByBytesCountAsGitCounts) {
  // The shared start and end of two texts are found by comparing bytes, and
  // only the old side's lines there are read to count how often the changed
  // lines occur. Many edited pairs, checked against git in one run, and
  // minimal against a shortest script (the local git may set frequent lines
  // aside for minimal, as it did before 2.50).
  GitFixture fx;
  const auto pairs = edited_pairs(20261213, 150);
  for (const auto& [old_text, new_text] : pairs) {
    LineCounts ours = count_changed_lines(old_text, new_text, LineAlgorithm::Minimal);
    LineCounts shortest = shortest_script(old_text, new_text);
    EXPECT_EQ(ours.insertions, shortest.insertions) << old_text << "---\n" << new_text;
    EXPECT_EQ(ours.removals, shortest.removals) << old_text << "---\n" << new_text;
  }
  std::string script = "cd " + lorvo::testing::shell_quote(fx.root()) + " && for i in $(seq 0 " +
                       std::to_string(pairs.size() - 1) + "); do for a in myers histogram patience; do " +
                       "git -c diff.algorithm=$a diff --no-index --numstat --ignore-cr-at-eol old$i new$i | "
                       "cut -f1,2 | tr '\\t\\n' '  '; echo \"$i $a\"; done; done";
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    fx.write("old" + std::to_string(i), pairs[i].first);
    fx.write("new" + std::to_string(i), pairs[i].second);
  }
  std::istringstream lines(fx.shell(script, true));
  std::string line;
  int checked = 0;
  while (std::getline(lines, line)) {
    // "<insertions> <removals> <i> <algorithm>", or only "<i> <algorithm>" when git saw no change.
    std::istringstream fields(line);
    std::vector<std::string> words{std::istream_iterator<std::string>(fields), {}};
    ASSERT_TRUE(words.size() == 2 || words.size() == 4) << line;
    LineCounts git;
    if (words.size() == 4) {
      git.insertions = static_cast<std::uint32_t>(std::stoul(words[0]));
      git.removals = static_cast<std::uint32_t>(std::stoul(words[1]));
    }
    const std::size_t i = std::stoul(words[words.size() - 2]);
    const LineAlgorithm algorithm = words.back() == "myers"       ? LineAlgorithm::Myers
                                    : words.back() == "histogram" ? LineAlgorithm::Histogram
                                                                  : LineAlgorithm::Patience;
    LineCounts ours = count_changed_lines(pairs[i].first, pairs[i].second, algorithm);
    EXPECT_EQ(ours.insertions, git.insertions) << "pair " << i << ", " << words.back();
    EXPECT_EQ(ours.removals, git.removals) << "pair " << i << ", " << words.back();
    ++checked;
  }
  EXPECT_EQ(checked, static_cast<int>(pairs.size()) * 3);
}
