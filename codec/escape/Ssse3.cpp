// The SSSE3 kernels: the escaper sixteen bytes at a time, and the SSE2 check of
// IsLettersDigitsPercent. Built with -mssse3 (codec/CMakeLists.txt).
#include <immintrin.h>

#include "codec/escape/Kernels.h"
#include "codec/escape/Scalar.h"

namespace mirvane {
namespace {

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
[[gnu::always_inline]] inline void PutGroup(char* d, __m128i group, unsigned mask) {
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
const Byte* EscapeRunSsse3(const Escaper& escaper, const Byte* begin, const Byte* p,
                           const Byte* stop, const Byte* end, char*& out) {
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

// The bytes of v that are no letter, digit or "%", as set bytes. Each range is tested as
// x - first <= last - first unsigned, that is min(x - first, last - first) == x - first.
inline __m128i NotLettersDigitsPercent(__m128i v) {
  const __m128i letter = _mm_sub_epi8(_mm_or_si128(v, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
  const __m128i digit = _mm_sub_epi8(v, _mm_set1_epi8('0'));
  const __m128i isLetter = _mm_cmpeq_epi8(_mm_min_epu8(letter, _mm_set1_epi8('z' - 'a')), letter);
  const __m128i isDigit = _mm_cmpeq_epi8(_mm_min_epu8(digit, _mm_set1_epi8(9)), digit);
  const __m128i isPercent = _mm_cmpeq_epi8(v, _mm_set1_epi8('%'));
  return _mm_andnot_si128(_mm_or_si128(_mm_or_si128(isLetter, isDigit), isPercent),
                          _mm_set1_epi8(-1));
}

inline __m128i Load16(const Byte* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// Sixteen bytes at a time, four blocks between tests; the last bytes as the sixteen that end
// the text, which may overlap bytes already tested. A text shorter than a block goes through
// the scalar loop. Nothing is read outside [p, end).
bool LettersDigitsPercentSse2(const Byte* p, const Byte* end) {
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

}  // namespace

namespace detail::ssse3 {

const Byte* EscapeCp936(const EscapeContext& context, const Byte* begin, const Byte* p,
                        const Byte* stop, const Byte* end, char*& out) {
  return EscapeRunSsse3<false>(Cp936Escaper(context), begin, p, stop, end, out);
}
const Byte* EscapeCp936Breaks(const EscapeContext& context, const Byte* begin, const Byte* p,
                              const Byte* stop, const Byte* end, char*& out) {
  return EscapeRunSsse3<true>(Cp936Escaper(context), begin, p, stop, end, out);
}
const Byte* EscapeUtf8(const EscapeContext&, const Byte* begin, const Byte* p, const Byte* stop,
                       const Byte* end, char*& out) {
  return EscapeRunSsse3<false>(Utf8Escaper(), begin, p, stop, end, out);
}
const Byte* EscapeUtf8Breaks(const EscapeContext&, const Byte* begin, const Byte* p,
                             const Byte* stop, const Byte* end, char*& out) {
  return EscapeRunSsse3<true>(Utf8Escaper(), begin, p, stop, end, out);
}
const Byte* EscapeSingleByte(const EscapeContext& context, const Byte* begin, const Byte* p,
                             const Byte* stop, const Byte* end, char*& out) {
  return EscapeRunSsse3<false>(SingleByteEscaper(*context.singleByte), begin, p, stop, end, out);
}

bool LettersDigitsPercent(const Byte* p, const Byte* end) {
  return LettersDigitsPercentSse2(p, end);
}

}  // namespace detail::ssse3
}  // namespace mirvane
