#pragma once
// The rows of the result list, free of any toolkit: appended or all removed at once, never
// edited. They show in the order of arrival until the user sorts by a column; rows that arrive
// after that take their places in the chosen order (binary search). Both faces show these rows:
// the Qt face through a table model, the Win32 face through a virtual list view.
// Also the list's rules: sorting, the text that copying gives, the status line, column widths.
#include <array>
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirvane {
struct DateFormats;
}

namespace mirvane::desk {

inline constexpr int kColumnCount = 7;  // number, status, name, extension, folder, date, remark
inline constexpr int kNumberColumn = 0;
inline constexpr int kDateColumn = 5;
// The headers, UTF-8: "序号", "状态", "文件名", "扩展名", "路径", "日期", "备注".
extern const std::array<const char*, kColumnCount> kColumnHeaders;

// One row as it arrives, its texts already in UTF-16 (converted on the worker thread):
// columns 2 to 7, the exact folder of its file (the folder column is lower-cased), and the
// time its date column shows.
struct ResultEntry {
  std::array<std::u16string, 6> cells;
  std::u16string folderPath;
  std::optional<std::time_t> modified;
};

struct StatusCounts {
  int done = 0;    // rows that read "完成"
  int failed = 0;  // rows that read "失败"
};

class ResultRows {
 public:
  int Count() const;
  // Appends in order; each row is numbered with the row count it makes.
  void Append(std::vector<ResultEntry>&& rows);
  void Clear();
  // Sorts by a column (numbers as numbers, dates as dates, texts with their digits read as
  // numbers); a column below 0 brings back the order of arrival.
  void Sort(int column, bool ascending);
  int SortColumn() const;
  bool SortAscending() const;
  // The text of a cell of the row shown at row (0-based), column 0 being the number.
  std::u16string Cell(int row, int column) const;
  // The exact folder of the file of the row shown at row; the folder column when unknown.
  std::u16string FolderOf(int row) const;
  // The header line and the given rows (as shown), in the order shown: cells separated by
  // tabs, each line ended by a line feed; a cell holding a tab or a line break is quoted.
  std::u16string CopyText(std::vector<int> rows) const;
  const StatusCounts& Counts() const;
  // The row index in arrival order (stable across sorting) of the row shown at row, and back;
  // faces keep their selection by it.
  int ArrivalIndex(int row) const;
  int ShownIndex(int arrival) const;

  // Append in two steps, for a face that announces the new rows before it moves them: the
  // rows go in at the end of the order shown, in the chosen order among themselves, and the
  // result says whether some belong further up; MergeAppended then puts them there.
  bool AppendAtEnd(std::vector<ResultEntry>&& rows);
  void MergeAppended();

 private:
  struct Row {
    int number;
    ResultEntry entry;
  };
  const Row& Shown(int row) const;
  // Whether the row at index a (in rows_) comes before the one at b in the chosen order.
  bool Before(int a, int b) const;

  std::vector<Row> rows_;   // in the order of arrival
  std::vector<int> order_;  // rows_' indexes in the order shown
  std::size_t merged_ = 0;  // order_ is in the chosen order up to here
  int sortColumn_ = -1;
  bool ascending_ = true;
  StatusCounts counts_;
  mutable std::vector<int> shownAt_;  // order_ inverted, made when asked for
  mutable bool shownAtValid_ = false;
};

// The key that the date column sorts by: the time as shown (its seconds taken down to an even
// number); a row that shows no date sorts before every dated one.
std::int64_t DateSortKey(std::optional<std::time_t> modified);

// Appends one line of copied rows: the cells separated by tabs, then a line feed. A cell that
// holds a tab or a line break is put in double quotes, its own quotes doubled, so that every
// line stays one row of the same columns when pasted into a spreadsheet.
void AppendCopyLine(std::u16string& out, const std::vector<std::u16string_view>& cells);

// The status line's text, UTF-8: "完成: N 个文件    失败: M 个文件".
std::string StatusLineText(const StatusCounts& counts);

// The widths of the seven columns for a list whose rows are width pixels wide. The first six
// have their natural widths (given), the name and folder columns grow with any width beyond
// the natural total, and the remark column takes what is left, never less than its minimum.
std::vector<int> ColumnWidths(int width, const std::vector<int>& natural, int remarkMinimum);

// The natural widths of the first six columns: the number, status, extension and date
// columns as wide as their widest text (a date in the given formats, a six-figure number) or
// their header with its sort mark; the name and folder columns a share of the default width.
// textWidth measures a UTF-8 text in the list's font; pixels turns a length at 96 dots per
// inch into the face's own.
std::vector<int> NaturalColumnWidths(const std::function<int(const std::string&)>& textWidth,
                                     const DateFormats& dates,
                                     const std::function<int(int)>& pixels);
// The least width of the remark column, at 96 dots per inch.
inline constexpr int kRemarkMinimum = 120;

// Texts compared as a reader expects: runs of ASCII digits as whole numbers.
int CompareNatural(std::u16string_view a, std::u16string_view b);

}  // namespace mirvane::desk
