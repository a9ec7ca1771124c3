// Ranks, offsets and date fields over a small history whose commit times tie and cross
// a year boundary: six commits by two authors, three of them at one time.
//
//   c1 Ada 2020-12-31 23:30:00   (ISO week 53 of 2020)
//   c2 Bob 2021-01-03 12:00:00   (a Sunday, still ISO week 53 of 2020)
//   c3 Ada 2021-01-03 12:00:00
//   c4 Ada 2021-01-03 12:00:00
//   c5 Ada 2021-01-04 08:15:30   (ISO week 1 of 2021)
//   c6 Bob 2024-02-29 13:04:05   (committed at +0200: 15:04:05 local)
#include <string>
#include <vector>

#include "e2e_support.h"

namespace lorvo::e2e {
namespace {

// A single shared repository named "tied" with six commits in title order, built once when the
// first test asks for it and then reused by every test in this file.
class TiedTimes {
 public:
  static TiedTimes& get() {
    // A function-local static is built on the first call only, so the six commits are made once
    // and all tests query the same history.
    static TiedTimes fixture;
    return fixture;
  }

  GitFixture git;

 private:
  // Commits are made in title order, so the three tied commits c2, c3 and c4 also lie in title
  // order. Tests that sort by datetime and then title therefore meet git's own commit order.
  TiedTimes() {
    git.init("tied");
    // Turning signing off lets the commits go through without a signing key from the user's git
    // configuration.
    git.git("tied", "config commit.gpgsign false");
    // An empty author keeps the fixture's default identity, which the expected rows show as "Ada
    // Author".
    add("c1", "", 1609457400, "+0000");
    add("c2", "Bob Builder <bob@example.com>", 1609675200, "+0000");
    add("c3", "", 1609675200, "+0000");
    add("c4", "", 1609675200, "+0000");
    add("c5", "", 1609748130, "+0000");
    // The seconds are UTC; +0200 only changes the local reading, so extract(hour) still gives 13
    // and not 15.
    add("c6", "Bob Builder <bob@example.com>", 1709211845, "+0200");
  }

  // Each commit adds a new file named after its title, so no commit is empty. The date is set
  // before the commit so that the commit carries it. The title becomes the unquoted message and
  // must therefore be one word. The author is wrapped in single quotes because it holds spaces and
  // angle brackets.
  void add(const std::string& title, const std::string& author, long long seconds, const std::string& zone) {
    git.write("tied/" + title + ".txt", title + "\n");
    git.set_date(seconds, zone);
    git.git("tied", "add -A");
    git.git("tied", "commit -q -m " + title + (author.empty() ? "" : " --author='" + author + "'"));
  }
};

// Returns the whole process result without checking it, for the tests that expect a refusal.
ProcessResult query(const std::string& text) {
  return run_lorvo({"-r", TiedTimes::get().git.path("tied"), "-o", "csv", "-q", text});
}

// On failure, the query text and stderr are printed. Expected answers end in "\n\n" because the
// CSV output ends with a blank line.
std::string rows_of(const std::string& text) {
  const auto r = query(text);
  EXPECT_EQ(r.exit_code, 0) << text << "\n" << r.err;
  return r.out;
}

// Traced: Ada's commits are c1, then c3 and c4 tied, then c5, so her ranks are 1, 2, 2, 4 while
// dense_rank gives 1, 2, 2, 3. Over all rows, c2, c3 and c4 tie at 2, so c5 gets rank 5 but dense
// rank 3. row_number breaks the tie by title, giving c3 2 and c4 3.
TEST(RanksAndDatesTest, RanksTieOnEqualTimes) {
  EXPECT_EQ(rows_of("SELECT title, rank() OVER (PARTITION BY author_name ORDER BY datetime) AS r, "
                    "dense_rank() OVER (PARTITION BY author_name ORDER BY datetime) AS d, "
                    "rank() OVER (ORDER BY datetime) AS all_r, dense_rank() OVER (ORDER BY datetime) AS all_d, "
                    "row_number() OVER (PARTITION BY author_name ORDER BY datetime, title) AS n "
                    "FROM commits ORDER BY title"),
            "title,r,d,all_r,all_d,n\n"
            "c1,1,1,1,1,1\nc2,1,1,2,2,1\nc3,2,2,2,2,2\nc4,2,2,2,2,3\nc5,4,3,5,3,4\nc6,2,2,6,4,2\n\n");
  // percent_rank is (rank-1)/(rows-1): for c2 that is 1/5 = 0.2 and for c5 4/5 = 0.8. cume_dist
  // counts peers as well, so c2 to c4 get 4/6. ntile(4) splits 6 rows into groups of 2, 2, 1 and
  // 1.
  EXPECT_EQ(rows_of("SELECT title, percent_rank() OVER (ORDER BY datetime) AS p, "
                    "cume_dist() OVER (ORDER BY datetime) AS c, ntile(4) OVER (ORDER BY datetime, title) AS q "
                    "FROM commits ORDER BY title"),
            "title,p,c,q\nc1,0,0.16666666666666666,1\nc2,0.2,0.6666666666666666,1\nc3,0.2,0.6666666666666666,2\n"
            "c4,0.2,0.6666666666666666,2\nc5,0.8,0.8333333333333334,3\nc6,1,1,4\n\n");
}

// Each author's latest commit: the call written in QUALIFY keeps the rows the aliased
// form keeps, and shows no column of its own.
TEST(RanksAndDatesTest, QualifyWithTheCallEqualsTheAliasedForm) {
  // DESC makes the latest commit first, and title breaks ties, so row_number picks one row per
  // author.
  const std::string window = "OVER (PARTITION BY author_name ORDER BY datetime DESC, title)";
  EXPECT_EQ(rows_of("SELECT author_name, title FROM commits QUALIFY row_number() " + window +
                    " = 1 ORDER BY author_name"),
            "author_name,title\nAda Author,c5\nBob Builder,c6\n\n");
  // The aliased form keeps r as a visible column, whereas the QUALIFY call above adds none.
  EXPECT_EQ(rows_of("SELECT author_name, title, row_number() " + window +
                    " AS r FROM commits QUALIFY r = 1 ORDER BY author_name"),
            "author_name,title,r\nAda Author,c5,1\nBob Builder,c6,1\n\n");
  // rank keeps every commit tied at the first place.
  EXPECT_EQ(rows_of("SELECT title FROM commits WHERE title != 'c5' AND title != 'c6' "
                    "QUALIFY rank() OVER (PARTITION BY author_name ORDER BY datetime DESC) = 1 ORDER BY title"),
            "title\nc2\nc3\nc4\n\n");
}

// WHERE and HAVING are both evaluated before windows, so a window call in either one must be
// refused with exit code 1.
TEST(RanksAndDatesTest, WindowCallsElsewhereAreRefusedWithWhereTheyMayStand) {
  for (const char* text : {"SELECT title FROM commits WHERE row_number() OVER (ORDER BY datetime) = 1",
                           "SELECT author_name FROM commits GROUP BY author_name HAVING rank() OVER () = 1"}) {
    SCOPED_TRACE(text);
    const auto r = query(text);
    EXPECT_EQ(r.exit_code, 1);
    // The message may go to either stream, so both are searched.
    const std::string shown = r.out + r.err;
    EXPECT_NE(shown.find("A window function can stand only in the selection, in `QUALIFY` or in `ORDER BY`"),
              std::string::npos)
        << shown;
    // The second query uses rank(), so this text must be a fixed example in the message rather
    // than an echo of the query.
    EXPECT_NE(shown.find("QUALIFY row_number() OVER"), std::string::npos) << shown;
  }
}

// Ada's order is c1, c3, c4, c5, so each row's lag is the one before it; Bob's c6 follows c2.
// lead(...,2) over c1..c6 runs past the end for c5 and c6 and gives the default '-'. A missing lag
// prints as Null.
TEST(RanksAndDatesTest, LagAndLeadFollowTheWindowOrder) {
  EXPECT_EQ(rows_of("SELECT title, lag(title) OVER (PARTITION BY author_name ORDER BY datetime, title) AS before, "
                    "lead(title, 2, '-') OVER (ORDER BY datetime, title) AS after_next FROM commits ORDER BY title"),
            "title,before,after_next\nc1,Null,c3\nc2,Null,c4\nc3,c1,c5\nc4,c3,c6\nc5,c4,-\nc6,c2,-\n\n");
}

// The fields and formats of commit times equal git's own dates in UTC.
TEST(RanksAndDatesTest, DateFieldsMatchGitsDates) {
  // %V and %G give the ISO week and its year, so the week-53 commits of 2021 are checked. %s gives
  // the epoch seconds. TZ=UTC with format-local renders every date in UTC.
  auto& git = TiedTimes::get().git;
  const std::string format = "%Y-%m-%d %H:%M:%S|%a %b %e|%j|%V %G|%s";
  const std::string from_git =
      git.shell("cd " + testing::shell_quote(git.path("tied")) +
                " && TZ=UTC git log --reverse --format=%cd --date=format-local:'" + format + "'");
  std::string from_lorvo;
  // Sorting by datetime and title gives the same order as git log --reverse, because the tied
  // commits were made in title order.
  const std::string lorvo = rows_of("SELECT strftime(datetime, '" + format + "') AS f FROM commits ORDER BY datetime, title");
  const auto lines = GitFixture::lines(lorvo);
  // Starts at 1 to skip the CSV header and drops blank lines such as the trailing one, so that
  // only formatted dates remain.
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (!lines[i].empty()) from_lorvo += lines[i] + "\n";
  }
  EXPECT_EQ(from_lorvo, from_git);

  // 2020 is a leap year, so c1's day of the year is 366, and c6 on 29 February is day 60. dow
  // counts Sunday as 0, so c2 to c4 get 0. c2 to c4 fall in ISO week 53 even though their year is
  // 2021.
  EXPECT_EQ(rows_of("SELECT title, extract(year FROM datetime) AS y, extract(week FROM datetime) AS w, "
                    "date_part('dow', datetime) AS dow, extract(doy FROM datetime) AS doy, "
                    "extract(hour FROM datetime) AS h, extract(epoch FROM datetime) AS e FROM commits ORDER BY title"),
            "title,y,w,dow,doy,h,e\nc1,2020,53,4,366,23,1609457400\nc2,2021,53,0,3,12,1609675200\n"
            "c3,2021,53,0,3,12,1609675200\nc4,2021,53,0,3,12,1609675200\nc5,2021,1,1,4,8,1609748130\n"
            "c6,2024,9,4,60,13,1709211845\n\n");
  // Weeks start on Monday: c1 to c4 fall in the week of 2020-12-28, and c5, itself a Monday,
  // starts the week of 2021-01-04.
  EXPECT_EQ(rows_of("SELECT date_trunc('week', datetime) AS week, count() AS n FROM commits GROUP BY week "
                    "ORDER BY week"),
            "week,n\n2020-12-28 00:00:00.000,4\n2021-01-04 00:00:00.000,1\n2024-02-26 00:00:00.000,1\n\n");
  // Truncating a Date keeps a Date, so no time part is printed.
  EXPECT_EQ(rows_of("SELECT date_trunc('month', date(datetime)) AS m FROM commits WHERE title = 'c6'"),
            "m\n2024-02-01\n\n");
}

TEST(RanksAndDatesTest, PercentilesOfCommitTimes) {
  // Seconds from the first commit: 0, 217800 three times, 290730 and 99754445.
  EXPECT_EQ(rows_of("SELECT percentile_cont(extract(epoch FROM datetime) - 1609457400, 0.5) AS c, "
                    "percentile_disc(datetime, 0.5) AS d, median(extract(epoch FROM datetime) - 1609457400) AS m, "
                    "percentile_cont(extract(epoch FROM datetime) - 1609457400, 0.9) AS c90 FROM commits"),
            "c,d,m,c90\n217800,2021-01-03 12:00:00.000,217800,50022587.5\n\n");
  // An unknown part name is refused with exit code 1 instead of giving Null.
  const auto r = query("SELECT extract(fortnight FROM datetime) FROM commits");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE((r.out + r.err).find("`extract` has no part `fortnight`"), std::string::npos) << r.out << r.err;
}

}  // namespace
}  // namespace lorvo::e2e
