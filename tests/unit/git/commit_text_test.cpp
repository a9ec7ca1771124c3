#include <gtest/gtest.h>

#include "lorvo/git/commit.h"
#include "lorvo/git/line_count.h"
#include "lorvo/git/references.h"

using namespace lorvo::git;

TEST(CommitTitle, FollowsTheCutAndFoldRules) {
  struct Case {
    std::string message;
    std::string title;
  } cases[] = {
      {"Fix parser\n\nLonger explanation\n", "Fix parser"},
      {"First line\nsecond line\n\nBody", "First line second line"},
      {"  Padded title  \n", "Padded title"},
      {"a  \n  b", "a   b"},
      {"Subject\r\n\r\nBody", "Subject"},
      {"ab\r\nc\r\n\r\nd", "ab c"},
      // A line of only white space ends the paragraph as an empty line does.
      {"Title\n \nBody", "Title"},
      {"one\ntwo\n\t \r\nBody\n", "one two"},
      {"ab\nc\n\nd", "ab c"},
      {"x\ry", "x\ry"},
      {"", ""},
      {"\n\n\n", ""},
      {"one", "one"},
      {"bad \xff byte\n\nbody", "bad \xEF\xBF\xBD byte"},
      // U+3000 (ideographic space) is white space and is trimmed too.
      {"\xE3\x80\x80title\xE3\x80\x80", "title"},
  };
  for (const Case& c : cases) EXPECT_EQ(commit_title(c.message), c.title) << "message: " << c.message;
}

TEST(Signature, DecodesLenientlyAndRejectsWithoutBrackets) {
  auto sig = decode_signature("Ada Lovelace <ada@example.com> 1700000000 +0200");
  ASSERT_TRUE(sig);
  EXPECT_EQ(sig->name, "Ada Lovelace");
  EXPECT_EQ(sig->email, "ada@example.com");
  EXPECT_EQ(sig->time, 1700000000);
  EXPECT_EQ(sig->offset_minutes, 120);

  // Runs of brackets and stray white space are tolerated; the offset is kept apart from the time.
  auto odd = decode_signature("  Bob  <<bob@x>> 5 -0130");
  ASSERT_TRUE(odd);
  EXPECT_EQ(odd->name, "Bob");
  EXPECT_EQ(odd->email, "bob@x");
  EXPECT_EQ(odd->time, 5);
  EXPECT_EQ(odd->offset_minutes, -90);

  auto no_time = decode_signature("Name <mail>");
  ASSERT_TRUE(no_time);
  EXPECT_EQ(no_time->time, 0);

  EXPECT_FALSE(decode_signature("Name mail 123 +0000"));
  EXPECT_FALSE(decode_signature("Name >mail< 123"));
  EXPECT_FALSE(decode_signature("Name <mail\n> 123"));  // only the first line counts

  auto invalid = decode_signature("N\xff <e\xfe> 1 +0000");
  ASSERT_TRUE(invalid);
  EXPECT_EQ(invalid->name, "N\xEF\xBF\xBD");
  EXPECT_EQ(invalid->email, "e\xEF\xBF\xBD");
}

TEST(ParseCommit, ReadsHeadersAndKeepsTheMessageUnchanged) {
  std::string tree(40, 'a'), p1(40, 'b'), p2(40, 'c');
  std::string bytes = "tree " + tree + "\nparent " + p1 + "\nparent " + p2 +
                      "\nauthor A <a> 1 +0000\ncommitter C <c> 2 +0000\ngpgsig -----BEGIN\n line\n -----END\n"
                      "\nTitle\n\nBody\n";
  auto commit = parse_commit(bytes);
  ASSERT_TRUE(commit);
  EXPECT_EQ(commit->tree.to_hex(), tree);
  ASSERT_EQ(commit->parents.size(), 2u);
  EXPECT_EQ(commit->parents[1].to_hex(), p2);
  EXPECT_EQ(*commit->author, "A <a> 1 +0000");
  EXPECT_EQ(*commit->committer, "C <c> 2 +0000");
  EXPECT_EQ(commit->message, "Title\n\nBody\n");

  EXPECT_FALSE(parse_commit("parent " + p1 + "\n\nno tree"));
  EXPECT_FALSE(parse_commit("tree 1234\n\nshort id"));
  auto without_author = parse_commit("tree " + tree + "\n\nm");
  ASSERT_TRUE(without_author);
  EXPECT_FALSE(without_author->author);
}

TEST(ReferenceCategory, ClassifiesFullNames) {
  struct Case {
    std::string full;
    std::string type;  // "Other" when uncategorised
    std::string short_name;
  } cases[] = {
      {"refs/heads/main", "LocalBranch", "main"},
      {"refs/remotes/origin/HEAD", "RemoteBranch", "origin/HEAD"},
      {"refs/tags/release-2", "Tag", "release-2"},
      {"refs/notes/commits", "Note", "notes/commits"},
      {"refs/bisect/bad", "Bisect", "bisect/bad"},
      {"refs/worktree/x", "WorktreePrivate", "worktree/x"},
      {"refs/rewritten/y", "Rewritten", "rewritten/y"},
      {"FETCH_HEAD", "PseudoRef", "FETCH_HEAD"},
      {"main-worktree/HEAD", "MainPseudoRef", "HEAD"},
      {"main-worktree/refs/heads/a", "MainRef", "refs/heads/a"},
      {"worktrees/wt/HEAD", "LinkedPseudoRef { name: \"wt\" }", "HEAD"},
      {"worktrees/w\"t/refs/heads/b", "LinkedRef { name: \"w\\\"t\" }", "refs/heads/b"},
      // A valid character stays as it is beside a byte that is not UTF-8.
      {"worktrees/\xC3\xA9\xFF/HEAD", "LinkedPseudoRef { name: \"\xC3\xA9\\xff\" }", "HEAD"},
      {"refs/stash", "Other", ""},
      {"main-worktree/lower", "Other", ""},
      {"worktrees/wt/lower", "Other", ""},
      {"Head", "Other", ""},
  };
  for (const Case& c : cases) {
    auto category = categorize_reference(c.full);
    if (c.type == "Other") {
      EXPECT_FALSE(category) << c.full;
      continue;
    }
    ASSERT_TRUE(category) << c.full;
    EXPECT_EQ(category->debug_text(), c.type);
    EXPECT_EQ(category->short_name, c.short_name);
  }
}

TEST(LineCount, CountsOnlyChangedLines) {
  struct Case {
    std::string old_text, new_text;
    std::uint32_t insertions, removals;
  } cases[] = {
      {"", "", 0, 0},
      {"", "a\nb\nc\nd\ne\n", 5, 0},
      {"a\nb\nc\n", "", 0, 3},
      {"a\nb\nc\n", "a\nB\nc\n", 1, 1},
      {"a\r\nb\r\n", "a\nb\n", 0, 0},        // line ends only
      {"a\nb", "a\nb\n", 0, 0},              // missing final line end
      {"a\nb\nc\nd\n", "b\nc\nd\na\n", 1, 1},  // a moved line
      {"x\ny\nx\ny\n", "y\nx\ny\nx\n", 1, 1},
      {"1\n2\n3\n4\n5\n", "0\n1\n2\n4\n5\n6\n", 2, 1},
      {"\n\n\n", "\n", 0, 2},
  };
  for (const Case& c : cases) {
    LineCounts counts = count_changed_lines(c.old_text, c.new_text);
    EXPECT_EQ(counts.insertions, c.insertions) << c.old_text << " -> " << c.new_text;
    EXPECT_EQ(counts.removals, c.removals) << c.old_text << " -> " << c.new_text;
  }
}

TEST(LineCount, HistogramAnchorsOnRareLines) {
  // The unique line r anchors the histogram diff, so the shared q lines on
  // either side of it are counted as changed; Myers keeps them.
  const std::string a = "p\nq\nq\nq\nq\nr\n", b = "r\nq\nq\nq\nq\np\n";
  struct Case {
    LineAlgorithm algorithm;
    std::string old_text, new_text;
    std::uint32_t insertions, removals;
  } cases[] = {
      {LineAlgorithm::Myers, a, b, 2, 2},
      {LineAlgorithm::Minimal, a, b, 2, 2},
      {LineAlgorithm::Histogram, a, b, 5, 5},
      {LineAlgorithm::Histogram, "a\nb\nc\n", "a\nB\nc\n", 1, 1},
      {LineAlgorithm::Histogram, "a\r\nb\r\n", "a\nb\n", 0, 0},
      {LineAlgorithm::Histogram, "", "x\ny\n", 2, 0},
      {LineAlgorithm::Histogram, "x\ny\n", "z\n", 1, 2},
  };
  for (const Case& c : cases) {
    LineCounts counts = count_changed_lines(c.old_text, c.new_text, c.algorithm);
    EXPECT_EQ(counts.insertions, c.insertions) << int(c.algorithm) << ": " << c.old_text << " -> " << c.new_text;
    EXPECT_EQ(counts.removals, c.removals) << int(c.algorithm) << ": " << c.old_text << " -> " << c.new_text;
  }
  // Every shared line is too common to anchor on: the shortest script is counted.
  std::string many_old, many_new;
  for (int i = 0; i < 100; ++i) many_old += "same\n";
  many_new = "new\n" + many_old.substr(5);
  LineCounts common = count_changed_lines(many_old, many_new, LineAlgorithm::Histogram);
  EXPECT_EQ(common.insertions, 1u);
  EXPECT_EQ(common.removals, 1u);
}

TEST(LineCount, LargeInputsStayConsistent) {
  // Interleaved edits across many lines: insertions - removals must always equal
  // the difference of the line counts, and a shortest script is found.
  std::string a, b;
  for (int i = 0; i < 20000; ++i) {
    a += "line " + std::to_string(i) + "\n";
    if (i % 7 == 0) b += "changed " + std::to_string(i) + "\n";
    else b += "line " + std::to_string(i) + "\n";
    if (i % 11 == 0) b += "extra " + std::to_string(i) + "\n";
  }
  LineCounts counts = count_changed_lines(a, b);
  EXPECT_EQ(counts.removals, 2858u);                 // ceil(20000 / 7)
  EXPECT_EQ(counts.insertions, 2858u + 1819u);       // plus ceil(20000 / 11)
}

TEST(LineCount, CutShortSearchStaysWithinBounds) {
  // Reversed order: every line is shared but at most one can be kept, so the
  // default search settles early on a split; the counts must still describe a
  // valid script.
  const int n = 20000;
  std::string a, b;
  for (int i = 0; i < n; ++i) a += "row " + std::to_string(i) + "\n";
  for (int i = n - 1; i >= 0; --i) b += "row " + std::to_string(i) + "\n";
  LineCounts counts = count_changed_lines(a, b);
  EXPECT_EQ(counts.insertions, counts.removals);
  EXPECT_GE(counts.removals, static_cast<std::uint32_t>(n - 1));
  EXPECT_LE(counts.removals, static_cast<std::uint32_t>(n));
}

TEST(LineCount, BinaryDetectionLooksAtTheFirst8000Bytes) {
  EXPECT_TRUE(looks_binary(std::string("ab\0cd", 5)));
  EXPECT_FALSE(looks_binary(std::string(8000, 'x') + std::string(1, '\0')));
  EXPECT_TRUE(looks_binary(std::string(7999, 'x') + std::string(1, '\0')));
  EXPECT_FALSE(looks_binary(""));
}
