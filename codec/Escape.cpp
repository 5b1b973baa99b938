#include "codec/Escape.h"

#include <array>
#include <cstring>

#include "codec/CodePageCore.h"
#include "codec/Memory.h"

namespace mirvane {
namespace {

using detail::ChunkedAppender;

// The escaped form of every code unit below 0x100: the character itself for ASCII letters and
// digits, "%" and two upper-case digits otherwise. Four bytes, so that one store copies it.
struct ByteEscape {
  char text[3];
  std::uint8_t length;
};

constexpr char kUpperDigits[] = "0123456789ABCDEF";

constexpr bool IsAsciiAlnum(unsigned c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

constexpr std::array<ByteEscape, 256> kByteEscapes = [] {
  std::array<ByteEscape, 256> table{};
  for (unsigned c = 0; c < 256; ++c) {
    if (IsAsciiAlnum(c)) {
      table[c] = {{static_cast<char>(c), 0, 0}, 1};
    } else {
      table[c] = {{'%', kUpperDigits[c >> 4], kUpperDigits[c & 15]}, 3};
    }
  }
  return table;
}();

// Two upper-case digits of every byte value.
constexpr std::array<std::array<char, 2>, 256> kHexPairs = [] {
  std::array<std::array<char, 2>, 256> table{};
  for (unsigned c = 0; c < 256; ++c) table[c] = {kUpperDigits[c >> 4], kUpperDigits[c & 15]};
  return table;
}();

// The value of a hexadecimal digit in either case. Any other byte counts as 0: that is the
// value a malformed escape's bad or missing digits take (see HexToWord).
constexpr std::array<std::uint8_t, 256> kDigitValues = [] {
  std::array<std::uint8_t, 256> table{};
  for (unsigned c = '0'; c <= '9'; ++c) table[c] = static_cast<std::uint8_t>(c - '0');
  for (unsigned c = 'a'; c <= 'f'; ++c) table[c] = static_cast<std::uint8_t>(c - 'a' + 10);
  for (unsigned c = 'A'; c <= 'F'; ++c) table[c] = static_cast<std::uint8_t>(c - 'A' + 10);
  return table;
}();

constexpr std::size_t kLineBreakLength = 6;  // "%0D%0A"

inline std::size_t EscapedLength(char16_t u) { return u < 0x100 ? kByteEscapes[u].length : 6; }

inline void PutEscaped(ChunkedAppender<Text>& out, char16_t u) {
  char* d = out.Tail();
  if (u < 0x100) {
    std::memcpy(d, &kByteEscapes[u], sizeof(ByteEscape));
    out.Advance(kByteEscapes[u].length);
  } else {
    d[0] = '%';
    d[1] = 'u';
    std::memcpy(d + 2, kHexPairs[u >> 8].data(), 2);
    std::memcpy(d + 4, kHexPairs[u & 0xFF].data(), 2);
    out.Advance(6);
  }
}

template <class Emit>
void DecodeLine(std::string_view line, CodePage page, Emit&& emit) {
  if (page == CodePage::Utf8) {
    detail::DecodeUtf8(line, emit);
  } else {
    detail::DecodeCp936(line, emit);
  }
}

// What may stand in escaped text: bit 1 for a character that stands for itself (ASCII
// letters, digits and @*_+-./, as a browser's escape leaves them), bit 2 for a hexadecimal
// digit.
constexpr std::uint8_t kPlain = 1;
constexpr std::uint8_t kHex = 2;
constexpr std::array<std::uint8_t, 256> kEscapedClasses = [] {
  std::array<std::uint8_t, 256> table{};
  for (unsigned c = 0; c < 256; ++c) {
    if (IsAsciiAlnum(c)) table[c] |= kPlain;
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) table[c] |= kHex;
  }
  for (unsigned char c : std::string_view("@*_+-./")) table[c] |= kPlain;
  return table;
}();

// Calls emit(char16_t) for the code unit of every item of any text. Returns whether the text
// was escaped text throughout (see IsEscapedText); the items are the same either way.
template <class Emit>
bool UnescapeEach(std::string_view s, Emit&& emit) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  const auto& cls = kEscapedClasses;
  unsigned valid = kPlain;  // stays set while every item is well-formed
  std::size_t i = 0;
  while (i < n) {
    const unsigned c = p[i];
    if (c != '%') {
      valid &= cls[c];
      emit(static_cast<char16_t>(c));
      ++i;
    } else if (i + 1 < n && p[i + 1] == 'u') {
      if (i + 6 > n) {
        emit(static_cast<char16_t>(HexToWord(s.substr(i + 2))));
        return false;
      }
      valid &= (cls[p[i + 2]] & cls[p[i + 3]] & cls[p[i + 4]] & cls[p[i + 5]]) >> 1;
      emit(static_cast<char16_t>((kDigitValues[p[i + 2]] << 12) | (kDigitValues[p[i + 3]] << 8) |
                                 (kDigitValues[p[i + 4]] << 4) | kDigitValues[p[i + 5]]));
      i += 6;
    } else {
      if (i + 3 > n) {
        emit(static_cast<char16_t>(HexToByte(s.substr(i + 1))));
        return false;
      }
      valid &= (cls[p[i + 1]] & cls[p[i + 2]]) >> 1;
      emit(static_cast<char16_t>((kDigitValues[p[i + 1]] << 4) | kDigitValues[p[i + 2]]));
      i += 3;
    }
  }
  return valid != 0;
}

// Unescapes and converts to the code page, calling put(char) for every byte. The code units
// pass through a small buffer; a high surrogate at its end waits for the next round, so a
// surrogate pair split across two rounds still converts as one character.
template <class Put>
bool UnescapeConvert(std::string_view escaped, CodePage page, Put&& put) {
  std::array<char16_t, 4096> units;
  std::size_t count = 0;
  auto encode = [&](bool final) {
    const std::u16string_view view(units.data(), count);
    const std::size_t used = page == CodePage::Utf8 ? detail::EncodeUtf8(view, final, put)
                                                    : detail::EncodeCp936(view, final, put);
    std::copy(units.begin() + used, units.begin() + count, units.begin());
    count -= used;
  };
  const bool escapedText = UnescapeEach(escaped, [&](char16_t u) {
    units[count++] = u;
    if (count == units.size()) encode(false);
  });
  encode(true);
  return escapedText;
}

}  // namespace

Text EscapeText(std::u16string_view wide) {
  std::size_t length = 0;
  for (char16_t u : wide) length += EscapedLength(u);
  Text text;
  detail::ReserveLarge(text, length);
  ChunkedAppender<Text> out(text);
  for (char16_t u : wide) PutEscaped(out, u);
  out.Flush();
  return text;
}

void EscapeLinesInto(const LineList& lines, Text& out, CodePage page) {
  // First the exact length, so that the output is allocated once and never moves.
  std::size_t length = 0;
  for (const Text& line : lines) {
    DecodeLine(line, page, [&](char16_t u) { length += EscapedLength(u); });
  }
  if (lines.size() > 1) length += (lines.size() - 1) * kLineBreakLength;
  detail::ReserveLarge(out, out.size() + length + ChunkedAppender<Text>::kSlack);

  ChunkedAppender<Text> appender(out);
  bool first = true;
  for (const Text& line : lines) {
    if (!first) {
      std::memcpy(appender.Tail(), "%0D%0A", kLineBreakLength);
      appender.Advance(kLineBreakLength);
    }
    first = false;
    DecodeLine(line, page, [&](char16_t u) { PutEscaped(appender, u); });
  }
  appender.Flush();
}

Text EscapeLines(const LineList& lines) {
  Text text;
  EscapeLinesInto(lines, text);
  return text;
}

WideText UnescapeText(std::string_view escaped) {
  WideText wide;
  detail::ReserveLarge(wide, escaped.size());  // an upper bound: every item takes at least one position
  ChunkedAppender<WideText> out(wide);
  UnescapeEach(escaped, [&](char16_t u) { out.Put(u); });
  out.Flush();
  return wide;
}

namespace {

// One pass into a text reserved at the upper bound of two bytes per position (a plain byte
// 0x80 to 0xFF is one code unit, which can take two bytes in either code page), cut to its
// length at the end; the part of the reservation that is never written takes no memory.
Text UnescapeToText(std::string_view escaped, CodePage page, bool& escapedText) {
  Text text;
  detail::ReserveLarge(text, escaped.size() * 2);
  ChunkedAppender<Text> out(text);
  escapedText = UnescapeConvert(escaped, page, [&](char c) { out.Put(c); });
  out.Flush();
  return text;
}

}  // namespace

Text UnescapeToText(std::string_view escaped, CodePage page) {
  bool escapedText = false;
  return UnescapeToText(escaped, page, escapedText);
}

std::optional<Text> UnescapeEscapedText(std::string_view escaped, CodePage page) {
  bool escapedText = false;
  Text text = UnescapeToText(escaped, page, escapedText);
  if (!escapedText) return std::nullopt;
  return text;
}

bool IsEscapedText(std::string_view text) {
  return UnescapeEach(text, [](char16_t) {});
}

// The characters are read in pairs, high digit first; HexToWord's first pair is the high
// byte. A malformed escape still has a value: a character that is not a hexadecimal digit,
// and a digit that the end of the text cuts off, counts as 0. So "4" gives 0x40 from
// HexToByte and 0x4000 from HexToWord, and "%%41" starts with the byte 0x04.
namespace {

unsigned HexValue(std::string_view digits, std::size_t count) {
  unsigned value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned digit = i < digits.size() ? kDigitValues[static_cast<unsigned char>(digits[i])] : 0;
    value = (value << 4) | digit;
  }
  return value;
}

}  // namespace

std::uint16_t HexToWord(std::string_view digits) { return static_cast<std::uint16_t>(HexValue(digits, 4)); }

std::uint8_t HexToByte(std::string_view digits) { return static_cast<std::uint8_t>(HexValue(digits, 2)); }

}  // namespace mirvane
