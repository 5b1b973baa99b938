#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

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
  // A lone carriage return breaks a line for a spreadsheet too.
  out.clear();
  AppendCopyLine(out, {u"3", u"a\rb.htm", u"x"});
  EXPECT_EQ(out, u"3\t\"a\rb.htm\"\tx\n");
}

ResultEntry Entry(std::u16string status, std::u16string name, std::u16string extension,
                  std::u16string folder, std::optional<std::time_t> modified,
                  std::u16string remark) {
  // The date cell's text is not what the column sorts by: it reads "d" and the arrival's
  // letter, so that a text sort would give another order.
  std::u16string date = modified ? u"d" + name : u"";
  return {{status, name, extension, folder, date, remark}, u"/exact" + folder, modified};
}

// Five rows that each column orders differently.
std::vector<ResultEntry> FiveRows() {
  std::vector<ResultEntry> rows;
  rows.push_back(Entry(u"完成", u"page10", u".htm", u"/b/", 2000, u""));
  rows.push_back(Entry(u"失败", u"page9", u".html", u"/a/", std::nullopt, u"x"));
  rows.push_back(Entry(u"完成", u"page9", u".htm", u"/c/", 1001, u"b"));
  rows.push_back(Entry(u"失败", u"a", u".shtml", u"/a10/", 1000, u"a"));
  rows.push_back(Entry(u"完成", u"Z", u".htm", u"/a2/", 3000, u"c"));
  return rows;
}

std::vector<int> ArrivalOrder(const ResultRows& rows) {
  std::vector<int> order;
  for (int row = 0; row < rows.Count(); ++row) order.push_back(rows.ArrivalIndex(row));
  return order;
}

TEST(ResultRows, EachColumnSortsBothWaysWithTiesInTheOrderOfArrival) {
  struct Case {
    int column;
    std::vector<int> ascending;  // arrival indexes in the order shown
  } cases[] = {
      {0, {0, 1, 2, 3, 4}},
      {1, {1, 3, 0, 2, 4}},  // "失败" before "完成", as their code units
      {2, {4, 3, 1, 2, 0}},  // capitals first, page9 before page10, equal names as they came
      {3, {0, 2, 4, 1, 3}},
      {4, {1, 4, 3, 0, 2}},  // /a/ before /a2/ before /a10/
      {5, {1, 2, 3, 0, 4}},  // undated first; 1001 shows as 1000: equal, as they came
      {6, {0, 3, 2, 4, 1}},
  };
  for (const Case& c : cases) {
    ResultRows rows;
    rows.Append(FiveRows());
    for (const bool ascending : {true, false}) {
      rows.Sort(c.column, ascending);
      std::vector<int> expected = c.ascending;
      if (!ascending) std::reverse(expected.begin(), expected.end());
      EXPECT_EQ(ArrivalOrder(rows), expected) << c.column << (ascending ? " up" : " down");
      EXPECT_EQ(rows.SortColumn(), c.column);
      EXPECT_EQ(rows.SortAscending(), ascending);
      for (int row = 0; row < rows.Count(); ++row) {
        EXPECT_EQ(rows.ShownIndex(rows.ArrivalIndex(row)), row);
        EXPECT_EQ(rows.Cell(row, 0), std::u16string(1, u'1' + rows.ArrivalIndex(row)));
        EXPECT_EQ(rows.FolderOf(row), u"/exact" + rows.Cell(row, 4));
      }
    }
    // No column: the order of arrival again.
    rows.Sort(-1, false);
    EXPECT_EQ(ArrivalOrder(rows), (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_TRUE(rows.SortAscending());
  }
  ResultRows rows;
  rows.Append(FiveRows());
  EXPECT_EQ(rows.Counts().done, 3);
  EXPECT_EQ(rows.Counts().failed, 2);
  // Copying gives the rows as shown, whatever order they were picked in.
  rows.Sort(2, true);
  EXPECT_EQ(rows.CopyText({1, 0, 1}),
            u"序号\t状态\t文件名\t扩展名\t路径\t日期\t备注\n"
            u"5\t完成\tZ\t.htm\t/a2/\tdZ\tc\n"
            u"4\t失败\ta\t.shtml\t/a10/\tda\ta\n");
}

// Rows that arrive while the list is sorted take their places: after every batch the list
// reads as if all its rows had been sorted at once, and a row picked by its arrival index is
// found again wherever it moved.
TEST(ResultRows, RowsArrivingWhileSortedTakeTheirPlacesAndTheSelectionFollows) {
  std::mt19937 random(27);
  auto randomEntry = [&] {
    const std::u16string name = u"p" + std::u16string(1, u'0' + random() % 10) +
                                std::u16string(1, u'a' + random() % 3);
    std::optional<std::time_t> modified;
    if (random() % 4) modified = 1000 + random() % 9;
    return Entry(random() % 2 ? u"完成" : u"失败", name, u".htm", u"/f" + name.substr(1, 1),
                 modified, u"");
  };
  for (const int column : {2, 5}) {
    for (const bool ascending : {true, false}) {
      ResultRows rows;
      std::vector<ResultEntry> all;
      rows.Sort(column, ascending);  // sorted while still empty
      const int picked = 3;          // an arrival index the user selected
      std::u16string pickedName;
      for (const int batch : {1, 4, 1, 17, 2, 40, 3}) {
        std::vector<ResultEntry> added;
        for (int i = 0; i < batch; ++i) added.push_back(randomEntry());
        all.insert(all.end(), added.begin(), added.end());
        const int before = rows.Count();
        const bool moves = rows.AppendAtEnd(std::move(added));
        // Before the merge the new rows stand at the end, in the chosen order among
        // themselves; the answer says whether one belongs further up.
        ResultRows alone;
        alone.Sort(column, ascending);
        alone.Append(std::vector<ResultEntry>(all.end() - batch, all.end()));
        for (int i = 0; i < batch; ++i)
          EXPECT_EQ(rows.ArrivalIndex(before + i), before + alone.ArrivalIndex(i));
        if (before > 0) {
          ResultRows pair;
          pair.Append(std::vector<ResultEntry>{all[static_cast<std::size_t>(
                                                   rows.ArrivalIndex(before - 1))],
                                               all[static_cast<std::size_t>(
                                                   rows.ArrivalIndex(before))]});
          pair.Sort(column, ascending);
          // The last old row and the first new one (which arrived later), in the list's
          // order: the new one belongs further up exactly when it comes first.
          EXPECT_EQ(moves, pair.ArrivalIndex(0) == 1);
        } else {
          EXPECT_FALSE(moves);
        }
        rows.MergeAppended();

        ResultRows whole;
        whole.Append(std::vector<ResultEntry>(all));
        whole.Sort(column, ascending);
        ASSERT_EQ(ArrivalOrder(rows), ArrivalOrder(whole)) << column << " " << ascending;
        if (rows.Count() > picked) {
          if (pickedName.empty()) pickedName = all[picked].cells[1];
          const int shown = rows.ShownIndex(picked);
          EXPECT_EQ(rows.ArrivalIndex(shown), picked);
          EXPECT_EQ(rows.Cell(shown, 0), u"4");
          EXPECT_EQ(rows.Cell(shown, 2), pickedName);
        }
      }
      // The plain Append does both steps.
      ResultRows direct;
      direct.Sort(column, ascending);
      for (std::size_t i = 0; i < all.size(); i += 5)
        direct.Append(std::vector<ResultEntry>(all.begin() + static_cast<std::ptrdiff_t>(i),
                                               all.begin() + static_cast<std::ptrdiff_t>(
                                                                 std::min(i + 5, all.size()))));
      EXPECT_EQ(ArrivalOrder(direct), ArrivalOrder(rows));
      rows.Clear();
      EXPECT_EQ(rows.Count(), 0);
      EXPECT_EQ(rows.Counts().done + rows.Counts().failed, 0);
    }
  }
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
