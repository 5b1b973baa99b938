#include "codec/Escape.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <memory>
#include <type_traits>

#include "codec/CodePageCore.h"
#include "codec/LineFile.h"
#include "base/Memory.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace mirvane {
namespace {

// How far ahead of the loops the text is read into the cache. The loops take a large text
// block by block, and where the processor's own read-ahead falls behind they would otherwise
// wait on memory at every cache line.
constexpr std::uintptr_t kReadAhead = 1024;
inline void ReadAhead(const void* p) {
  __builtin_prefetch(
      reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(p) + kReadAhead));
}

// Code page 936 and UTF-8 are escaped through their own tables; every other code page through
// its charset.
bool HasOwnTables(CodePage page) { return page == CodePage::Cp936 || page == CodePage::Utf8; }

using detail::ChunkedAppender;
using detail::CodecSimd;

// The widest vector path that the tests allow (see LimitCodecSimd).
std::atomic<CodecSimd> simdLimit{CodecSimd::kAvx512};

// The widest vector path that the processor has.
CodecSimd SupportedSimd() {
#if defined(__x86_64__) || defined(__i386__)
  static const CodecSimd supported = [] {
    const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
                      __builtin_cpu_supports("popcnt");
#if !defined(_WIN32)
    if (avx2 && __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("avx512f") &&
        __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
        __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vbmi2")) {
      return CodecSimd::kAvx512;
    }
#endif
    if (avx2) return CodecSimd::kAvx2;
    return __builtin_cpu_supports("ssse3") ? CodecSimd::kSsse3 : CodecSimd::kScalar;
  }();
  return supported;
#else
  return CodecSimd::kScalar;
#endif
}

// The vector path to take.
inline CodecSimd Simd() {
  return std::min(SupportedSimd(), simdLimit.load(std::memory_order_relaxed));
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

using Byte = unsigned char;

// The most that one input byte can become: a stray byte is the wide escape of a lone
// surrogate. Every other character takes at most three output bytes for each of its bytes.
constexpr std::size_t kMostPerByte = 6;

// The escaped form of every code page 936 pair, so that a Chinese character is one lookup and
// one store: indexed by the two bytes as one little-endian word (lead | trail << 8), length 0
// where the bytes make no defined pair (an ASCII or stray lead included).
struct PairEscape {
  char text[7];
  std::uint8_t length;
};
static_assert(sizeof(PairEscape) == 8);

const PairEscape* Cp936PairEscapes() {
  static const std::unique_ptr<PairEscape[]> table = [] {
    const detail::Cp936Tables& t = detail::Cp936();
    constexpr unsigned kTrails = detail::Cp936Tables::kTrailCount;
    auto escapes = std::make_unique<PairEscape[]>(0x10000);
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
      for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
        const char16_t u = t.pair[(lead - 0x81) * kTrails + (trail - 0x40)];
        PairEscape& e = escapes[lead | trail << 8];
        if (u != 0) e.length = static_cast<std::uint8_t>(PutEscaped(e.text, u) - e.text);
      }
    }
    return escapes;
  }();
  return table.get();
}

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

#if defined(__x86_64__) || defined(__i386__)
#define MIRVANE_ESCAPE_SSSE3 1

// For each group of four ASCII bytes, whose letters and digits stand for themselves and whose
// other bytes take "%" and two digits: bit j of the index says that byte j is escaped. The
// shuffle picks from a group laid out as its four bytes (a letter or digit, or "%"), their four
// high digits and their four low digits.
struct GroupShuffle {
  alignas(16) std::uint8_t index[16];
};
constexpr std::array<GroupShuffle, 16> kGroupShuffles = [] {
  std::array<GroupShuffle, 16> table{};
  for (unsigned mask = 0; mask < 16; ++mask) {
    unsigned n = 0;
    for (unsigned j = 0; j < 4; ++j) {
      table[mask].index[n++] = static_cast<std::uint8_t>(j);
      if (mask & (1u << j)) {
        table[mask].index[n++] = static_cast<std::uint8_t>(4 + j);
        table[mask].index[n++] = static_cast<std::uint8_t>(8 + j);
      }
    }
    while (n < 16) table[mask].index[n++] = 0x80;
  }
  return table;
}();
// Two bytes for each escaped byte of a group.
constexpr std::array<std::uint8_t, 16> kGroupExtra = [] {
  std::array<std::uint8_t, 16> table{};
  for (unsigned mask = 0; mask < 16; ++mask) {
    table[mask] = static_cast<std::uint8_t>(
        2 * (((mask >> 0) & 1) + ((mask >> 1) & 1) + ((mask >> 2) & 1) + ((mask >> 3) & 1)));
  }
  return table;
}();

// Shuffle indexes that move the last n bytes of a block to its start: load sixteen from
// kMoveDown + 16 - n.
alignas(16) constexpr std::uint8_t kMoveDown[32] = {
    0,    1,    2,    3,    4,    5,    6,    7,    8,    9,    10,   11,   12,   13,   14,   15,
    0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80};

// Writes a group of four bytes (see GroupShuffle) at d: sixteen bytes, of which the first four
// and two for each escaped byte count.
[[gnu::always_inline]] __attribute__((target("ssse3"))) inline void PutGroup(char* d, __m128i group,
                                                                             unsigned mask) {
  const __m128i index =
      _mm_load_si128(reinterpret_cast<const __m128i*>(kGroupShuffles[mask].index));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_shuffle_epi8(group, index));
}

// The same loop, sixteen ASCII bytes at a time. A block whose bytes are all letters and digits
// is copied as it is; any other block is expanded by four shuffles. A block that starts with
// ASCII and goes on with other bytes gives its ASCII part; the bytes above 0x7F go one
// character at a time through the escaper, where a run of Chinese pairs is one table lookup
// each. A block that holds a lone CR or LF (kBreaks) goes through the scalar step.
template <bool kBreaks, class Escaper>
__attribute__((target("ssse3"))) const Byte* EscapeRunSsse3(const Escaper& escaper,
                                                            const Byte* begin, const Byte* p,
                                                            const Byte* stop, const Byte* end,
                                                            char*& out) {
  char* d = out;
  const __m128i digits =
      _mm_setr_epi8('0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B', 'C', 'D', 'E', 'F');
  const __m128i nibble = _mm_set1_epi8(0x0F);
  const __m128i percent = _mm_set1_epi8('%');
  const __m128i zero = _mm_setzero_si128();
  while (p < stop) {
    if (*p >= 0x80) {
      p = escaper.EscapeHighRun(p, stop, end, d);
      continue;
    }
    ReadAhead(p);
    // The block: sixteen bytes from p on, or near the end the last sixteen bytes of the text
    // moved down so that the block starts at p.
    __m128i v;
    unsigned available = 16;
    if (end - p >= 16) {
      v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    } else if (end - begin >= 16) {
      available = static_cast<unsigned>(end - p);
      const __m128i down =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(kMoveDown + 16 - available));
      v = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(end - 16)), down);
    } else {
      p = EscapeOne<kBreaks>(escaper, p, end, d);
      continue;
    }
    // The count of ASCII bytes at the start of the block (at least one).
    const unsigned count = static_cast<unsigned>(
        __builtin_ctz(static_cast<unsigned>(_mm_movemask_epi8(v)) | (1u << available)));
    const unsigned keep = (1u << count) - 1;
    const __m128i letter = _mm_or_si128(v, _mm_set1_epi8(0x20));
    const __m128i isLetter = _mm_and_si128(_mm_cmpgt_epi8(letter, _mm_set1_epi8('a' - 1)),
                                           _mm_cmplt_epi8(letter, _mm_set1_epi8('z' + 1)));
    const __m128i isDigit = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('0' - 1)),
                                          _mm_cmplt_epi8(v, _mm_set1_epi8('9' + 1)));
    const __m128i plain = _mm_or_si128(isLetter, isDigit);
    const unsigned escaped = ~static_cast<unsigned>(_mm_movemask_epi8(plain)) & keep;
    if constexpr (kBreaks) {
      const unsigned cr =
          static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r')))) & keep;
      const unsigned lf =
          static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n')))) & keep;
      // A CR whose LF is not in the ASCII part, or an LF without its CR just before it.
      const unsigned lone = (cr & ~(lf >> 1)) | (lf & ~(cr << 1));
      if (lone != 0) {
        const Byte* past = p + __builtin_ctz(lone) + 1;
        while (p < past) p = EscapeOne<kBreaks>(escaper, p, end, d);
        continue;
      }
    }
    if (escaped == 0 && count == 16) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d), v);
      d += 16;
      p += 16;
      continue;
    }
    const __m128i highDigits =
        _mm_shuffle_epi8(digits, _mm_and_si128(_mm_srli_epi16(v, 4), nibble));
    const __m128i lowDigits = _mm_shuffle_epi8(digits, _mm_and_si128(v, nibble));
    const __m128i first = _mm_or_si128(_mm_and_si128(plain, v), _mm_andnot_si128(plain, percent));
    const __m128i firstHigh0 = _mm_unpacklo_epi32(first, highDigits);
    const __m128i firstHigh1 = _mm_unpackhi_epi32(first, highDigits);
    const __m128i low0 = _mm_unpacklo_epi32(lowDigits, zero);
    const __m128i low1 = _mm_unpackhi_epi32(lowDigits, zero);
    // Every group is written whole; only the ASCII part counts, and what follows it is
    // written over next.
    const unsigned m0 = escaped & 15, m1 = (escaped >> 4) & 15, m2 = (escaped >> 8) & 15,
                   m3 = escaped >> 12;
    char* const d1 = d + 4 + kGroupExtra[m0];
    char* const d2 = d1 + 4 + kGroupExtra[m1];
    char* const d3 = d2 + 4 + kGroupExtra[m2];
    PutGroup(d, _mm_unpacklo_epi64(firstHigh0, low0), m0);
    PutGroup(d1, _mm_unpackhi_epi64(firstHigh0, low0), m1);
    PutGroup(d2, _mm_unpacklo_epi64(firstHigh1, low1), m2);
    PutGroup(d3, _mm_unpackhi_epi64(firstHigh1, low1), m3);
    d += count + kGroupExtra[m0] + kGroupExtra[m1] + kGroupExtra[m2] + kGroupExtra[m3];
    p += count;
  }
  out = d;
  return p;
}

// 64-byte registers (AVX-512 with its byte permutes and compresses) where the processor has
// them. MinGW does not align the stack for spills of 64-byte registers, so Windows builds keep
// the narrower paths.
#if !defined(_WIN32)
#define MIRVANE_CODEC_AVX512 1
#define MIRVANE_AVX512                                                    \
  __attribute__((                                                         \
      target("avx2,bmi,bmi2,popcnt,avx512f,avx512bw,avx512vl,avx512vbmi," \
             "avx512vbmi2")))

// Permute indexes that lay out sixteen bytes of a block as four slots each: the byte or "%"
// (from the first 32 bytes of the table), its high digit (the next 32) and its low digit
// (the second table), and a slot that is never kept.
struct SlotLayout {
  alignas(64) std::uint8_t index[64];
};
constexpr std::array<SlotLayout, 2> kSlotLayouts = [] {
  std::array<SlotLayout, 2> table{};
  for (unsigned half = 0; half < 2; ++half) {
    for (unsigned i = 0; i < 16; ++i) {
      const auto byte = static_cast<std::uint8_t>(16 * half + i);
      table[half].index[4 * i] = byte;
      table[half].index[4 * i + 1] = static_cast<std::uint8_t>(32 + byte);
      table[half].index[4 * i + 2] = static_cast<std::uint8_t>(64 + byte);
      table[half].index[4 * i + 3] = byte;
    }
  }
  return table;
}();

// Keeps the slots of sixteen bytes (see SlotLayout) that count and writes them at d: the first
// slot of each of the first count bytes, and both digits of each escaped byte. Returns the
// position after them.
[[gnu::always_inline]] MIRVANE_AVX512 inline char* PutSlots(char* d, __m512i slots, unsigned keep,
                                                            unsigned escaped) {
  const std::uint64_t digits = _pdep_u64(escaped, 0x2222222222222222u);
  const std::uint64_t kept = _pdep_u64(keep, 0x1111111111111111u) | digits | digits << 1;
  _mm512_storeu_si512(d, _mm512_maskz_compress_epi8(kept, slots));
  return d + _mm_popcnt_u64(kept);
}

// The ASCII bytes [0, count) of the block v at d: letters and digits as they are, any other
// byte as "%" and two digits, laid out as four slots each by two permutes and kept by two
// compresses. Returns the position after them.
[[gnu::always_inline]] MIRVANE_AVX512 inline char* PutAsciiBlock(char* d, __m256i v,
                                                                 __mmask32 plain, unsigned count) {
  const __m256i digits = _mm256_setr_epi8('0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A',
                                          'B', 'C', 'D', 'E', 'F', '0', '1', '2', '3', '4', '5',
                                          '6', '7', '8', '9', 'A', 'B', 'C', 'D', 'E', 'F');
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const unsigned keep = _bzhi_u32(~0u, count);
  const unsigned escaped = ~plain & keep;
  if (escaped == 0) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), v);
    return d + count;
  }
  const __m256i first = _mm256_mask_blend_epi8(plain, _mm256_set1_epi8('%'), v);
  const __m256i high =
      _mm256_shuffle_epi8(digits, _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble));
  const __m256i low = _mm256_shuffle_epi8(digits, _mm256_and_si256(v, nibble));
  const __m512i firstHigh = _mm512_mask_broadcast_i64x4(_mm512_castsi256_si512(first), 0xF0, high);
  const __m512i lows = _mm512_castsi256_si512(low);  // only its low half is read
  const __m512i layout0 = _mm512_load_si512(kSlotLayouts[0].index);
  const __m512i layout1 = _mm512_load_si512(kSlotLayouts[1].index);
  d = PutSlots(d, _mm512_permutex2var_epi8(firstHigh, layout0, lows), keep & 0xFFFF,
               escaped & 0xFFFF);
  return PutSlots(d, _mm512_permutex2var_epi8(firstHigh, layout1, lows), keep >> 16, escaped >> 16);
}

// The same loop as EscapeRunSsse3, 32 bytes at a time (see PutAsciiBlock). The block is read
// with a masked load that stops at stop, so it never reads past the text. A block of 32 ASCII
// bytes moves the read position on by a constant, so that the next load need not wait for
// this block's bytes.
template <bool kBreaks, class Escaper>
MIRVANE_AVX512 const Byte* EscapeRunAvx512(const Escaper& escaper, const Byte* p, const Byte* stop,
                                           const Byte* end, char*& out) {
  char* d = out;
  while (p < stop) {
    const auto available = static_cast<unsigned>(std::min<std::ptrdiff_t>(stop - p, 32));
    const __mmask32 inBlock = _bzhi_u32(~0u, available);
    ReadAhead(p);
    const __m256i v = _mm256_maskz_loadu_epi8(inBlock, p);
    const __mmask32 notAscii = _mm256_movepi8_mask(v) | ~inBlock;
    if ((notAscii & 1) != 0) {
      p = escaper.EscapeHighRun(p, stop, end, d);
      continue;
    }
    const __mmask32 letter = _mm256_cmple_epu8_mask(
        _mm256_sub_epi8(_mm256_or_si256(v, _mm256_set1_epi8(0x20)), _mm256_set1_epi8('a')),
        _mm256_set1_epi8('z' - 'a'));
    const __mmask32 digit =
        _mm256_cmple_epu8_mask(_mm256_sub_epi8(v, _mm256_set1_epi8('0')), _mm256_set1_epi8(9));
    const __mmask32 plain = letter | digit;
    if constexpr (kBreaks) {
      const unsigned keep = _bzhi_u32(~0u, _tzcnt_u32(notAscii));
      const unsigned cr = _mm256_cmpeq_epi8_mask(v, _mm256_set1_epi8('\r')) & keep;
      const unsigned lf = _mm256_cmpeq_epi8_mask(v, _mm256_set1_epi8('\n')) & keep;
      // A CR whose LF is not in the ASCII part, or an LF without its CR just before it.
      const unsigned lone = (cr & ~(lf >> 1)) | (lf & ~(cr << 1));
      if (lone != 0) {
        const Byte* past = p + _tzcnt_u32(lone) + 1;
        while (p < past) p = EscapeOne<kBreaks>(escaper, p, end, d);
        continue;
      }
    }
    if (notAscii == 0) {
      d = PutAsciiBlock(d, v, plain, 32);
      p += 32;
    } else {
      // The ASCII bytes at the start of the block.
      const unsigned count = _tzcnt_u32(notAscii);
      d = PutAsciiBlock(d, v, plain, count);
      p += count;
    }
  }
  out = d;
  return p;
}
#endif

#endif

// Escapes the items of the text [begin, end) that start in [p, stop); see EscapeRun.
template <bool kBreaks, class Escaper>
const Byte* EscapeItems(const Escaper& escaper, const Byte* begin, const Byte* p, const Byte* stop,
                        const Byte* end, char*& out) {
#ifdef MIRVANE_CODEC_AVX512
  if (Simd() >= detail::CodecSimd::kAvx512) {
    return EscapeRunAvx512<kBreaks>(escaper, p, stop, end, out);
  }
#endif
#ifdef MIRVANE_ESCAPE_SSSE3
  if (Simd() >= detail::CodecSimd::kSsse3) {
    return EscapeRunSsse3<kBreaks>(escaper, begin, p, stop, end, out);
  }
#else
  (void)begin;
#endif
  return EscapeRun<kBreaks>(escaper, p, stop, end, out);
}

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
template <bool kBreaks, class Lines, class Escaper>
void EscapeLinesWith(const Lines& lines, std::size_t estimate, Text& out, const Escaper& escaper) {
  constexpr std::size_t kChunk = 16384;
  constexpr std::size_t kMinRoom = 256;
  constexpr std::size_t kSlack = 8;
  detail::ReserveLarge(out, out.size() + estimate + kSlack);

  // Room for the loops' stores past what they keep (see EscapeRun): 64 bytes past the chunk,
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
      p = EscapeItems<kBreaks>(escaper, Begin(lines[i]), p, stop, end, d);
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
    auto isHex = [](unsigned c) {
      return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    };
    for (unsigned first = 0; first < 256; ++first) {
      for (unsigned second = 0; second < 256; ++second) {
        values[(first << 8) | second] =
            static_cast<std::uint16_t>((kDigitValues[first] << 4) | kDigitValues[second] |
                                       (isHex(first) && isHex(second) ? 0x100 : 0));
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
inline const Byte* UnescapeItems(const Byte* p, const Byte* stop, const Byte* end, unsigned& valid,
                                 Unit&& unit) {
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

struct WidePut {
  void operator()(char16_t*& d, char16_t u) const { *d++ = u; }
  void Finish(char16_t*&) const {}
};

#ifdef MIRVANE_ESCAPE_SSSE3
// ---- unescaping into code units, 32 bytes at a time (AVX2) ----

// Shuffle controls that move the 16-bit lanes of a block of eight whose bits are set in the
// index to its start, in order.
struct LanePack {
  alignas(16) std::uint8_t index[16];
};
constexpr std::array<LanePack, 256> kLanePacks = [] {
  std::array<LanePack, 256> table{};
  for (unsigned mask = 0; mask < 256; ++mask) {
    unsigned n = 0;
    for (unsigned lane = 0; lane < 8; ++lane) {
      if (mask & (1u << lane)) {
        table[mask].index[n++] = static_cast<std::uint8_t>(2 * lane);
        table[mask].index[n++] = static_cast<std::uint8_t>(2 * lane + 1);
      }
    }
    while (n < 16) table[mask].index[n++] = 0x80;
  }
  return table;
}();

#define MIRVANE_AVX2 __attribute__((target("avx2,bmi,popcnt")))

// Tables by nibble for reading hexadecimal digits with byte shuffles. By the low nibble: bit 0
// for 0 to 9, bit 1 for 1 to 6; by the high nibble: bit 0 for "0" to "9" (0x3_), bit 1 for the
// letters (0x4_, 0x6_), which add 9 to their low nibble. A byte is a digit when the bits of its
// two nibbles meet.
struct DigitTables {
  alignas(16) std::uint8_t lowClass[16];
  alignas(16) std::uint8_t highClass[16];
  alignas(16) std::uint8_t letterAdd[16];
};
constexpr DigitTables kDigitTables = {{1, 3, 3, 3, 3, 3, 3, 1, 1, 1, 0, 0, 0, 0, 0, 0},
                                      {0, 0, 0, 1, 2, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                                      {0, 0, 0, 0, 9, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0}};

// A table of kDigitTables in both 128-bit lanes.
[[gnu::always_inline]] MIRVANE_AVX2 inline __m256i LaneTable256(const std::uint8_t* table) {
  return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(table)));
}

// The value of every byte of v read as a hexadecimal digit (for other bytes a value that is
// not used), and in notHex the bytes that are no hexadecimal digit.
[[gnu::always_inline]] MIRVANE_AVX2 inline __m256i DigitValues(__m256i v, __m256i& notHex) {
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const __m256i low = _mm256_and_si256(v, nibble);
  const __m256i high = _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble);
  const __m256i lowClass = LaneTable256(kDigitTables.lowClass);
  const __m256i highClass = LaneTable256(kDigitTables.highClass);
  const __m256i letterAdd = LaneTable256(kDigitTables.letterAdd);
  notHex = _mm256_cmpeq_epi8(
      _mm256_and_si256(_mm256_shuffle_epi8(lowClass, low), _mm256_shuffle_epi8(highClass, high)),
      _mm256_setzero_si256());
  return _mm256_add_epi8(low, _mm256_shuffle_epi8(letterAdd, high));
}

// The byte of two digit values, high digit first; the high digit may be any value up to 0x1F.
[[gnu::always_inline]] MIRVANE_AVX2 inline __m256i DigitPairs(__m256i high, __m256i low) {
  return _mm256_or_si256(
      _mm256_and_si256(_mm256_slli_epi16(high, 4), _mm256_set1_epi8(static_cast<char>(0xF0))), low);
}

// The shuffle controls of kLanePacks for the two 128-bit halves.
[[gnu::always_inline]] MIRVANE_AVX2 inline __m256i LanePacks(unsigned lowHalf, unsigned highHalf) {
  return _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(kLanePacks[highHalf].index),
                             reinterpret_cast<const __m128i*>(kLanePacks[lowHalf].index));
}

// A run of wide escapes ("%u" and four digits each), eight at a time: each 128-bit half takes
// four escapes (24 bytes, read as the bytes at 0 and at 8), checks their "%u" and digits and
// turns the sixteen digits into four code units. Returns p where the run no longer fills
// eight whole escapes before stop (or end).
MIRVANE_AVX2 inline const Byte* UnescapeWideRunAvx2(const Byte* p, const Byte* stop,
                                                    const Byte* end, char16_t*& d) {
  constexpr char x = -1;  // a byte that is not looked at
  // The digits of four escapes: 2-5, 8-11 and 14-15 from the first read, 16-17 and 20-23
  // (8-9 and 12-15 of the second read) from the second.
  const __m256i fromFirst = _mm256_setr_epi8(2, 3, 4, 5, 8, 9, 10, 11, 14, 15, x, x, x, x, x, x,  //
                                             2, 3, 4, 5, 8, 9, 10, 11, 14, 15, x, x, x, x, x, x);
  const __m256i fromSecond =
      _mm256_setr_epi8(x, x, x, x, x, x, x, x, x, x, 8, 9, 12, 13, 14, 15,  //
                       x, x, x, x, x, x, x, x, x, x, 8, 9, 12, 13, 14, 15);
  // "%u" at 0, 6 and 12 of the first read and at 10 (18 of the escapes) of the second.
  const __m256i firstMarks =
      _mm256_setr_epi8('%', 'u', 0, 0, 0, 0, '%', 'u', 0, 0, 0, 0, '%', 'u', 0, 0,  //
                       '%', 'u', 0, 0, 0, 0, '%', 'u', 0, 0, 0, 0, '%', 'u', 0, 0);
  const __m256i secondMarks =
      _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, '%', 'u', 0, 0, 0, 0,  //
                       0, 0, 0, 0, 0, 0, 0, 0, 0, 0, '%', 'u', 0, 0, 0, 0);
  constexpr unsigned kFirstMarks = 0x30C3u | 0x30C3u << 16;
  constexpr unsigned kSecondMarks = 0x0C00u | 0x0C00u << 16;
  while (stop - p >= 48 && end - p >= 48) {
    ReadAhead(p);
    const auto* in = reinterpret_cast<const __m128i*>(p);
    const __m256i first = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(p + 24), in);
    const __m256i second = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(p + 32),
                                               reinterpret_cast<const __m128i*>(p + 8));
    const auto marks =
        static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(first, firstMarks)));
    const auto marks2 =
        static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(second, secondMarks)));
    __m256i notHex;
    const __m256i values = DigitValues(_mm256_or_si256(_mm256_shuffle_epi8(first, fromFirst),
                                                       _mm256_shuffle_epi8(second, fromSecond)),
                                       notHex);
    if ((marks & kFirstMarks) != kFirstMarks || (marks2 & kSecondMarks) != kSecondMarks ||
        !_mm256_testz_si256(notHex, notHex)) {
      break;
    }
    // Digit pairs to bytes (high digit times 16), byte pairs to code units (high byte times
    // 256), the four units of each half packed into its low eight bytes.
    const __m256i bytes = _mm256_maddubs_epi16(values, _mm256_set1_epi16(0x0110));
    const __m256i units = _mm256_madd_epi16(bytes, _mm256_set1_epi32(0x00010100));
    const __m256i packed = _mm256_packus_epi32(units, units);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d),
                     _mm256_castsi256_si128(_mm256_permute4x64_epi64(packed, 0x08)));
    d += 8;
    p += 48;
  }
  return p;
}

// The bytes of v that may stand for themselves in escaped text (see kPlainChars): ASCII
// letters and digits, and @*_+-./.
[[gnu::always_inline]] MIRVANE_AVX2 inline std::uint32_t PlainChars(__m256i v) {
  // Each class as a range, x - first <= last - first unsigned, tested as min(x, limit) == x.
  const __m256i letter =
      _mm256_sub_epi8(_mm256_or_si256(v, _mm256_set1_epi8(0x20)), _mm256_set1_epi8('a'));
  const __m256i digit = _mm256_sub_epi8(v, _mm256_set1_epi8('0'));
  const __m256i sign = _mm256_sub_epi8(v, _mm256_set1_epi8('*'));  // * + , - . /
  const __m256i isLetter =
      _mm256_cmpeq_epi8(_mm256_min_epu8(letter, _mm256_set1_epi8('z' - 'a')), letter);
  const __m256i isDigit = _mm256_cmpeq_epi8(_mm256_min_epu8(digit, _mm256_set1_epi8(9)), digit);
  const __m256i isSign = _mm256_andnot_si256(
      _mm256_cmpeq_epi8(v, _mm256_set1_epi8(',')),
      _mm256_cmpeq_epi8(_mm256_min_epu8(sign, _mm256_set1_epi8('/' - '*')), sign));
  const __m256i isOther = _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('@')),
                                          _mm256_cmpeq_epi8(v, _mm256_set1_epi8('_')));
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(
      _mm256_or_si256(_mm256_or_si256(isLetter, isDigit), _mm256_or_si256(isSign, isOther))));
}

// Where the items of a block stand (see UnescapeBlocks).
struct BlockItems {
  std::uint64_t bad;      // digits of its escapes that are no hexadecimal digits (bit i: byte i)
  std::uint64_t covered;  // bytes that its escapes or the carried bytes cover, past it too
  std::uint32_t wide;     // bytes that start wide escapes
};

// The items of a block from its escapes ("%"), the wide ones among them ("%u"), the
// hexadecimal digits among its bytes and those after it, and the bytes that an escape before
// covers.
inline BlockItems ItemsOf(std::uint64_t escapes, std::uint64_t wide, std::uint64_t hex,
                          std::uint32_t carried) {
  const std::uint64_t bytes = escapes & ~wide;
  const std::uint64_t digitsAt =
      bytes << 1 | bytes << 2 | wide << 2 | wide << 3 | wide << 4 | wide << 5;
  return {digitsAt & ~hex, digitsAt | wide << 1 | carried, static_cast<std::uint32_t>(wide)};
}

// The steps of the AVX2 block loop: plain bytes widened half by half, code units packed eight
// lanes at a time by shuffles.
namespace avx2 {
#define MIRVANE_BLOCKS_TARGET MIRVANE_AVX2
[[gnu::always_inline]] MIRVANE_AVX2 inline void PutPlain(char16_t*& d, __m256i v) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(d),
                      _mm256_cvtepu8_epi16(_mm256_castsi256_si128(v)));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 16),
                      _mm256_cvtepu8_epi16(_mm256_extracti128_si256(v, 1)));
  d += 32;
}
[[gnu::always_inline]] MIRVANE_AVX2 inline void PutUnits(char16_t*& d, __m256i low, __m256i high,
                                                         unsigned starts) {
  // Bytes 0-7 and 16-23, and 8-15 and 24-31, as code units.
  const __m256i units0 = _mm256_unpacklo_epi8(low, high);
  const __m256i units1 = _mm256_unpackhi_epi8(low, high);
  const unsigned m0 = starts & 0xFF, m1 = (starts >> 8) & 0xFF, m2 = (starts >> 16) & 0xFF,
                 m3 = starts >> 24;
  const __m256i packed0 = _mm256_shuffle_epi8(units0, LanePacks(m0, m2));
  const __m256i packed1 = _mm256_shuffle_epi8(units1, LanePacks(m1, m3));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm256_castsi256_si128(packed0));
  d += __builtin_popcount(m0);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm256_castsi256_si128(packed1));
  d += __builtin_popcount(m1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm256_extracti128_si256(packed0, 1));
  d += __builtin_popcount(m2);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm256_extracti128_si256(packed1, 1));
  d += __builtin_popcount(m3);
}
// The items of a block whose escapes are all well-formed, worked out in all 32 lanes at once
// (see UnescapeBlocks).
[[gnu::always_inline]] MIRVANE_AVX2 inline BlockItems PutBlock(const Byte* p, const Byte*,
                                                               __m256i v, __m256i percent,
                                                               std::uint32_t escapes,
                                                               std::uint32_t carried,
                                                               char16_t*& d) {
  const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 16));
  __m256i notHex, notHexNext;
  const __m256i digits = DigitValues(v, notHex);
  const __m256i digitsNext = DigitValues(next, notHexNext);
  // Bit i: byte i (of 48) is a hexadecimal digit.
  const std::uint64_t hex =
      ~(std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(notHex))} |
        std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(notHexNext))} << 16);
  const __m256i wide = _mm256_and_si256(
      percent, _mm256_cmpeq_epi8(_mm256_alignr_epi8(next, v, 1), _mm256_set1_epi8('u')));
  const BlockItems items =
      ItemsOf(escapes, static_cast<std::uint32_t>(_mm256_movemask_epi8(wide)), hex, carried);
  if (items.bad != 0) return items;
  const __m256i byteValue = DigitPairs(_mm256_alignr_epi8(digitsNext, digits, 1),
                                       _mm256_alignr_epi8(digitsNext, digits, 2));
  const __m256i wideHigh = DigitPairs(_mm256_alignr_epi8(digitsNext, digits, 2),
                                      _mm256_alignr_epi8(digitsNext, digits, 3));
  const __m256i wideLow = DigitPairs(_mm256_alignr_epi8(digitsNext, digits, 4),
                                     _mm256_alignr_epi8(digitsNext, digits, 5));
  const __m256i low = _mm256_blendv_epi8(_mm256_blendv_epi8(v, byteValue, percent), wideLow, wide);
  const __m256i high = _mm256_and_si256(wideHigh, wide);
  PutUnits(d, low, high, ~static_cast<std::uint32_t>(items.covered));
  return items;
}
#include "codec/UnescapeBlocks.inc"
#undef MIRVANE_BLOCKS_TARGET
}  // namespace avx2

#ifdef MIRVANE_CODEC_AVX512
// The steps of the AVX-512 block loop: one widening store for plain bytes, and a block of
// items worked out in one 64-byte register (the block and the 32 bytes after it) and kept by
// one compress.
namespace avx512 {
#define MIRVANE_BLOCKS_TARGET MIRVANE_AVX512

// A table of kDigitTables in all four 128-bit lanes.
[[gnu::always_inline]] MIRVANE_AVX512 inline __m512i LaneTable512(const std::uint8_t* table) {
  return _mm512_maskz_broadcast_i32x4(0xFFFF,
                                      _mm_load_si128(reinterpret_cast<const __m128i*>(table)));
}

// DigitValues for 64 bytes, with the bytes that are hexadecimal digits in hex.
[[gnu::always_inline]] MIRVANE_AVX512 inline __m512i DigitValues(__m512i v, std::uint64_t& hex) {
  const __m512i nibble = _mm512_set1_epi8(0x0F);
  const __m512i low = _mm512_and_si512(v, nibble);
  const __m512i high = _mm512_and_si512(_mm512_srli_epi16(v, 4), nibble);
  hex = _mm512_test_epi8_mask(_mm512_shuffle_epi8(LaneTable512(kDigitTables.lowClass), low),
                              _mm512_shuffle_epi8(LaneTable512(kDigitTables.highClass), high));
  return _mm512_add_epi8(low, _mm512_shuffle_epi8(LaneTable512(kDigitTables.letterAdd), high));
}

// Permute indexes that put the digits at i + k and i + k + 1 in the two bytes of the 16-bit
// lane i, for k = 1 (a byte escape at i), 2 and 4 (the high and low bytes of a wide escape).
struct DigitPairIndex {
  alignas(64) std::uint8_t index[64];
};
constexpr std::array<DigitPairIndex, 3> kDigitPairIndexes = [] {
  std::array<DigitPairIndex, 3> table{};
  constexpr unsigned kOffsets[] = {1, 2, 4};
  for (unsigned n = 0; n < 3; ++n) {
    for (unsigned i = 0; i < 32; ++i) {
      table[n].index[2 * i] = static_cast<std::uint8_t>(i + kOffsets[n]);
      table[n].index[2 * i + 1] = static_cast<std::uint8_t>(i + kOffsets[n] + 1);
    }
  }
  return table;
}();

// The value of the two digits that the index puts in each 16-bit lane, high digit first.
[[gnu::always_inline]] MIRVANE_AVX512 inline __m512i DigitPairValues(__m512i digits, unsigned n) {
  const __m512i index = _mm512_load_si512(kDigitPairIndexes[n].index);
  return _mm512_maddubs_epi16(_mm512_maskz_permutexvar_epi8(~std::uint64_t{0}, index, digits),
                              _mm512_set1_epi16(0x0110));
}

[[gnu::always_inline]] MIRVANE_AVX512 inline void PutPlain(char16_t*& d, __m256i v) {
  _mm512_storeu_si512(d, _mm512_cvtepu8_epi16(v));
  d += 32;
}

[[gnu::always_inline]] MIRVANE_AVX512 inline BlockItems PutBlock(const Byte* p, const Byte* end,
                                                                 __m256i v, __m256i,
                                                                 std::uint32_t escapes,
                                                                 std::uint32_t carried,
                                                                 char16_t*& d) {
  // The block and the bytes after it, as far as the text goes (a byte past it reads as 0,
  // which is no digit, so an escape that the end cuts short is a bad one).
  const __m512i z = _mm512_maskz_loadu_epi8(
      _bzhi_u64(~std::uint64_t{0}, static_cast<unsigned>(std::min<std::ptrdiff_t>(end - p, 64))),
      p);
  std::uint64_t hex;
  const __m512i digits = DigitValues(z, hex);
  const std::uint64_t u = _mm512_cmpeq_epi8_mask(z, _mm512_set1_epi8('u'));
  const BlockItems items = ItemsOf(escapes, escapes & (u >> 1), hex, carried);
  if (items.bad != 0) return items;
  const __m512i wideUnits =
      _mm512_or_si512(_mm512_slli_epi16(DigitPairValues(digits, 1), 8), DigitPairValues(digits, 2));
  __m512i units = _mm512_cvtepu8_epi16(v);
  units = _mm512_mask_mov_epi16(units, escapes & ~items.wide, DigitPairValues(digits, 0));
  units = _mm512_mask_mov_epi16(units, items.wide, wideUnits);
  const auto starts = ~static_cast<std::uint32_t>(items.covered);
  _mm512_storeu_si512(d, _mm512_maskz_compress_epi16(starts, units));
  d += _mm_popcnt_u32(starts);
  return items;
}

#include "codec/UnescapeBlocks.inc"
#undef MIRVANE_BLOCKS_TARGET
}  // namespace avx512
#endif
#endif

// UnescapeItems into code units at out, which has room for one unit per byte of [p, stop).
template <bool kCheck>
const Byte* UnescapeWideItems(const Byte* p, const Byte* stop, const Byte* end, char16_t*& out,
                              unsigned& valid) {
#ifdef MIRVANE_ESCAPE_SSSE3
#ifdef MIRVANE_CODEC_AVX512
  if (Simd() >= CodecSimd::kAvx512) return avx512::UnescapeBlocks<kCheck>(p, stop, end, out, valid);
#endif
  if (Simd() >= CodecSimd::kAvx2) return avx2::UnescapeBlocks<kCheck>(p, stop, end, out, valid);
#endif
  char16_t* d = out;
  p = UnescapeItems<kCheck>(p, stop, end, valid, [&](char16_t u) { *d++ = u; });
  out = d;
  return p;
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
  if (page == CodePage::Utf8) {
    EscapeLinesWith<false>(lines, estimate, out, Utf8Escaper());
  } else {
    EscapeLinesWith<false>(lines, estimate, out, Cp936Escaper());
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
  if (page == CodePage::Utf8) {
    EscapeLinesWith<true>(text, 3 * bytes.size(), out, Utf8Escaper());
  } else {
    EscapeLinesWith<true>(text, 3 * bytes.size(), out, Cp936Escaper());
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
                           SingleByteEscaper(*tables));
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

namespace {

// The scalar loop that defines IsLettersDigitsPercent: a table lookup a byte, without a branch
// a byte, checked every block.
constexpr std::array<std::uint8_t, 256> kLettersDigitsPercent = [] {
  std::array<std::uint8_t, 256> table{};
  for (unsigned c = 0; c < 256; ++c) table[c] = IsAsciiAlnum(c) || c == '%';
  return table;
}();

bool LettersDigitsPercentScalar(const Byte* p, const Byte* end) {
  while (p < end) {
    const Byte* const stop = end - p > 4096 ? p + 4096 : end;
    unsigned all = 1;
    for (; p < stop; ++p) all &= kLettersDigitsPercent[*p];
    if (all == 0) return false;
  }
  return true;
}

#if defined(__x86_64__) || defined(__i386__)
// The bytes of v that are no letter, digit or "%", as set bytes. Each range is tested as
// x - first <= last - first unsigned, that is min(x - first, last - first) == x - first.
__attribute__((target("sse2"))) inline __m128i NotLettersDigitsPercent(__m128i v) {
  const __m128i letter = _mm_sub_epi8(_mm_or_si128(v, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
  const __m128i digit = _mm_sub_epi8(v, _mm_set1_epi8('0'));
  const __m128i isLetter = _mm_cmpeq_epi8(_mm_min_epu8(letter, _mm_set1_epi8('z' - 'a')), letter);
  const __m128i isDigit = _mm_cmpeq_epi8(_mm_min_epu8(digit, _mm_set1_epi8(9)), digit);
  const __m128i isPercent = _mm_cmpeq_epi8(v, _mm_set1_epi8('%'));
  return _mm_andnot_si128(_mm_or_si128(_mm_or_si128(isLetter, isDigit), isPercent),
                          _mm_set1_epi8(-1));
}

__attribute__((target("sse2"))) inline __m128i Load16(const Byte* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// Sixteen bytes at a time, four blocks between tests; the last bytes as the sixteen that end
// the text, which may overlap bytes already tested. A text shorter than a block goes through
// the scalar loop. Nothing is read outside [p, end).
__attribute__((target("sse2"))) bool LettersDigitsPercentSse2(const Byte* p, const Byte* end) {
  if (end - p < 16) return LettersDigitsPercentScalar(p, end);
  for (; end - p >= 64; p += 64) {
    const __m128i bad = _mm_or_si128(
        _mm_or_si128(NotLettersDigitsPercent(Load16(p)), NotLettersDigitsPercent(Load16(p + 16))),
        _mm_or_si128(NotLettersDigitsPercent(Load16(p + 32)),
                     NotLettersDigitsPercent(Load16(p + 48))));
    if (_mm_movemask_epi8(bad) != 0) return false;
  }
  for (; end - p >= 16; p += 16) {
    if (_mm_movemask_epi8(NotLettersDigitsPercent(Load16(p))) != 0) return false;
  }
  return p == end || _mm_movemask_epi8(NotLettersDigitsPercent(Load16(end - 16))) == 0;
}

// The same, 32 bytes at a time (AVX2).
__attribute__((target("avx2"))) inline __m256i NotLettersDigitsPercent(__m256i v) {
  const __m256i letter =
      _mm256_sub_epi8(_mm256_or_si256(v, _mm256_set1_epi8(0x20)), _mm256_set1_epi8('a'));
  const __m256i digit = _mm256_sub_epi8(v, _mm256_set1_epi8('0'));
  const __m256i isLetter =
      _mm256_cmpeq_epi8(_mm256_min_epu8(letter, _mm256_set1_epi8('z' - 'a')), letter);
  const __m256i isDigit = _mm256_cmpeq_epi8(_mm256_min_epu8(digit, _mm256_set1_epi8(9)), digit);
  const __m256i isPercent = _mm256_cmpeq_epi8(v, _mm256_set1_epi8('%'));
  return _mm256_andnot_si256(_mm256_or_si256(_mm256_or_si256(isLetter, isDigit), isPercent),
                             _mm256_set1_epi8(-1));
}

__attribute__((target("avx2"))) inline __m256i Load32(const Byte* at) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

__attribute__((target("avx2"))) bool LettersDigitsPercentAvx2(const Byte* p, const Byte* end) {
  if (end - p < 32) return LettersDigitsPercentSse2(p, end);
  for (; end - p >= 128; p += 128) {
    ReadAhead(p);
    const __m256i bad = _mm256_or_si256(_mm256_or_si256(NotLettersDigitsPercent(Load32(p)),
                                                        NotLettersDigitsPercent(Load32(p + 32))),
                                        _mm256_or_si256(NotLettersDigitsPercent(Load32(p + 64)),
                                                        NotLettersDigitsPercent(Load32(p + 96))));
    if (!_mm256_testz_si256(bad, bad)) return false;
  }
  for (; end - p >= 32; p += 32) {
    const __m256i bad = NotLettersDigitsPercent(Load32(p));
    if (!_mm256_testz_si256(bad, bad)) return false;
  }
  if (p == end) return true;
  const __m256i bad = NotLettersDigitsPercent(Load32(end - 32));
  return _mm256_testz_si256(bad, bad);
}
#endif

}  // namespace

bool IsLettersDigitsPercent(std::string_view text) {
  const auto* p = reinterpret_cast<const Byte*>(text.data());
  const auto* end = p + text.size();
#if defined(__x86_64__) || defined(__i386__)
  // Any x86 processor with the SSSE3 paths has SSE2.
  if (Simd() >= CodecSimd::kAvx2) return LettersDigitsPercentAvx2(p, end);
  if (Simd() >= CodecSimd::kSsse3) return LettersDigitsPercentSse2(p, end);
#endif
  return LettersDigitsPercentScalar(p, end);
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

namespace detail {

CodecSimd LimitCodecSimd(CodecSimd level) { return simdLimit.exchange(level); }

}  // namespace detail

}  // namespace mirvane
