#include "desk/ResultRows.h"

#include <algorithm>
#include <numeric>
#include <utility>

#include "batch/Report.h"
#include "codec/CodePage.h"

namespace mirvane::desk {

const std::array<const char*, kColumnCount> kColumnHeaders{"序号", "状态", "文件名", "扩展名",
                                                           "路径", "日期", "备注"};

namespace {

constexpr char16_t kFailedText[] = u"失败";

std::u16string NumberText(int number) {
  const std::string digits = std::to_string(number);
  return std::u16string(digits.begin(), digits.end());
}

std::u16string FromUtf8(const char* text) { return ToWide(text, CodePage::Utf8); }

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// The end of the run of digits that starts at i.
std::size_t DigitsEnd(std::u16string_view text, std::size_t i) {
  while (i < text.size() && IsDigit(text[i])) ++i;
  return i;
}

// Two runs of digits as whole numbers, of any length: leading zeros left out, then the longer
// number is the greater, then digit by digit.
int CompareNumbers(std::u16string_view a, std::u16string_view b) {
  auto significant = [](std::u16string_view digits) {
    const std::size_t first = std::min(digits.find_first_not_of(u'0'), digits.size());
    return digits.substr(first);
  };
  const std::u16string_view x = significant(a), y = significant(b);
  if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
  const int order = x.compare(y);
  return order < 0 ? -1 : order > 0 ? 1 : 0;
}

}  // namespace

int CompareNatural(std::u16string_view a, std::u16string_view b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (IsDigit(a[i]) && IsDigit(b[j])) {
      const std::size_t endA = DigitsEnd(a, i), endB = DigitsEnd(b, j);
      if (const int order = CompareNumbers(a.substr(i, endA - i), b.substr(j, endB - j)))
        return order;
      i = endA;
      j = endB;
      continue;
    }
    if (a[i] != b[j]) return a[i] < b[j] ? -1 : 1;
    ++i;
    ++j;
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  // Equal as numbers ("007" and "7"): the plain comparison decides, so that the order is total.
  const int order = a.compare(b);
  return order < 0 ? -1 : order > 0 ? 1 : 0;
}

std::int64_t DateSortKey(std::optional<std::time_t> modified) {
  if (!modified) return INT64_MIN;
  const std::int64_t seconds = *modified;
  // Taken down to an even number, towards minus infinity, as the column shows it.
  return seconds - (((seconds % 2) + 2) % 2);
}

void AppendCopyLine(std::u16string& out, const std::vector<std::u16string_view>& cells) {
  bool first = true;
  for (std::u16string_view cell : cells) {
    if (!first) out += u'\t';
    first = false;
    // Quoted when it holds a line or cell break, or starts with a quote (which would be read
    // as the start of a quoted cell).
    if (cell.find_first_of(u"\t\r\n") == std::u16string_view::npos &&
        (cell.empty() || cell.front() != u'"')) {
      out += cell;
      continue;
    }
    out += u'"';
    for (char16_t c : cell) {
      if (c == u'"') out += u'"';
      out += c;
    }
    out += u'"';
  }
  out += u'\n';
}

std::string StatusLineText(const StatusCounts& counts) {
  return "完成: " + std::to_string(counts.done) +
         " 个文件    失败: " + std::to_string(counts.failed) + " 个文件";
}

std::vector<int> ColumnWidths(int width, const std::vector<int>& natural, int remarkMinimum) {
  std::vector<int> widths = natural;
  const int used = std::accumulate(natural.begin(), natural.end(), 0);
  const int slack = width - used - remarkMinimum;
  if (slack > 0 && widths.size() >= 5) {
    // A fifth of the extra width each to the name and the folder; the remark takes the rest.
    widths[2] += slack / 5;
    widths[4] += slack / 5;
  }
  const int taken = std::accumulate(widths.begin(), widths.end(), 0);
  widths.push_back(std::max(remarkMinimum, width - taken));
  return widths;
}

int ResultRows::Count() const { return static_cast<int>(rows_.size()); }

const ResultRows::Row& ResultRows::Shown(int row) const {
  return rows_[static_cast<std::size_t>(order_[static_cast<std::size_t>(row)])];
}

bool ResultRows::Before(int a, int b) const {
  const Row& x = rows_[static_cast<std::size_t>(a)];
  const Row& y = rows_[static_cast<std::size_t>(b)];
  int order = 0;
  if (sortColumn_ == kDateColumn) {
    const auto keyX = DateSortKey(x.entry.modified);
    const auto keyY = DateSortKey(y.entry.modified);
    order = keyX < keyY ? -1 : keyX > keyY ? 1 : 0;
  } else if (sortColumn_ > kNumberColumn && sortColumn_ < kColumnCount) {
    const auto column = static_cast<std::size_t>(sortColumn_ - 1);
    order = CompareNatural(x.entry.cells[column], y.entry.cells[column]);
  }
  // Rows that are equal in the column keep the order in which they arrived.
  if (order == 0) order = x.number < y.number ? -1 : x.number > y.number ? 1 : 0;
  return ascending_ ? order < 0 : order > 0;
}

void ResultRows::Append(std::vector<ResultEntry>&& rows) {
  if (AppendAtEnd(std::move(rows))) MergeAppended();
}

bool ResultRows::AppendAtEnd(std::vector<ResultEntry>&& rows) {
  MergeAppended();
  if (rows.empty()) return false;
  shownAtValid_ = false;
  const int first = Count();
  rows_.reserve(rows_.size() + rows.size());
  order_.reserve(rows_.size() + rows.size());
  for (ResultEntry& entry : rows) {
    const int number = Count() + 1;
    if (entry.cells[0] == kFailedText)
      ++counts_.failed;
    else
      ++counts_.done;
    rows_.push_back(Row{number, std::move(entry)});
  }
  const std::size_t oldSize = order_.size();
  for (int i = first; i < Count(); ++i) order_.push_back(i);
  merged_ = order_.size();
  if (sortColumn_ < 0) return false;
  // The new rows go in at the end, already in the chosen order among themselves.
  std::sort(order_.begin() + static_cast<std::ptrdiff_t>(oldSize), order_.end(),
            [this](int a, int b) { return Before(a, b); });
  if (oldSize == 0 || !Before(order_[oldSize], order_[oldSize - 1])) return false;
  merged_ = oldSize;
  return true;
}

void ResultRows::MergeAppended() {
  if (merged_ >= order_.size()) return;
  shownAtValid_ = false;
  const std::size_t oldSize = merged_;
  merged_ = order_.size();
  // Each new row's place among the old ones is found by halving, so a batch costs few
  // comparisons however long the list; then the two runs are laid out in one pass.
  std::vector<int> merged;
  merged.reserve(order_.size());
  auto old = order_.begin();
  const auto oldEnd = order_.begin() + static_cast<std::ptrdiff_t>(oldSize);
  for (auto added = oldEnd; added != order_.end(); ++added) {
    const auto place =
        std::upper_bound(old, oldEnd, *added, [this](int a, int b) { return Before(a, b); });
    merged.insert(merged.end(), old, place);
    merged.push_back(*added);
    old = place;
  }
  merged.insert(merged.end(), old, oldEnd);
  order_.swap(merged);
}

void ResultRows::Clear() {
  counts_ = {};
  rows_.clear();
  rows_.shrink_to_fit();
  order_.clear();
  order_.shrink_to_fit();
  merged_ = 0;
  shownAtValid_ = false;
}

void ResultRows::Sort(int column, bool ascending) {
  MergeAppended();
  sortColumn_ = column >= 0 && column < kColumnCount ? column : -1;
  ascending_ = sortColumn_ < 0 ? true : ascending;
  shownAtValid_ = false;
  // The number breaks every tie, so the order is total and a plain sort gives the same
  // result as a stable one.
  std::sort(order_.begin(), order_.end(), [this](int a, int b) { return Before(a, b); });
}

int ResultRows::SortColumn() const { return sortColumn_; }
bool ResultRows::SortAscending() const { return ascending_; }

std::u16string ResultRows::Cell(int row, int column) const {
  if (row < 0 || row >= Count() || column < 0 || column >= kColumnCount) return {};
  const Row& r = Shown(row);
  return column == kNumberColumn ? NumberText(r.number)
                                 : r.entry.cells[static_cast<std::size_t>(column - 1)];
}

std::u16string ResultRows::FolderOf(int row) const {
  if (row < 0 || row >= Count()) return {};
  const Row& r = Shown(row);
  return r.entry.folderPath.empty() ? r.entry.cells[3] : r.entry.folderPath;
}

std::u16string ResultRows::CopyText(std::vector<int> rows) const {
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  std::u16string out;
  std::vector<std::u16string> header;
  std::vector<std::u16string_view> cells(kColumnCount);
  for (const char* caption : kColumnHeaders) header.push_back(FromUtf8(caption));
  for (std::size_t column = 0; column < header.size(); ++column) cells[column] = header[column];
  AppendCopyLine(out, cells);
  for (int row : rows) {
    if (row < 0 || row >= Count()) continue;
    const Row& r = Shown(row);
    const std::u16string number = NumberText(r.number);
    cells[0] = number;
    for (std::size_t column = 1; column < kColumnCount; ++column)
      cells[column] = r.entry.cells[column - 1];
    AppendCopyLine(out, cells);
  }
  return out;
}

const StatusCounts& ResultRows::Counts() const { return counts_; }

int ResultRows::ArrivalIndex(int row) const {
  if (row < 0 || row >= Count()) return -1;
  return order_[static_cast<std::size_t>(row)];
}

int ResultRows::ShownIndex(int arrival) const {
  if (arrival < 0 || arrival >= Count()) return -1;
  if (!shownAtValid_) {
    shownAt_.assign(order_.size(), 0);
    for (std::size_t i = 0; i < order_.size(); ++i)
      shownAt_[static_cast<std::size_t>(order_[i])] = static_cast<int>(i);
    shownAtValid_ = true;
  }
  return shownAt_[static_cast<std::size_t>(arrival)];
}

std::vector<int> NaturalColumnWidths(const std::function<int(const std::string&)>& textWidth,
                                     const DateFormats& dates,
                                     const std::function<int(int)>& pixels) {
  const int padding = pixels(14);   // the cell's margins
  const int sortMark = pixels(12);  // room for the header's sort mark
  auto fit = [&](const char* header, const std::string& widest) {
    return std::max(textWidth(header) + padding + sortMark, textWidth(widest) + padding);
  };
  std::tm late{};
  late.tm_year = 2028 - 1900;
  late.tm_mon = 11;
  late.tm_mday = 28;
  late.tm_hour = 20;
  late.tm_min = 58;
  late.tm_sec = 58;
  const std::string date = DateColumnText(late, dates);
  return {fit(kColumnHeaders[0], "000000"),
          fit(kColumnHeaders[1], "完成"),
          pixels(110),
          fit(kColumnHeaders[3], ".shtml"),
          pixels(130),
          fit(kColumnHeaders[5], date)};
}

}  // namespace mirvane::desk
