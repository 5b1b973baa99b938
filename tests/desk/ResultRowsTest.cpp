#include <gtest/gtest.h>

#include <string>

#include "batch/Report.h"
#include "desk/ResultRows.h"

namespace {

using namespace mirvane::desk;

TEST(ResultRows, TextsCompareWithTheirDigitsAsNumbers) {
  struct Case {
    std::u16string a, b;
    int order;
  } cases[] = {
      {u"page2.htm", u"page10.htm", -1},
      {u"page10.htm", u"page9.htm", 1},
      {u"a", u"a", 0},
      {u"a", u"ab", -1},
      {u"007", u"7", -1},  // equal as numbers: the plain text decides
      {u"x99999999999999999999999", u"x100000000000000000000000", -1},  // longer than 64 bits
      {u"完成", u"失败", u"完成" < std::u16string(u"失败") ? -1 : 1},
      {u"", u"1", -1},
      {u"b1", u"a2", 1},
  };
  for (const Case& c : cases) {
    const std::string what = std::to_string(&c - cases);
    EXPECT_EQ(CompareNatural(c.a, c.b), c.order) << what;
    EXPECT_EQ(CompareNatural(c.b, c.a), -c.order) << what;
  }
}

TEST(ResultRows, DatesSortAsShownAndUndatedFirst) {
  EXPECT_EQ(DateSortKey(std::time_t{1700000001}), 1700000000);
  EXPECT_EQ(DateSortKey(std::time_t{1700000000}), 1700000000);
  EXPECT_EQ(DateSortKey(std::time_t{-3}), -4);  // before 1970
  EXPECT_LT(DateSortKey(std::nullopt), DateSortKey(std::time_t{-2000000000}));
}

TEST(ResultRows, CopiedCellsThatWouldBreakALineAreQuoted) {
  std::u16string out;
  AppendCopyLine(out, {u"1", u"a\"b.htm", u"", u"tab\there", u"two\nlines \"x\""});
  EXPECT_EQ(out, u"1\ta\"b.htm\t\t\"tab\there\"\t\"two\nlines \"\"x\"\"\"\n");
  // A cell that starts with a quote would be read as a quoted cell running on into the next
  // ones (a file named "a.htm, with its quote, on Linux).
  out.clear();
  AppendCopyLine(out, {u"2", u"\"a.htm", u".htm"});
  EXPECT_EQ(out, u"2\t\"\"\"a.htm\"\t.htm\n");
}

TEST(ResultRows, StatusLineCountsDoneAndFailed) {
  EXPECT_EQ(StatusLineText({12, 3}), "完成: 12 个文件    失败: 3 个文件");
}

TEST(ResultRows, TheRemarkTakesWhatIsLeft) {
  const std::vector<int> natural = {50, 50, 120, 60, 140, 150};  // 570
  EXPECT_EQ(ColumnWidths(670, natural, 100),
            std::vector<int>({50, 50, 120, 60, 140, 150, 100}));
  EXPECT_EQ(ColumnWidths(600, natural, 100),  // too narrow: the list scrolls
            std::vector<int>({50, 50, 120, 60, 140, 150, 100}));
  // Wider: the name and the folder take a fifth each of the width beyond the remark's least.
  EXPECT_EQ(ColumnWidths(1170, natural, 100),
            std::vector<int>({50, 50, 220, 60, 240, 150, 400}));
}

}  // namespace

namespace {

// The date column sorts by the time a job's row carries beside its text.
TEST(ResultRows, AJobSRowCarriesTheTimeItsDateShows) {
  const mirvane::ResultRow dated =
      mirvane::MakeResultRow("/srv/web/x.htm", true, "", std::time_t{1700000001});
  EXPECT_EQ(dated.modified, std::optional<std::time_t>(1700000001));
  EXPECT_NE(dated.date, "");
  const mirvane::ResultRow undated =
      mirvane::MakeResultRow("/srv/web/x.htm", false, "gone", std::nullopt);
  EXPECT_FALSE(undated.modified.has_value());
}

}  // namespace
