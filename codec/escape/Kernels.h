#pragma once
// The escaper's and unescaper's kernels: the scalar loops that define the output
// (Scalar.cpp) and the vector loops of each instruction set (Ssse3.cpp, Avx2.cpp,
// Avx512.cpp), each file built with its own compiler flags (codec/CMakeLists.txt). One table
// of kernels is chosen once, from what the processor has, and Escape.cpp calls through it.
// Private to the codec and its tests.
#include <cstdint>
#include <span>

#include "codec/CodePageCore.h"
#include "codec/Escape.h"

namespace mirvane::detail {

using Byte = unsigned char;

// The escaped form of a code page 936 pair (see Cp936PairEscapes).
struct PairEscape {
  char text[7];
  std::uint8_t length;
};
static_assert(sizeof(PairEscape) == 8);

// The escaped form of every code page 936 pair, so that a Chinese character is one lookup and
// one store: indexed by the two bytes as one little-endian word (lead | trail << 8), length 0
// where the bytes make no defined pair (an ASCII or stray lead included). Built once, on
// first use.
const PairEscape* Cp936PairEscapes();
// The value of two characters as hexadecimal digits (see HexToByte), indexed by first << 8
// | second, plus 0x100 when both are hexadecimal digits; two lookups read a wide escape.
const std::uint16_t* HexPairValues();

// What the escapers read, looked up once for a whole text rather than for each of its pieces:
// code page 936's tables, or a single-byte charset's.
struct EscapeContext {
  const Cp936Tables* cp936 = nullptr;
  const PairEscape* cp936Pairs = nullptr;
  const SingleByteTables* singleByte = nullptr;
};

// Escapes the items of the text [begin, end) that start in [p, stop) (the last may run on up
// to end) at out, which has room for six bytes for each byte of [p, stop) and 112 more (the
// vector loops store whole registers past what they keep); returns where the next item
// starts. "Breaks" kernels escape a text that still holds its line breaks: CR LF, a lone CR
// and a lone LF each become the escaped CR LF that joins two lines.
using EscapeKernel = const Byte* (*)(const EscapeContext& context, const Byte* begin, const Byte* p,
                                     const Byte* stop, const Byte* end, char*& out);
// The code units of the escaped items that start in [p, stop) (the last may run on up to end)
// at out, which has room for one unit per byte of [p, stop); returns where the next item
// starts. The checking kernel clears valid unless every item is well-formed escaped text
// (see IsEscapedText).
using UnescapeKernel = const Byte* (*)(const Byte* p, const Byte* stop, const Byte* end,
                                       char16_t*& out, unsigned& valid);

// One instruction set's kernels.
struct EscapeKernels {
  const char* name;
  CodecSimd level;
  EscapeKernel cp936;
  EscapeKernel cp936Breaks;
  EscapeKernel utf8;
  EscapeKernel utf8Breaks;
  EscapeKernel singleByte;
  UnescapeKernel unescape;
  UnescapeKernel unescapeChecked;
  bool (*lettersDigitsPercent)(const Byte* p, const Byte* end);
};

// The kernels that this build holds and the processor runs, from the scalar ones to the
// widest.
std::span<const EscapeKernels* const> AvailableEscapeKernels();
// The kernels that the codec calls: the widest available, chosen once, or those that
// UseEscapeKernels or LimitCodecSimd set.
const EscapeKernels& ActiveEscapeKernels();
// Makes the codec call kernels (one of AvailableEscapeKernels) and returns those it called
// before, so that tests can compare each instruction set with the scalar loops.
const EscapeKernels& UseEscapeKernels(const EscapeKernels& kernels);

namespace scalar {
const Byte* EscapeCp936(const EscapeContext&, const Byte*, const Byte*, const Byte*, const Byte*,
                        char*&);
const Byte* EscapeCp936Breaks(const EscapeContext&, const Byte*, const Byte*, const Byte*,
                              const Byte*, char*&);
const Byte* EscapeUtf8(const EscapeContext&, const Byte*, const Byte*, const Byte*, const Byte*,
                       char*&);
const Byte* EscapeUtf8Breaks(const EscapeContext&, const Byte*, const Byte*, const Byte*,
                             const Byte*, char*&);
const Byte* EscapeSingleByte(const EscapeContext&, const Byte*, const Byte*, const Byte*,
                             const Byte*, char*&);
const Byte* Unescape(const Byte*, const Byte*, const Byte*, char16_t*&, unsigned&);
const Byte* UnescapeChecked(const Byte*, const Byte*, const Byte*, char16_t*&, unsigned&);
bool LettersDigitsPercent(const Byte* p, const Byte* end);
}  // namespace scalar

// SSSE3 (SSE2 for LettersDigitsPercent).
namespace ssse3 {
const Byte* EscapeCp936(const EscapeContext&, const Byte*, const Byte*, const Byte*, const Byte*,
                        char*&);
const Byte* EscapeCp936Breaks(const EscapeContext&, const Byte*, const Byte*, const Byte*,
                              const Byte*, char*&);
const Byte* EscapeUtf8(const EscapeContext&, const Byte*, const Byte*, const Byte*, const Byte*,
                       char*&);
const Byte* EscapeUtf8Breaks(const EscapeContext&, const Byte*, const Byte*, const Byte*,
                             const Byte*, char*&);
const Byte* EscapeSingleByte(const EscapeContext&, const Byte*, const Byte*, const Byte*,
                             const Byte*, char*&);
bool LettersDigitsPercent(const Byte* p, const Byte* end);
}  // namespace ssse3

// AVX2 with BMI and POPCNT.
namespace avx2 {
const Byte* Unescape(const Byte*, const Byte*, const Byte*, char16_t*&, unsigned&);
const Byte* UnescapeChecked(const Byte*, const Byte*, const Byte*, char16_t*&, unsigned&);
bool LettersDigitsPercent(const Byte* p, const Byte* end);
}  // namespace avx2

// AVX-512 (F, BW, VL, VBMI, VBMI2) with AVX2, BMI, BMI2 and POPCNT.
namespace avx512 {
const Byte* EscapeCp936(const EscapeContext&, const Byte*, const Byte*, const Byte*, const Byte*,
                        char*&);
const Byte* EscapeCp936Breaks(const EscapeContext&, const Byte*, const Byte*, const Byte*,
                              const Byte*, char*&);
const Byte* EscapeUtf8(const EscapeContext&, const Byte*, const Byte*, const Byte*, const Byte*,
                       char*&);
const Byte* EscapeUtf8Breaks(const EscapeContext&, const Byte*, const Byte*, const Byte*,
                             const Byte*, char*&);
const Byte* EscapeSingleByte(const EscapeContext&, const Byte*, const Byte*, const Byte*,
                             const Byte*, char*&);
const Byte* Unescape(const Byte*, const Byte*, const Byte*, char16_t*&, unsigned&);
const Byte* UnescapeChecked(const Byte*, const Byte*, const Byte*, char16_t*&, unsigned&);
}  // namespace avx512

}  // namespace mirvane::detail
