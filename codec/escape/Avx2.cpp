// The AVX2 kernels: the unescaper 32 bytes at a time and the check of IsLettersDigitsPercent.
// Built with -mavx2 -mbmi -mpopcnt (codec/CMakeLists.txt). The escaper of this level is the
// SSSE3 one (Ssse3.cpp).
#include "codec/escape/Avx2.h"

#include <immintrin.h>

#include "codec/escape/Kernels.h"
#include "codec/escape/Scalar.h"

namespace mirvane {
namespace {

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

// The shuffle controls of kLanePacks for the two 128-bit halves.
[[gnu::always_inline]] inline __m256i LanePacks(unsigned lowHalf, unsigned highHalf) {
  return _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(kLanePacks[highHalf].index),
                             reinterpret_cast<const __m128i*>(kLanePacks[lowHalf].index));
}

// The steps of the AVX2 block loop: plain bytes widened half by half, code units packed eight
// lanes at a time by shuffles.
[[gnu::always_inline]] inline void PutPlain(char16_t*& d, __m256i v) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(d),
                      _mm256_cvtepu8_epi16(_mm256_castsi256_si128(v)));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 16),
                      _mm256_cvtepu8_epi16(_mm256_extracti128_si256(v, 1)));
  d += 32;
}
[[gnu::always_inline]] inline void PutUnits(char16_t*& d, __m256i low, __m256i high,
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
[[gnu::always_inline]] inline BlockItems PutBlock(const Byte* p, const Byte*, __m256i v,
                                                  __m256i percent, std::uint32_t escapes,
                                                  std::uint32_t carried, char16_t*& d) {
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
#include "codec/escape/UnescapeBlocks.inc"

// The same, 32 bytes at a time (AVX2).
inline __m256i NotLettersDigitsPercent(__m256i v) {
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

inline __m256i Load32(const Byte* at) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

bool LettersDigitsPercentAvx2(const Byte* p, const Byte* end) {
  if (end - p < 32) return detail::ssse3::LettersDigitsPercent(p, end);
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

}  // namespace

namespace detail::avx2 {

const Byte* Unescape(const Byte* p, const Byte* stop, const Byte* end, char16_t*& out,
                     unsigned& valid) {
  return UnescapeBlocks<false>(p, stop, end, out, valid);
}
const Byte* UnescapeChecked(const Byte* p, const Byte* stop, const Byte* end, char16_t*& out,
                            unsigned& valid) {
  return UnescapeBlocks<true>(p, stop, end, out, valid);
}

bool LettersDigitsPercent(const Byte* p, const Byte* end) {
  return LettersDigitsPercentAvx2(p, end);
}

}  // namespace detail::avx2
}  // namespace mirvane
