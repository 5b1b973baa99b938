#pragma once
// The AVX2 steps of the unescaper that the AVX2 and AVX-512 kernels share: reading
// hexadecimal digits, runs of wide escapes, and where the items of a block stand. Included
// only by files built for AVX2 or wider, and with internal linkage for the reason Scalar.h
// gives.
#include <immintrin.h>

#include "codec/escape/Scalar.h"

namespace mirvane {
namespace {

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
[[gnu::always_inline]] inline __m256i LaneTable256(const std::uint8_t* table) {
  return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(table)));
}

// The value of every byte of v read as a hexadecimal digit (for other bytes a value that is
// not used), and in notHex the bytes that are no hexadecimal digit.
[[gnu::always_inline]] inline __m256i DigitValues(__m256i v, __m256i& notHex) {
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
[[gnu::always_inline]] inline __m256i DigitPairs(__m256i high, __m256i low) {
  return _mm256_or_si256(
      _mm256_and_si256(_mm256_slli_epi16(high, 4), _mm256_set1_epi8(static_cast<char>(0xF0))), low);
}

// A run of wide escapes ("%u" and four digits each), eight at a time: each 128-bit half takes
// four escapes (24 bytes, read as the bytes at 0 and at 8), checks their "%u" and digits and
// turns the sixteen digits into four code units. Returns p where the run no longer fills
// eight whole escapes before stop (or end).
inline const Byte* UnescapeWideRunAvx2(const Byte* p, const Byte* stop, const Byte* end,
                                       char16_t*& d) {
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
[[gnu::always_inline]] inline std::uint32_t PlainChars(__m256i v) {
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

}  // namespace
}  // namespace mirvane
