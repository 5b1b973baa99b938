#include "ui/ResultListRules.h"

#include <algorithm>
#include <numeric>

namespace mirvane {
namespace {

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
    if (cell.find_first_of(u"\t\r\n") == std::u16string_view::npos) {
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

}  // namespace mirvane
