#include "codec/Escape.h"

#include <array>
#include <cstring>
#include <memory>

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

// Writes the escaped form of a code unit at d, which has room for eight bytes; returns the
// position after it.
inline char* PutEscaped(char* d, char16_t u) {
  if (u < 0x100) {
    std::memcpy(d, &kByteEscapes[u], sizeof(ByteEscape));
    return d + kByteEscapes[u].length;
  }
  d[0] = '%';
  d[1] = 'u';
  std::memcpy(d + 2, kHexPairs[u >> 8].data(), 2);
  std::memcpy(d + 4, kHexPairs[u & 0xFF].data(), 2);
  return d + 6;
}

// ---- escaping ----

inline char* PutAscii(char* d, unsigned b) {
  std::memcpy(d, &kByteEscapes[b], sizeof(ByteEscape));
  return d + kByteEscapes[b].length;
}

using Byte = unsigned char;

// The most that one input byte can become: a stray byte is the wide escape of a lone
// surrogate. Every other character takes at most three output bytes for each of its bytes.
constexpr std::size_t kMostPerByte = 6;

// The escaped form of every code page 936 pair, so that a Chinese character is one lookup and
// one store; length 0 where the pair is undefined.
struct PairEscape {
  char text[7];
  std::uint8_t length;
};
static_assert(sizeof(PairEscape) == 8);

const PairEscape* Cp936PairEscapes() {
  static const std::unique_ptr<PairEscape[]> table = [] {
    const detail::Cp936Tables& t = detail::Cp936();
    auto escapes = std::make_unique<PairEscape[]>(t.pair.size());
    for (std::size_t i = 0; i < t.pair.size(); ++i) {
      PairEscape& e = escapes[i];
      e = PairEscape{};
      if (t.pair[i] != 0) e.length = static_cast<std::uint8_t>(PutEscaped(e.text, t.pair[i]) - e.text);
    }
    return escapes;
  }();
  return table.get();
}

// What differs between the code pages: Decode() reads the character at p (p < end) as
// DecodeCp936One and DecodeUtf8One do; Escape() escapes a character at p that is not ASCII
// at d and returns the position after it.
class Cp936Escaper {
 public:
  template <class Emit>
  const Byte* Decode(const Byte* p, const Byte* end, Emit&& emit) const {
    return detail::DecodeCp936One(p, end, tables_, emit);
  }
  const Byte* Escape(const Byte* p, const Byte* end, char*& d) const {
    const unsigned lead = *p - 0x81u;
    if (lead < 126 && end - p >= 2) {
      const unsigned trail = p[1] - 0x40u;
      if (trail < kTrails) {
        const PairEscape& e = pairs_[lead * kTrails + trail];
        if (e.length != 0) {
          std::memcpy(d, &e, sizeof e);
          d += e.length;
          return p + 2;
        }
      }
    }
    return Decode(p, end, [&](char16_t u) { d = PutEscaped(d, u); });
  }

 private:
  static constexpr unsigned kTrails = detail::Cp936Tables::kTrailCount;
  const detail::Cp936Tables& tables_ = detail::Cp936();
  const PairEscape* pairs_ = Cp936PairEscapes();
};

class Utf8Escaper {
 public:
  template <class Emit>
  const Byte* Decode(const Byte* p, const Byte* end, Emit&& emit) const {
    return detail::DecodeUtf8One(p, end, emit);
  }
  const Byte* Escape(const Byte* p, const Byte* end, char*& d) const {
    return Decode(p, end, [&](char16_t u) { d = PutEscaped(d, u); });
  }
};

// A single-byte charset: one table lookup per byte.
class SingleByteEscaper {
 public:
  explicit SingleByteEscaper(const detail::SingleByteTables& tables) : tables_(tables) {}
  template <class Emit>
  const Byte* Decode(const Byte* p, const Byte*, Emit&& emit) const {
    emit(tables_.decode[*p]);
    return p + 1;
  }
  const Byte* Escape(const Byte* p, const Byte*, char*& d) const {
    d = PutEscaped(d, tables_.decode[*p]);
    return p + 1;
  }

 private:
  const detail::SingleByteTables& tables_;
};

// Escapes the characters that start in [p, stop) (the last may run on up to end) at out,
// which has room for kMostPerByte bytes for each byte of [p, stop) and 32 more; returns where
// the next character starts.
template <class Escaper>
const Byte* EscapeRun(const Escaper& escaper, const Byte* p, const Byte* stop, const Byte* end, char*& out) {
  char* d = out;
  while (p < stop) {
    const unsigned b = *p;
    if (b < 0x80) {
      d = PutAscii(d, b);
      ++p;
    } else {
      p = escaper.Escape(p, end, d);
    }
  }
  out = d;
  return p;
}

// The escaped length of [p, end).
template <class Escaper>
std::size_t EscapedLength(const Escaper& escaper, const Byte* p, const Byte* end) {
  std::size_t length = 0;
  while (p < end) p = escaper.Decode(p, end, [&](char16_t u) { length += EscapedLength(u); });
  return length;
}

const Byte* Begin(const Text& line) { return reinterpret_cast<const Byte*>(line.data()); }
const Byte* End(const Text& line) { return Begin(line) + line.size(); }

// Escapes the lines through a chunk that stays in the cache and goes to out whenever it fills.
// out is reserved once at three bytes for each input byte, which holds unless stray bytes
// outweigh the letters and digits; should the chunk then no longer fit, the exact length of
// the rest is reserved once, so that out moves at most once and ends with room to spare.
template <class Escaper>
void EscapeLinesWith(const LineList& lines, Text& out, const Escaper& escaper) {
  constexpr std::size_t kChunk = 16384;
  constexpr std::size_t kMinRoom = 256;
  constexpr std::size_t kSlack = 8;
  std::size_t bytes = 0;
  for (const Text& line : lines) bytes += line.size();
  const std::size_t breaks = lines.empty() ? 0 : lines.size() - 1;
  detail::ReserveLarge(out, out.size() + 3 * bytes + breaks * kLineBreakLength + kSlack);

  char chunk[kChunk + 64];
  char* d = chunk;
  bool exact = false;
  // Hands the chunk to out; the escaping goes on at line index at position from, after a
  // line break first when withBreak.
  auto flush = [&](std::size_t index, const Byte* from, bool withBreak) {
    const auto pending = static_cast<std::size_t>(d - chunk);
    if (!exact && out.capacity() - out.size() < pending + kSlack) {
      std::size_t rest = pending + (withBreak ? kLineBreakLength : 0);
      if (index < lines.size()) rest += EscapedLength(escaper, from, End(lines[index]));
      for (std::size_t i = index + 1; i < lines.size(); ++i) {
        rest += kLineBreakLength + EscapedLength(escaper, Begin(lines[i]), End(lines[i]));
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
      p = EscapeRun(escaper, p, stop, end, d);
    }
  }
  flush(lines.size(), nullptr, false);
}

// ---- unescaping ----

// What may stand in escaped text: bit 1 for a character that stands for itself (ASCII
// letters, digits and @*_+-./, as a browser's escape leaves them).
constexpr std::array<std::uint8_t, 256> kPlainChars = [] {
  std::array<std::uint8_t, 256> table{};
  for (unsigned c = 0; c < 256; ++c) table[c] = IsAsciiAlnum(c) ? 1 : 0;
  for (unsigned char c : std::string_view("@*_+-./")) table[c] = 1;
  return table;
}();

// The value of two characters as hexadecimal digits (see HexToByte), indexed by first << 8
// | second, plus 0x100 when both are hexadecimal digits; two lookups read a wide escape.
const std::uint16_t* HexPairValues() {
  static const std::unique_ptr<std::uint16_t[]> table = [] {
    auto values = std::make_unique<std::uint16_t[]>(0x10000);
    auto isHex = [](unsigned c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); };
    for (unsigned first = 0; first < 256; ++first) {
      for (unsigned second = 0; second < 256; ++second) {
        values[(first << 8) | second] = static_cast<std::uint16_t>(
            (kDigitValues[first] << 4) | kDigitValues[second] | (isHex(first) && isHex(second) ? 0x100 : 0));
      }
    }
    return values;
  }();
  return table.get();
}

// Calls unit(char16_t) for the code unit of every item that starts in [p, stop) (the last may
// run on up to end); returns where the next item starts. With kCheck, valid keeps its bit
// only while every item is well-formed (see IsEscapedText).
template <bool kCheck, class Unit>
inline const Byte* UnescapeItems(const Byte* p, const Byte* stop, const Byte* end, unsigned& valid, Unit&& unit) {
  const std::uint16_t* hex = HexPairValues();
  while (p < stop) {
    const unsigned c = *p;
    if (c != '%') {
      if constexpr (kCheck) valid &= kPlainChars[c];
      unit(static_cast<char16_t>(c));
      ++p;
    } else if (end - p >= 6 && p[1] == 'u') {
      const unsigned high = hex[(p[2] << 8) | p[3]];
      const unsigned low = hex[(p[4] << 8) | p[5]];
      if constexpr (kCheck) valid &= (high & low) >> 8;
      unit(static_cast<char16_t>(((high & 0xFF) << 8) | (low & 0xFF)));
      p += 6;
    } else if (end - p >= 3 && p[1] != 'u') {
      const unsigned value = hex[(p[1] << 8) | p[2]];
      if constexpr (kCheck) valid &= value >> 8;
      unit(static_cast<char16_t>(value & 0xFF));
      p += 3;
    } else {
      // An escape that the end of the text cuts short takes the rest of it.
      const auto rest = [&](std::size_t skip) {
        return std::string_view(reinterpret_cast<const char*>(p + skip), static_cast<std::size_t>(end - p) - skip);
      };
      unit(static_cast<char16_t>(end - p >= 2 && p[1] == 'u' ? HexToWord(rest(2)) : HexToByte(rest(1))));
      valid = 0;
      return end;
    }
  }
  return p;
}

// Runs the items of the whole text through a chunk of kChunk units (plus room for
// kMostPerItem more) that goes to out whenever it fills; returns whether the text was escaped
// text throughout. put(Unit*&, char16_t) writes what one code unit becomes.
template <bool kCheck, std::size_t kMostPerItem, class String, class Put>
bool UnescapeInto(std::string_view escaped, String& out, Put&& put) {
  using Unit = typename String::value_type;
  constexpr std::size_t kChunk = 8192;
  Unit chunk[kChunk + 16];
  Unit* d = chunk;
  unsigned valid = 1;
  const auto* p = reinterpret_cast<const Byte*>(escaped.data());
  const auto* end = p + escaped.size();
  while (p < end) {
    auto room = static_cast<std::size_t>(chunk + kChunk - d);
    if (room < 64) {
      out.append(chunk, d);
      d = chunk;
      room = kChunk;
    }
    // Every item takes at least one position.
    const std::size_t most = room / kMostPerItem;
    const Byte* stop = static_cast<std::size_t>(end - p) > most ? p + most : end;
    p = UnescapeItems<kCheck>(p, stop, end, valid, [&](char16_t u) { put(d, u); });
  }
  put.Finish(d);
  out.append(chunk, d);
  return valid != 0;
}

// What a code unit becomes in the code page, written at a pointer; a high surrogate waits
// for the next unit. Finish() tells lossy whether a "?" stood in for a code unit.
template <class Encoder>
struct EncodingPut {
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

struct WidePut {
  void operator()(char16_t*& d, char16_t u) const { *d++ = u; }
  void Finish(char16_t*&) const {}
};

}  // namespace

Text EscapeText(std::u16string_view wide) {
  std::size_t length = 0;
  for (char16_t u : wide) length += EscapedLength(u);
  Text text;
  detail::ReserveLarge(text, length);
  ChunkedAppender<Text> out(text);
  for (char16_t u : wide) out.Advance(static_cast<std::size_t>(PutEscaped(out.Tail(), u) - out.Tail()));
  out.Flush();
  return text;
}

void EscapeLinesInto(const LineList& lines, Text& out, CodePage page) {
  if (page == CodePage::Utf8) {
    EscapeLinesWith(lines, out, Utf8Escaper());
  } else {
    EscapeLinesWith(lines, out, Cp936Escaper());
  }
}

void EscapeLinesInto(const LineList& lines, Text& out, Charset charset) {
  if (const auto page = charset.codePage()) {
    EscapeLinesInto(lines, out, *page);
  } else if (const detail::SingleByteTables* tables = detail::SingleByteTablesOf(charset.id())) {
    EscapeLinesWith(lines, out, SingleByteEscaper(*tables));
  } else {
    // A multi-byte charset through iconv: the lines joined by CR LF into runs of about 64 KiB,
    // each run converted as wide text and escaped, so that iconv is called per run, not per
    // line. No character of these charsets holds a CR or LF byte, so a run converts as its
    // lines one by one would, and CR LF escapes to the line break "%0D%0A".
    constexpr std::size_t kRun = 65536;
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
  detail::ReserveLarge(wide, escaped.size());  // an upper bound: every item takes at least one position
  UnescapeInto<false, 1>(escaped, wide, WidePut());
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
    escapedText = UnescapeInto<kCheck, 4>(escaped, text, EncodingPut<detail::Utf8UnitEncoder>{{}, lossy});
  } else {
    escapedText = UnescapeInto<kCheck, 4>(escaped, text, EncodingPut<detail::Cp936UnitEncoder>{{}, lossy});
  }
  return text;
}

}  // namespace

Text UnescapeToText(std::string_view escaped, CodePage page) {
  bool escapedText = false;
  bool lossy = false;
  return UnescapeToText<false>(escaped, page, escapedText, lossy);
}

std::optional<Text> UnescapeEscapedText(std::string_view escaped, CodePage page) {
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
    const unsigned digit = i < digits.size() ? kDigitValues[static_cast<unsigned char>(digits[i])] : 0;
    value = (value << 4) | digit;
  }
  return value;
}

}  // namespace

std::uint16_t HexToWord(std::string_view digits) { return static_cast<std::uint16_t>(HexValue(digits, 4)); }

std::uint8_t HexToByte(std::string_view digits) { return static_cast<std::uint8_t>(HexValue(digits, 2)); }

}  // namespace mirvane
