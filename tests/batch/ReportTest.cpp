#include <gtest/gtest.h>

#include "batch/Report.h"
#include "tests/support/Files.h"
#include "tests/support/RecordingSink.h"

namespace mirvane {
namespace {

using test::Event;
using test::RecordingSink;
using test::TempTree;

std::tm LocalTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return t;
}

TEST(DateColumn, EvenSecondsAndNoTimeAtMidnight) {
  const struct {
    std::tm time;
    Text expected;
  } cases[] = {
      {LocalTime(2024, 5, 1, 0, 0, 0), "2024/5/1"},
      {LocalTime(2024, 5, 1, 0, 0, 1), "2024/5/1"},  // taken down to 00:00:00
      {LocalTime(2024, 5, 1, 0, 0, 2), "2024/5/1 0:00:02"},
      {LocalTime(2024, 12, 31, 13, 4, 7), "2024/12/31 13:04:06"},
      {LocalTime(1975, 1, 2, 3, 4, 5), "1975/1/2 3:04:04"},   // before 1980
      {LocalTime(2200, 6, 7, 8, 9, 59), "2200/6/7 8:09:58"},  // after 2107
  };
  for (const auto& c : cases) EXPECT_EQ(DateColumnText(c.time, kPlainDateFormats), c.expected);
}

TEST(DateColumn, ReadsTheFilesLocalTimeAnyYearAndIsEmptyWhenItCannot) {
  TempTree tree;
  const Text path = tree.Write("page.htm", "x");
  for (const std::time_t time :
       {std::time_t{157766401}, std::time_t{7258118401}, std::time_t{1714521601}}) {
    test::SetModificationTime(path, time);
    EXPECT_EQ(FileDateText(path, kPlainDateFormats),
              DateColumnText(test::LocalTime(time), kPlainDateFormats));
  }
  EXPECT_EQ(FileDateText(tree / "vanished.htm", kPlainDateFormats), "");
}

TEST(ResultRows, ColumnsInBothStyles) {
  struct RowCase {
    Text path;
    PathStyle style;
    Text name, extension, folder, currentFolder;
  };
  const RowCase cases[] = {
      {"C:\\Web\\Site\\Index.HTM", PathStyle::Windows, "index.htm", ".htm", "c:\\web\\site\\",
       "C:\\Web\\Site\\"},
      {"D:\\Pages\\A.HTM.Bak", PathStyle::Windows, "a.htm.bak", ".bak", "d:\\pages\\",
       "D:\\Pages\\"},
      {"C:\\Web/Site\\X.htm", PathStyle::Windows, "x.htm", ".htm", "c:\\web/site\\",
       "C:\\Web/Site\\"},
      {"/Web/Site/Index.HTM", PathStyle::Posix, "index.htm", ".htm", "/web/site/", "/Web/Site/"},
      {"/Pages/A.HTM.Bak", PathStyle::Posix, "a.htm.bak", ".bak", "/pages/", "/Pages/"},
      {"/Pages/\xC3\x84Z", PathStyle::Posix, "\xC3\x84z", "", "/pages/", "/Pages/"},
  };
  for (const RowCase& c : cases) {
    RecordingSink sink;
    ReportFile(sink, c.path, true, "why", kPlainDateFormats, c.style);
    const auto events = sink.events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].kind, Event::Folder);
    EXPECT_EQ(events[0].folder, c.currentFolder);
    EXPECT_EQ(events[1].kind, Event::Step);
    ASSERT_EQ(events[2].kind, Event::Row);
    const ResultRow& row = events[2].row;
    EXPECT_EQ(row.status, "完成");
    EXPECT_EQ(row.name, c.name) << c.path;
    EXPECT_EQ(row.extension, c.extension) << c.path;
    EXPECT_EQ(row.folder, c.folder) << c.path;
    EXPECT_EQ(row.date, "") << c.path;  // no such file here
    EXPECT_EQ(row.remark, "why");
  }
  EXPECT_EQ(MakeResultRow("/x/y.htm", false, "").status, "失败");
}

}  // namespace
}  // namespace mirvane
