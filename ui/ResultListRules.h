#pragma once
// What the result list does beyond showing rows, free of any toolkit: how its columns sort,
// the text that copying rows gives, the status line, and how the columns share the width.
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirvane {

// Texts compared as a reader expects: runs of ASCII digits as whole numbers ("page2" before
// "page10"), everything else by code unit. Negative, zero or positive.
int CompareNatural(std::u16string_view a, std::u16string_view b);

// The key that the date column sorts by: the time as shown (its seconds taken down to an even
// number); a row that shows no date sorts before every dated one.
std::int64_t DateSortKey(std::optional<std::time_t> modified);

// Appends one line of copied rows: the cells separated by tabs, then a line feed. A cell that
// holds a tab or a line break is put in double quotes, its own quotes doubled, so that every
// line stays one row of the same columns when pasted into a spreadsheet.
void AppendCopyLine(std::u16string& out, const std::vector<std::u16string_view>& cells);

// The counts that the status line under the list shows.
struct StatusCounts {
  int done = 0;    // rows that read "完成"
  int failed = 0;  // rows that read "失败"
};
// The status line's text, UTF-8.
std::string StatusLineText(const StatusCounts& counts);

// The widths of the seven columns for a list whose rows are width pixels wide. The first six
// have their natural widths (given), the name and folder columns grow with any width beyond
// the natural total as the window widens, and the remark column takes what is left, never
// less than its minimum.
std::vector<int> ColumnWidths(int width, const std::vector<int>& natural, int remarkMinimum);

}  // namespace mirvane
