/*
 * Checks what a job reports about each file: the date text, the columns of a result row and the
 * words for a failure. The date tests feed broken-down times straight to the formatter, then
 * compare a real file's date with that same formatter's text. The row test sends made-up paths
 * through the reporting call into a recording sink and reads back the calls in order. The reason
 * tests go from an error or a page outcome to a reason, and from the reason to its texts, so a
 * mistake in either step shows.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <set>
#include <variant>

#include "batch/Reasons.h"
#include "batch/Report.h"
#include "files/FileErrors.h"
#include "tests/support/Files.h"
#include "tests/support/RecordingSink.h"

namespace mirvane {
namespace {

using test::Event;
using test::RecordingSink;
using test::TempTree;

// std::tm counts years from 1900 and months from 0, so LocalTime(2024, 5, 1, ...) stores tm_year
// 124 and tm_mon 4. The fields not set here, such as the weekday, stay zero.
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

// Seconds go down to the even number below, so 13:04:07 gives 13:04:06. This happens before the
// test for midnight: one second past it loses its time, while two seconds past it keeps "0:00:02".
// Hours have no leading zero, but minutes and seconds do.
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
  // Each value is one second after midnight UTC on the first of a month: January 1975, January
  // 2200 and May 2024. The odd second makes the rounding count here too.
  for (const std::time_t time :
       {std::time_t{157766401}, std::time_t{7258118401}, std::time_t{1714521601}}) {
    // The expected text is made from the same time in the machine's own zone, so the test holds in
    // whatever zone it runs.
    test::SetModificationTime(path, time);
    EXPECT_EQ(FileDateText(path, kPlainDateFormats),
              DateColumnText(test::LocalTime(time), kPlainDateFormats));
  }
  // This name was never written in the tree; a file whose time can't be read gives an empty text,
  // not an exception.
  EXPECT_EQ(FileDateText(tree / "vanished.htm", kPlainDateFormats), "");
}

TEST(ResultRows, ColumnsInBothStyles) {
  struct RowCase {
    Text path;
    PathStyle style;
    Text name, extension, folder, currentFolder;
  };
  // The folder handed over as the current one keeps its letter case, while the row's name,
  // extension and folder are lowercased. Only ASCII letters change: the bytes C3 84 stay as they
  // are and the Z after them becomes z. In the Windows style "/" separates nothing, so
  // "C:\Web/Site\X.htm" is split at its last "\".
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
    // An assertion that stops the test, because the lines below index the three events directly.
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

// Every reason of a failed row has texts of its own: a table entry under a wrong key would
// leave its reason to the last entry's "未知错误" (or another reason's words) unseen. Each is
// reached from the error or the transform's outcome that it stands for, with the remark that
// the row then shows.
TEST(Reasons, EachHasItsOwnTextsAndComesFromItsError) {
  using Source = std::variant<std::error_code, PageFailure, std::monostate>;
  // One row of the table: a reason, what leads to it, and the remark expected for it. A source of
  // monostate has only its texts checked, as there is no error to map.
  struct Case {
    FailureReason reason;
    Source source;  // monostate: set by the jobs themselves
    const char* remark;
  };
  const Case cases[] = {
      {FailureReason::kNotProtectedPage, PageFailure::kNotProtectedPage, "不是加密网页"},
      {FailureReason::kNulByte, PageFailure::kNulByte, "文件含有空字节"},
      {FailureReason::kUnrepresentable, PageFailure::kUnrepresentable, "字符无法转换"},
      {FailureReason::kUnservedCharset, PageFailure::kUnservedCharset, "不支持的字符集"},
      {FailureReason::kSymbolicLink, FileErrc::kIsSymbolicLink, "符号链接未处理"},
      {FailureReason::kNotRegularFile, FileErrc::kNotRegularFile, "不是普通文件"},
      {FailureReason::kNotAFolder, SystemError(ENOTDIR), "不是文件夹"},
      {FailureReason::kFolderMoved, FileErrc::kFolderMoved, "文件夹已被移动"},
      {FailureReason::kBackupFailed, std::monostate{}, "备份文件失败"},
      {FailureReason::kNoSpace, SystemError(ENOSPC), "磁盘空间不足"},
#ifdef EDQUOT
      {FailureReason::kQuotaExceeded, SystemError(EDQUOT), "超出磁盘配额"},
#else
      {FailureReason::kQuotaExceeded, std::monostate{}, "超出磁盘配额"},
#endif
      {FailureReason::kNoPermission, SystemError(EACCES), "没有权限"},
      {FailureReason::kNotFound, SystemError(ENOENT), "文件不存在"},
      {FailureReason::kReadOnlyFileSystem, SystemError(EROFS), "只读文件系统"},
      {FailureReason::kFileTooLarge, SystemError(EFBIG), "文件太大"},
      {FailureReason::kNameTooLong, SystemError(ENAMETOOLONG), "文件名太长"},
      {FailureReason::kFileBusy, SystemError(EBUSY), "文件正在使用"},
      {FailureReason::kTooManyOpenFiles, SystemError(EMFILE), "打开的文件过多"},
      {FailureReason::kOutOfMemory, PageFailure::kOutOfMemory, "内存不足"},
      {FailureReason::kInputOutput, SystemError(EIO), "读写错误"},
      {FailureReason::kFolderBusy, FileErrc::kFolderBusy, "该目录正在被另一个操作处理"},
      {FailureReason::kOtherTree, FileErrc::kOtherTree, "与输出目录重叠"},
      {FailureReason::kOther, SystemError(EPROTO), "未知错误"},
  };
  // Every reason but kNone, each once: the enumeration's values run from kNone to kOther.
  ASSERT_EQ(std::size(cases), static_cast<std::size_t>(FailureReason::kOther));
  // Sets of std::string compare the characters and not the pointers, so two reasons that share the
  // same words are caught when the second insert returns false.
  std::set<std::string> remarks, meanings;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.remark);
    // The table must follow the order of the enumeration: the entry at index 0 has the value 1,
    // since kNone takes 0. A new reason therefore needs its row at the matching place.
    EXPECT_EQ(static_cast<std::size_t>(c.reason), i + 1);
    const ReasonText& text = TextOf(c.reason);
    EXPECT_STREQ(text.remark, c.remark);
    EXPECT_STRNE(text.meaning, "");
    EXPECT_TRUE(remarks.insert(text.remark).second);
    EXPECT_TRUE(meanings.insert(text.meaning).second) << text.meaning;
    // std::get_if gives null when the variant holds another type, so each source goes to the one
    // mapping that takes it.
    if (const auto* error = std::get_if<std::error_code>(&c.source)) {
      EXPECT_EQ(ReasonOfFileError(*error), c.reason);
    } else if (const auto* failure = std::get_if<PageFailure>(&c.source)) {
      PageOutcome outcome;
      outcome.failure = *failure;
      EXPECT_EQ(ReasonOfOutcome(outcome), c.reason);
    }
  }
  // kNone stands for no failure. Its texts are empty, which the loop above would reject, so it is
  // checked apart from the table.
  EXPECT_STREQ(TextOf(FailureReason::kNone).remark, "");
  EXPECT_STREQ(TextOf(FailureReason::kNone).meaning, "");
  // A read or a write that failed is told by its error.
  PageOutcome write;
  // kWriteFailed alone does not tell the cause; the errno value stored beside it does, and ENOSPC
  // leads to the same reason as in the table.
  write.failure = PageFailure::kWriteFailed;
  write.error = ENOSPC;
  EXPECT_EQ(ReasonOfOutcome(write), FailureReason::kNoSpace);
}

}  // namespace
}  // namespace mirvane
