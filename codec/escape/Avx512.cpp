// The AVX-512 kernels: the escaper 32 bytes at a time with byte permutes and compresses, and
// the unescaper's blocks worked out in 64-byte registers. Built with the AVX-512 flags of
// codec/CMakeLists.txt, on the systems where CMake builds it.
#include <immintrin.h>

#include "codec/escape/Avx2.h"
#include "codec/escape/Kernels.h"
#include "codec/escape/Scalar.h"

namespace mirvane {
namespace {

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
[[gnu::always_inline]] inline char* PutSlots(char* d, __m512i slots, unsigned keep,
                                             unsigned escaped) {
  const std::uint64_t digits = _pdep_u64(escaped, 0x2222222222222222u);
  const std::uint64_t kept = _pdep_u64(keep, 0x1111111111111111u) | digits | digits << 1;
  _mm512_storeu_si512(d, _mm512_maskz_compress_epi8(kept, slots));
  return d + _mm_popcnt_u64(kept);
}

// The ASCII bytes [0, count) of the block v at d: letters and digits as they are, any other
// byte as "%" and two digits, laid out as four slots each by two permutes and kept by two
// compresses. Returns the position after them.
[[gnu::always_inline]] inline char* PutAsciiBlock(char* d, __m256i v, __mmask32 plain,
                                                  unsigned count) {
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
const Byte* EscapeRunAvx512(const Escaper& escaper, const Byte* p, const Byte* stop,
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

// The steps of the AVX-512 block loop: one widening store for plain bytes, and a block of
// items worked out in one 64-byte register (the block and the 32 bytes after it) and kept by
// one compress.

// A table of kDigitTables in all four 128-bit lanes.
[[gnu::always_inline]] inline __m512i LaneTable512(const std::uint8_t* table) {
  return _mm512_maskz_broadcast_i32x4(0xFFFF,
                                      _mm_load_si128(reinterpret_cast<const __m128i*>(table)));
}

// DigitValues for 64 bytes, with the bytes that are hexadecimal digits in hex.
[[gnu::always_inline]] inline __m512i DigitValues(__m512i v, std::uint64_t& hex) {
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
[[gnu::always_inline]] inline __m512i DigitPairValues(__m512i digits, unsigned n) {
  const __m512i index = _mm512_load_si512(kDigitPairIndexes[n].index);
  return _mm512_maddubs_epi16(_mm512_maskz_permutexvar_epi8(~std::uint64_t{0}, index, digits),
                              _mm512_set1_epi16(0x0110));
}

[[gnu::always_inline]] inline void PutPlain(char16_t*& d, __m256i v) {
  _mm512_storeu_si512(d, _mm512_cvtepu8_epi16(v));
  d += 32;
}

[[gnu::always_inline]] inline BlockItems PutBlock(const Byte* p, const Byte* end, __m256i v,
                                                  __m256i, std::uint32_t escapes,
                                                  std::uint32_t carried, char16_t*& d) {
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

#include "codec/escape/UnescapeBlocks.inc"

}  // namespace

namespace detail::avx512 {

const Byte* EscapeCp936(const EscapeContext& context, const Byte*, const Byte* p, const Byte* stop,
                        const Byte* end, char*& out) {
  return EscapeRunAvx512<false>(Cp936Escaper(context), p, stop, end, out);
}
const Byte* EscapeCp936Breaks(const EscapeContext& context, const Byte*, const Byte* p,
                              const Byte* stop, const Byte* end, char*& out) {
  return EscapeRunAvx512<true>(Cp936Escaper(context), p, stop, end, out);
}
const Byte* EscapeUtf8(const EscapeContext&, const Byte*, const Byte* p, const Byte* stop,
                       const Byte* end, char*& out) {
  return EscapeRunAvx512<false>(Utf8Escaper(), p, stop, end, out);
}
const Byte* EscapeUtf8Breaks(const EscapeContext&, const Byte*, const Byte* p, const Byte* stop,
                             const Byte* end, char*& out) {
  return EscapeRunAvx512<true>(Utf8Escaper(), p, stop, end, out);
}
const Byte* EscapeSingleByte(const EscapeContext& context, const Byte*, const Byte* p,
                             const Byte* stop, const Byte* end, char*& out) {
  return EscapeRunAvx512<false>(SingleByteEscaper(*context.singleByte), p, stop, end, out);
}

const Byte* Unescape(const Byte* p, const Byte* stop, const Byte* end, char16_t*& out,
                     unsigned& valid) {
  return UnescapeBlocks<false>(p, stop, end, out, valid);
}
const Byte* UnescapeChecked(const Byte* p, const Byte* stop, const Byte* end, char16_t*& out,
                            unsigned& valid) {
  return UnescapeBlocks<true>(p, stop, end, out, valid);
}

}  // namespace detail::avx512
}  // namespace mirvane
