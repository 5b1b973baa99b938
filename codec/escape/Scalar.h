#pragma once
// The scalar steps that define the escaped form and what escaped text stands for: the tables,
// the escapers of each kind of charset, and the loops that take one item at a time. Every
// kernel file includes it, so that the vector loops inline the steps they fall back on, built
// with that file's flags; everything here has internal linkage for that reason, so that no
// copy built for one instruction set is linked into a caller of another.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "codec/CodePageCore.h"
#include "codec/Escape.h"
#include "codec/escape/Kernels.h"

namespace mirvane {
namespace {

using detail::Byte;
using detail::EscapeContext;
using detail::PairEscape;

// How far ahead of the loops the text is read into the cache. The loops take a large text
// block by block, and where the processor's own read-ahead falls behind they would otherwise
// wait on memory at every cache line.
constexpr std::uintptr_t kReadAhead = 1024;
inline void ReadAhead(const void* p) {
  __builtin_prefetch(
      reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(p) + kReadAhead));
}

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

// The most that one input byte can become: a stray byte is the wide escape of a lone
// surrogate. Every other character takes at most three output bytes for each of its bytes.
constexpr std::size_t kMostPerByte = 6;

inline unsigned Word(const Byte* p) {
  std::uint16_t word;
  std::memcpy(&word, p, 2);
  return word;
}

// The escape of the pair whose bytes make the little-endian word, as one little-endian word:
// its text, and its length in the top byte. PairBits gives that of the pair at p.
inline std::uint64_t EscapeBits(const PairEscape* pairs, std::uint64_t word) {
  static_assert(offsetof(PairEscape, length) == 7);
  std::uint64_t bits;
  std::memcpy(&bits, &pairs[word], sizeof bits);
  return bits;
}
inline std::uint64_t PairBits(const PairEscape* pairs, const Byte* p) {
  return EscapeBits(pairs, Word(p));
}

// What differs between the code pages: Decode() reads the character at p (p < end) as
// DecodeCp936One and DecodeUtf8One do; Escape() escapes a character at p that is not ASCII
// at d and returns the position after it; EscapeHighRun() escapes the characters from p on
// that start before stop, up to the next ASCII byte.
class Cp936Escaper {
 public:
  explicit Cp936Escaper(const EscapeContext& context)
      : tables_(*context.cp936), pairs_(context.cp936Pairs) {}
  template <class Emit>
  const Byte* Decode(const Byte* p, const Byte* end, Emit&& emit) const {
    return detail::DecodeCp936One(p, end, tables_, emit);
  }
  const Byte* Escape(const Byte* p, const Byte* end, char*& d) const {
    if (end - p >= 2) {
      const PairEscape& e = pairs_[Word(p)];
      if (e.length != 0) {
        std::memcpy(d, &e, sizeof e);
        d += e.length;
        return p + 2;
      }
    }
    return Decode(p, end, [&](char16_t u) { d = PutEscaped(d, u); });
  }
  [[gnu::always_inline]] const Byte* EscapeHighRun(const Byte* p, const Byte* stop, const Byte* end,
                                                   char*& out) const {
    // Locals, so that the stores through d do not make the loop read the members again.
    const PairEscape* const pairs = pairs_;
    const Byte* const pairStop = std::min(stop, end - 1);  // where a pair no longer fits
    char* d = out;
    for (;;) {
      // Eight pairs at a time while all are Chinese characters, each stored six bytes after
      // the one before and the lengths checked together: the lengths are 0, 3 and 6, so all
      // are 6 when their AND is. Then two at a time while both are defined pairs, then the
      // last one or the one that is not. An escape is read as one word, whose top byte is
      // its length.
      while (pairStop - p > 14) {
        ReadAhead(p);
        std::uint64_t first, second;  // the eight pairs as two words
        std::memcpy(&first, p, sizeof first);
        std::memcpy(&second, p + 8, sizeof second);
        const std::uint64_t e0 = EscapeBits(pairs, first & 0xFFFF);
        const std::uint64_t e1 = EscapeBits(pairs, (first >> 16) & 0xFFFF);
        const std::uint64_t e2 = EscapeBits(pairs, (first >> 32) & 0xFFFF);
        const std::uint64_t e3 = EscapeBits(pairs, first >> 48);
        const std::uint64_t e4 = EscapeBits(pairs, second & 0xFFFF);
        const std::uint64_t e5 = EscapeBits(pairs, (second >> 16) & 0xFFFF);
        const std::uint64_t e6 = EscapeBits(pairs, (second >> 32) & 0xFFFF);
        const std::uint64_t e7 = EscapeBits(pairs, second >> 48);
        if (((e0 & e1 & e2 & e3 & e4 & e5 & e6 & e7) >> 56) != 6) break;
        std::memcpy(d, &e0, sizeof e0);
        std::memcpy(d + 6, &e1, sizeof e1);
        std::memcpy(d + 12, &e2, sizeof e2);
        std::memcpy(d + 18, &e3, sizeof e3);
        std::memcpy(d + 24, &e4, sizeof e4);
        std::memcpy(d + 30, &e5, sizeof e5);
        std::memcpy(d + 36, &e6, sizeof e6);
        std::memcpy(d + 42, &e7, sizeof e7);
        d += 48;
        p += 16;
      }
      while (pairStop - p > 2) {
        const std::uint64_t first = PairBits(pairs, p);
        const std::uint64_t second = PairBits(pairs, p + 2);
        if ((first >> 56) == 0 || (second >> 56) == 0) break;
        std::memcpy(d, &first, sizeof first);
        d += first >> 56;
        std::memcpy(d, &second, sizeof second);
        d += second >> 56;
        p += 4;
      }
      while (p < pairStop) {
        const std::uint64_t e = PairBits(pairs, p);
        if ((e >> 56) == 0) break;
        std::memcpy(d, &e, sizeof e);
        d += e >> 56;
        p += 2;
      }
      if (p >= stop || *p < 0x80) break;
      p = Decode(p, end, [&](char16_t u) { d = PutEscaped(d, u); });
    }
    out = d;
    return p;
  }

 private:
  const detail::Cp936Tables& tables_;
  const PairEscape* pairs_;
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
  [[gnu::always_inline]] const Byte* EscapeHighRun(const Byte* p, const Byte* stop, const Byte* end,
                                                   char*& out) const {
    char* d = out;
    while (p < stop && *p >= 0x80) p = Decode(p, end, [&](char16_t u) { d = PutEscaped(d, u); });
    out = d;
    return p;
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
  [[gnu::always_inline]] const Byte* EscapeHighRun(const Byte* p, const Byte* stop, const Byte*,
                                                   char*& out) const {
    char* d = out;
    while (p < stop && *p >= 0x80) d = PutEscaped(d, tables_.decode[*p++]);
    out = d;
    return p;
  }

 private:
  const detail::SingleByteTables& tables_;
};

// Writes the escape of one item that starts at p (p < end) at d and returns where the next
// starts. With kBreaks the text still holds its line breaks: CR LF, a lone CR and a lone LF
// each become the escaped CR LF that joins two lines.
template <bool kBreaks, class Escaper>
[[gnu::always_inline]] inline const Byte* EscapeOne(const Escaper& escaper, const Byte* p,
                                                    const Byte* end, char*& d) {
  const unsigned b = *p;
  if (b >= 0x80) return escaper.Escape(p, end, d);
  if constexpr (kBreaks) {
    if (b == '\r' || b == '\n') {
      std::memcpy(d, "%0D%0A", kLineBreakLength);
      d += kLineBreakLength;
      return p + (b == '\r' && end - p >= 2 && p[1] == '\n' ? 2 : 1);
    }
  }
  d = PutAscii(d, b);
  return p + 1;
}

// The scalar loop: escapes the items that start in [p, stop) (the last may run on up to end)
// at out, which has room for kMostPerByte bytes for each byte of [p, stop) and 112 more (the
// vector loops store whole registers past what they keep);
// returns where the next item starts.
template <bool kBreaks, class Escaper>
const Byte* EscapeRun(const Escaper& escaper, const Byte* p, const Byte* stop, const Byte* end,
                      char*& out) {
  char* d = out;
  while (p < stop) {
    p = *p >= 0x80 ? escaper.EscapeHighRun(p, stop, end, d)
                   : EscapeOne<kBreaks>(escaper, p, end, d);
  }
  out = d;
  return p;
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

// Calls unit(char16_t) for the code unit of every item that starts in [p, stop) (the last may
// run on up to end); returns where the next item starts. With kCheck, valid keeps its bit
// only while every item is well-formed (see IsEscapedText).
template <bool kCheck, class Unit>
inline const Byte* UnescapeItems(const Byte* p, const Byte* stop, const Byte* end, unsigned& valid,
                                 Unit&& unit) {
  const std::uint16_t* hex = detail::HexPairValues();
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
        return std::string_view(reinterpret_cast<const char*>(p + skip),
                                static_cast<std::size_t>(end - p) - skip);
      };
      unit(static_cast<char16_t>(end - p >= 2 && p[1] == 'u' ? HexToWord(rest(2))
                                                             : HexToByte(rest(1))));
      valid = 0;
      return end;
    }
  }
  return p;
}

// The scalar loop that defines IsLettersDigitsPercent: a table lookup a byte, without a branch
// a byte, checked every block.
constexpr std::array<std::uint8_t, 256> kLettersDigitsPercent = [] {
  std::array<std::uint8_t, 256> table{};
  for (unsigned c = 0; c < 256; ++c) table[c] = IsAsciiAlnum(c) || c == '%';
  return table;
}();

inline bool LettersDigitsPercentScalar(const Byte* p, const Byte* end) {
  while (p < end) {
    const Byte* const stop = end - p > 4096 ? p + 4096 : end;
    unsigned all = 1;
    for (; p < stop; ++p) all &= kLettersDigitsPercent[*p];
    if (all == 0) return false;
  }
  return true;
}

}  // namespace
}  // namespace mirvane
