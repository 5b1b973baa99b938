#include "codec/Escape.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "codec/CodePageCore.h"
#include "codec/LineFile.h"
#include "base/Memory.h"
#include "codec/escape/Kernels.h"
#include "codec/escape/Scalar.h"

// The public functions of the escaper and unescaper: they size the output, cut the text into
// pieces that stay in the cache and call the kernels chosen for the processor on each piece
// (codec/escape/).
namespace mirvane {
namespace {

// Code page 936 and UTF-8 are escaped through their own tables; every other code page through
// its charset.
bool HasOwnTables(CodePage page) { return page == CodePage::Cp936 || page == CodePage::Utf8; }

using detail::ChunkedAppender;
using detail::EscapeKernel;
using detail::EscapeKernels;

// What the code page 936 escaper reads.
EscapeContext Cp936Context() { return {&detail::Cp936(), detail::Cp936PairEscapes(), nullptr}; }

// The escaped length of [p, end).
template <bool kBreaks, class Escaper>
std::size_t EscapedLength(const Escaper& escaper, const Byte* p, const Byte* end) {
  std::size_t length = 0;
  while (p < end) {
    if constexpr (kBreaks) {
      if (*p == '\r' || *p == '\n') {
        length += kLineBreakLength;
        p += (*p == '\r' && end - p >= 2 && p[1] == '\n') ? 2 : 1;
        continue;
      }
    }
    p = escaper.Decode(p, end, [&](char16_t u) { length += EscapedLength(u); });
  }
  return length;
}

const Byte* Begin(std::string_view line) { return reinterpret_cast<const Byte*>(line.data()); }
const Byte* End(std::string_view line) { return Begin(line) + line.size(); }

// Escapes the lines through a chunk that stays in the cache and goes to out whenever it fills;
// the escaped CR LF stands between lines. With kBreaks the lines may hold line breaks of their
// own, which are escaped as breaks (see EscapeOne). out is reserved once at estimate bytes,
// which holds unless stray bytes outweigh the letters and digits; should the chunk then no
// longer fit, the exact length of the rest is reserved once, so that out moves at most once
// and ends with room to spare.
// The escaper measures the rest of the text; kernel (one of the active kernels, for the
// escaper's kind of charset and kBreaks) escapes it, reading context.
template <bool kBreaks, class Lines, class Escaper>
void EscapeLinesWith(const Lines& lines, std::size_t estimate, Text& out, const Escaper& escaper,
                     EscapeKernel kernel, const EscapeContext& context) {
  constexpr std::size_t kChunk = 16384;
  constexpr std::size_t kMinRoom = 256;
  constexpr std::size_t kSlack = 8;
  detail::ReserveLarge(out, out.size() + estimate + kSlack);

  // Room for the loops' stores past what they keep (see EscapeKernel): 64 bytes past the chunk,
  // and 48 of each call's room that it is not given (most is 8 short of room / kMostPerByte).
  char chunk[kChunk + 64];
  char* d = chunk;
  bool exact = false;
  // Hands the chunk to out; the escaping goes on at line index at position from, after a
  // line break first when withBreak.
  auto flush = [&](std::size_t index, const Byte* from, bool withBreak) {
    const auto pending = static_cast<std::size_t>(d - chunk);
    if (!exact && out.capacity() - out.size() < pending + kSlack) {
      std::size_t rest = pending + (withBreak ? kLineBreakLength : 0);
      if (index < lines.size()) rest += EscapedLength<kBreaks>(escaper, from, End(lines[index]));
      for (std::size_t i = index + 1; i < lines.size(); ++i) {
        rest += kLineBreakLength + EscapedLength<kBreaks>(escaper, Begin(lines[i]), End(lines[i]));
      }
      detail::ReserveLarge(out, out.size() + rest + kSlack);
      exact = true;
    }
    out.append(chunk, pending);
    d = chunk;
  };
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Byte* p = Begin(lines[i]);
    const Byte* end = End(lines[i]);
    if (i > 0) {
      if (static_cast<std::size_t>(chunk + kChunk - d) < kMinRoom) flush(i, p, true);
      std::memcpy(d, "%0D%0A", kLineBreakLength);
      d += kLineBreakLength;
    }
    while (p < end) {
      auto room = static_cast<std::size_t>(chunk + kChunk - d);
      if (room < kMinRoom) {
        flush(i, p, false);
        room = kChunk;
      }
      const std::size_t most = room / kMostPerByte - 8;
      const Byte* stop = static_cast<std::size_t>(end - p) > most ? p + most : end;
      p = kernel(context, Begin(lines[i]), p, stop, end, d);
    }
  }
  flush(lines.size(), nullptr, false);
}

struct WidePut {
  void operator()(char16_t*& d, char16_t u) const { *d++ = u; }
  void Finish(char16_t*&) const {}
};

// The active unescape kernel, with or without the check (see UnescapeKernel).
template <bool kCheck>
const Byte* UnescapeWideItems(const Byte* p, const Byte* stop, const Byte* end, char16_t*& out,
                              unsigned& valid) {
  const EscapeKernels& kernels = detail::ActiveEscapeKernels();
  return (kCheck ? kernels.unescapeChecked : kernels.unescape)(p, stop, end, out, valid);
}

// Runs the items of the whole text through a chunk that goes to out whenever it fills;
// returns whether the text was escaped text throughout. put(Unit*&, char16_t) writes what one
// code unit becomes, at most kMostPerItem units. Code units are unescaped straight into the
// chunk; what a code page makes of them is either unescaped into code units a piece of the
// text at a time first and then put one by one (Put::kFromUnits), or put as each item is read.
template <bool kCheck, std::size_t kMostPerItem, class String, class Put>
[[nodiscard]] bool UnescapeInto(std::string_view escaped, String& out, Put&& put) {
  using Unit = typename String::value_type;
  constexpr std::size_t kChunk = 8192;
  // Every item takes at least one byte of the text, so a piece gives at most as many units.
  constexpr std::size_t kPiece = std::is_same_v<std::decay_t<Put>, WidePut> ? kChunk : 4096;
  Unit chunk[kMostPerItem * kPiece + 16];
  Unit* const chunkEnd = chunk + kMostPerItem * kPiece;
  Unit* d = chunk;
  unsigned valid = 1;
  const auto* p = reinterpret_cast<const Byte*>(escaped.data());
  const auto* end = p + escaped.size();
  while (p < end) {
    const Byte* stop = static_cast<std::size_t>(end - p) > kPiece ? p + kPiece : end;
    const auto most = kMostPerItem * static_cast<std::size_t>(stop - p);
    if (static_cast<std::size_t>(chunkEnd - d) < most) {
      out.append(chunk, d);
      d = chunk;
    }
    if constexpr (std::is_same_v<std::decay_t<Put>, WidePut>) {
      p = UnescapeWideItems<kCheck>(p, stop, end, d, valid);
    } else if constexpr (std::decay_t<Put>::kFromUnits) {
      char16_t units[kPiece];
      char16_t* u = units;
      p = UnescapeWideItems<kCheck>(p, stop, end, u, valid);
      for (const char16_t* unit = units; unit < u; ++unit) put(d, *unit);
    } else {
      p = UnescapeItems<kCheck>(p, stop, end, valid, [&](char16_t u) { put(d, u); });
    }
  }
  put.Finish(d);
  out.append(chunk, d);
  return valid != 0;
}

// What a code unit becomes in the code page, written at a pointer; a high surrogate waits
// for the next unit. Finish() tells lossy whether a "?" stood in for a code unit.
template <class Encoder>
struct EncodingPut {
  // Through a piece of code units (see UnescapeInto). Code page 936's table lookups are faster
  // in one pass with the reading of the items on text that mixes Chinese and ASCII, where the
  // lookups that follow a wide escape are foreseen; UTF-8's arithmetic is not.
  static constexpr bool kFromUnits = !std::is_same_v<Encoder, detail::Cp936UnitEncoder>;
  Encoder encoder;
  bool& lossy;
  void operator()(char*& d, char16_t u) {
    encoder.Unit(u, [&](char c) { *d++ = c; });
  }
  void Finish(char*& d) {
    encoder.Finish([&](char c) { *d++ = c; });
    lossy = encoder.lossy();
  }
};

}  // namespace

Text EscapeText(std::u16string_view wide) {
  std::size_t length = 0;
  for (char16_t u : wide) length += EscapedLength(u);
  Text text;
  detail::ReserveLarge(text, length);
  ChunkedAppender<Text> out(text);
  for (char16_t u : wide)
    out.Advance(static_cast<std::size_t>(PutEscaped(out.Tail(), u) - out.Tail()));
  out.Flush();
  return text;
}

void EscapeLinesInto(const LineList& lines, Text& out, CodePage page) {
  if (!HasOwnTables(page)) return EscapeLinesInto(lines, out, Charset::Of(page));
  std::size_t bytes = 0;
  for (const Text& line : lines) bytes += line.size();
  const std::size_t breaks = lines.empty() ? 0 : lines.size() - 1;
  const std::size_t estimate = 3 * bytes + breaks * kLineBreakLength;
  const EscapeKernels& kernels = detail::ActiveEscapeKernels();
  if (page == CodePage::Utf8) {
    EscapeLinesWith<false>(lines, estimate, out, Utf8Escaper(), kernels.utf8, {});
  } else {
    const EscapeContext context = Cp936Context();
    EscapeLinesWith<false>(lines, estimate, out, Cp936Escaper(context), kernels.cp936, context);
  }
}

void EscapeTextLinesInto(std::string_view bytes, Text& out, CodePage page) {
  // The lines end at the first NUL, and a break at the very end starts no further line.
  bytes = bytes.substr(0, std::min(bytes.size(), bytes.find('\0')));
  if (bytes.ends_with("\r\n")) {
    bytes.remove_suffix(2);
  } else if (bytes.ends_with('\r') || bytes.ends_with('\n')) {
    bytes.remove_suffix(1);
  }
  // One line holding the breaks: a CR LF is three bytes for each of its bytes, a lone break
  // six for its one byte, which the estimate leaves to the exact reservation.
  if (!HasOwnTables(page)) return EscapeLinesInto(SplitLines(bytes), out, Charset::Of(page));
  const std::array<std::string_view, 1> text = {bytes};
  const EscapeKernels& kernels = detail::ActiveEscapeKernels();
  if (page == CodePage::Utf8) {
    EscapeLinesWith<true>(text, 3 * bytes.size(), out, Utf8Escaper(), kernels.utf8Breaks, {});
  } else {
    const EscapeContext context = Cp936Context();
    EscapeLinesWith<true>(text, 3 * bytes.size(), out, Cp936Escaper(context), kernels.cp936Breaks,
                          context);
  }
}

void EscapeLinesInto(const LineList& lines, Text& out, Charset charset) {
  if (const auto page = charset.codePage()) {
    EscapeLinesInto(lines, out, *page);
  } else if (const detail::SingleByteTables* tables = detail::SingleByteTablesOf(charset.id())) {
    std::size_t bytes = 0;
    for (const Text& line : lines) bytes += line.size();
    const std::size_t breaks = lines.empty() ? 0 : lines.size() - 1;
    EscapeLinesWith<false>(lines, 3 * bytes + breaks * kLineBreakLength, out,
                           SingleByteEscaper(*tables), detail::ActiveEscapeKernels().singleByte,
                           {nullptr, nullptr, tables});
  } else {
    // A multi-byte charset through iconv: the lines joined by CR LF into runs of about 64 KiB,
    // each run converted as wide text and escaped, so that iconv is called per run, not per
    // line. No character of these charsets holds a CR or LF byte, so a run converts as its
    // lines one by one would, and CR LF escapes to the line break "%0D%0A".
    constexpr std::size_t kRun = 65536;
    std::size_t bytes = 0;
    for (const Text& line : lines) bytes += line.size() + 2;
    // Three bytes for each byte, which holds unless stray bytes outweigh the rest; the text
    // grows beyond it as it must.
    detail::ReserveLarge(out, out.size() + 3 * bytes);
    ChunkedAppender<Text> appender(out);
    Text run;
    auto escapeRun = [&] {
      for (const char16_t u : ToWide(run, charset)) {
        char* tail = appender.Tail();
        appender.Advance(static_cast<std::size_t>(PutEscaped(tail, u) - tail));
      }
      run.clear();
    };
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (i > 0) run += "\r\n";
      run += lines[i];
      if (run.size() >= kRun) escapeRun();
    }
    escapeRun();
    appender.Flush();
  }
}

Text EscapeLines(const LineList& lines) {
  Text text;
  EscapeLinesInto(lines, text);
  return text;
}

WideText UnescapeText(std::string_view escaped) {
  WideText wide;
  detail::ReserveLarge(wide,
                       escaped.size());  // an upper bound: every item takes at least one position
  // Unchecked: any text unescapes (IsEscapedText says whether it is escaped text).
  (void)UnescapeInto<false, 1>(escaped, wide, WidePut());
  return wide;
}

namespace {

// One pass into a text reserved at the upper bound of two bytes per position (a plain byte
// 0x80 to 0xFF is one code unit, which can take two bytes in either code page), cut to its
// length at the end; the part of the reservation that is never written takes no memory.
// A code unit gives at most four bytes: "?" for a high surrogate before it and three of its own.
template <bool kCheck>
Text UnescapeToText(std::string_view escaped, CodePage page, bool& escapedText, bool& lossy) {
  Text text;
  detail::ReserveLarge(text, escaped.size() * 2);
  if (page == CodePage::Utf8) {
    escapedText =
        UnescapeInto<kCheck, 4>(escaped, text, EncodingPut<detail::Utf8UnitEncoder>{{}, lossy});
  } else {
    escapedText =
        UnescapeInto<kCheck, 4>(escaped, text, EncodingPut<detail::Cp936UnitEncoder>{{}, lossy});
  }
  return text;
}

}  // namespace

Text UnescapeToText(std::string_view escaped, CodePage page) {
  if (!HasOwnTables(page)) return ToText(UnescapeText(escaped), Charset::Of(page));
  bool escapedText = false;
  bool lossy = false;
  return UnescapeToText<false>(escaped, page, escapedText, lossy);
}

std::optional<Text> UnescapeEscapedText(std::string_view escaped, CodePage page) {
  if (!HasOwnTables(page)) {
    Text text;
    switch (UnescapeExactly(escaped, Charset::Of(page), text)) {
      case UnescapeStatus::kDone:
        return text;
      case UnescapeStatus::kNotEscapedText:
        return std::nullopt;
      case UnescapeStatus::kUnrepresentable:
        break;
    }
    return ToText(UnescapeText(escaped), Charset::Of(page));
  }
  bool escapedText = false;
  bool lossy = false;
  Text text = UnescapeToText<true>(escaped, page, escapedText, lossy);
  if (!escapedText) return std::nullopt;
  return text;
}

UnescapeStatus UnescapeExactly(std::string_view escaped, Charset charset, Text& out) {
  if (const auto page = charset.codePage()) {
    bool escapedText = false;
    bool lossy = false;
    Text text = UnescapeToText<true>(escaped, *page, escapedText, lossy);
    if (!escapedText) return UnescapeStatus::kNotEscapedText;
    if (lossy) return UnescapeStatus::kUnrepresentable;
    out = std::move(text);
    return UnescapeStatus::kDone;
  }
  WideText wide;
  detail::ReserveLarge(wide, escaped.size());
  if (!UnescapeInto<true, 1>(escaped, wide, WidePut())) return UnescapeStatus::kNotEscapedText;
  std::optional<Text> text = ToTextExactly(wide, charset);
  if (!text) return UnescapeStatus::kUnrepresentable;
  out = std::move(*text);
  return UnescapeStatus::kDone;
}

bool IsLettersDigitsPercent(std::string_view text) {
  const auto* p = reinterpret_cast<const Byte*>(text.data());
  return detail::ActiveEscapeKernels().lettersDigitsPercent(p, p + text.size());
}

bool IsEscapedText(std::string_view text) {
  unsigned valid = 1;
  const auto* p = reinterpret_cast<const Byte*>(text.data());
  const auto* end = p + text.size();
  UnescapeItems<true>(p, end, end, valid, [](char16_t) {});
  return valid != 0;
}

// The characters are read in pairs, high digit first; HexToWord's first pair is the high
// byte. A malformed escape still has a value: a character that is not a hexadecimal digit,
// and a digit that the end of the text cuts off, counts as 0. So "4" gives 0x40 from
// HexToByte and 0x4000 from HexToWord, and "%%41" starts with the byte 0x04.
namespace {

unsigned HexValue(std::string_view digits, std::size_t count) {
  unsigned value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned digit =
        i < digits.size() ? kDigitValues[static_cast<unsigned char>(digits[i])] : 0;
    value = (value << 4) | digit;
  }
  return value;
}

}  // namespace

std::uint16_t HexToWord(std::string_view digits) {
  return static_cast<std::uint16_t>(HexValue(digits, 4));
}

std::uint8_t HexToByte(std::string_view digits) {
  return static_cast<std::uint8_t>(HexValue(digits, 2));
}

}  // namespace mirvane
