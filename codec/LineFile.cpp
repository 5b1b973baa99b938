#include "codec/LineFile.h"

#include <cstdint>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace mirvane {
namespace {

// Position of the first CR or LF at or after from, or the end of the text.
std::size_t FindBreak(std::string_view text, std::size_t from) {
  const char* p = text.data();
  const std::size_t n = text.size();
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  auto hasByte = [](std::uint64_t word, std::uint64_t pattern) {
    const std::uint64_t v = word ^ pattern;
    return ((v - kOnes) & ~v & kHighs) != 0;
  };
  std::size_t i = from;
#ifdef __SSE2__
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  for (; i + 16 <= n; i += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const int mask =
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(block, cr), _mm_cmpeq_epi8(block, lf)));
    if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
  }
#endif
  for (; i + 8 <= n; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, p + i, 8);
    if (hasByte(word, kOnes * '\r') || hasByte(word, kOnes * '\n')) break;
  }
  for (; i < n; ++i) {
    if (p[i] == '\r' || p[i] == '\n') return i;
  }
  return n;
}

// The text up to its first NUL.
std::string_view UpToNul(std::string_view text) {
  const void* nul = std::memchr(text.data(), '\0', text.size());
  return nul == nullptr ? text : text.substr(0, static_cast<const char*>(nul) - text.data());
}

// Calls line(start, length) for every line of a text that holds no NUL.
template <class Line>
void ForEachLine(std::string_view text, Line&& line) {
  const std::size_t n = text.size();
  std::size_t start = 0;
  while (start < n) {
    const std::size_t end = FindBreak(text, start);
    line(start, end - start);
    if (end == n) return;
    start = end + (text[end] == '\r' && end + 1 < n && text[end + 1] == '\n' ? 2 : 1);
  }
}

}  // namespace

LineList SplitLines(std::string_view text) {
  text = UpToNul(text);
  LineList lines;
  ForEachLine(text, [&](std::size_t start, std::size_t length) {
    lines.emplace_back(text.substr(start, length));
  });
  return lines;
}

void LoadLineListFromBytes(Text data, LineList& lines) {
  bool cutAtNul = false;
  LoadLineListFromBytes(std::move(data), lines, cutAtNul);
}

void LoadLineListFromBytes(Text data, LineList& lines, bool& cutAtNul) {
  lines.clear();
  const std::size_t length = UpToNul(data).size();
  cutAtNul = length != data.size();
  data.resize(length);

  std::size_t count = 0;
  std::size_t longestStart = 0;
  std::size_t longestLength = 0;
  std::size_t longestIndex = 0;
  ForEachLine(data, [&](std::size_t start, std::size_t length) {
    if (length > longestLength) {
      longestStart = start;
      longestLength = length;
      longestIndex = count;
    }
    ++count;
  });
  lines.reserve(count);

  // A file that is mostly one line (a protected page is) hands its buffer over to that line
  // instead of copying it, so that the file is never held twice.
  const bool reuseBuffer = longestLength >= data.size() / 2 && longestLength > 0;
  std::size_t index = 0;
  ForEachLine(data, [&](std::size_t start, std::size_t length) {
    if (reuseBuffer && index == longestIndex) {
      lines.emplace_back();
    } else {
      lines.emplace_back(data, start, length);
    }
    ++index;
  });
  if (reuseBuffer) {
    data.erase(0, longestStart);
    data.resize(longestLength);
    lines[longestIndex] = std::move(data);
  }
}

void WriteLines(const LineList& lines, const std::function<void(std::string_view)>& sink) {
  for (const Text& line : lines) {
    sink(line);
    sink("\r\n");
  }
}

}  // namespace mirvane
