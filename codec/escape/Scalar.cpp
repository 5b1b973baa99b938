// The scalar kernels, which define the output that every vector kernel must match, and the
// tables that are built once for all of them.
#include "codec/escape/Scalar.h"

#include <memory>

#include "codec/escape/Kernels.h"

namespace mirvane::detail {

// The function-local static fills the table on the first call, and its unique_ptr keeps ownership,
// so callers must not free the pointer.
const PairEscape* Cp936PairEscapes() {
  static const std::unique_ptr<PairEscape[]> table = [] {
    const Cp936Tables& t = Cp936();
    constexpr unsigned kTrails = Cp936Tables::kTrailCount;
    // make_unique zeroes the array, so every index the loops skip, or whose pair decodes to 0,
    // keeps length 0, which sends the escapers to Decode.
    auto escapes = std::make_unique<PairEscape[]>(0x10000);
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
      for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
        const char16_t u = t.pair[(lead - 0x81) * kTrails + (trail - 0x40)];
        // The index must equal what Word reads from the text: bytes 0xB0 0xA1 give 0xA1B0.
        PairEscape& e = escapes[lead | trail << 8];
        // PutEscaped writes at most six bytes, so it stays inside text and leaves length, the top
        // byte that EscapeBits loads, to be set here.
        if (u != 0) e.length = static_cast<std::uint8_t>(PutEscaped(e.text, u) - e.text);
      }
    }
    return escapes;
  }();
  return table.get();
}

// The value of two characters as hexadecimal digits (see HexToByte), indexed by first << 8
// | second, plus 0x100 when both are hexadecimal digits; two lookups read a wide escape.
const std::uint16_t* HexPairValues() {
  static const std::unique_ptr<std::uint16_t[]> table = [] {
    auto values = std::make_unique<std::uint16_t[]>(0x10000);
    // kDigitValues gives 0 both for '0' and for a byte that is no digit, so only this test tells
    // them apart.
    auto isHex = [](unsigned c) {
      return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    };
    for (unsigned first = 0; first < 256; ++first) {
      for (unsigned second = 0; second < 256; ++second) {
        // "4E" is index 0x3445 and holds 0x14E; "4G" holds 0x40, without the flag.
        values[(first << 8) | second] =
            static_cast<std::uint16_t>((kDigitValues[first] << 4) | kDigitValues[second] |
                                       (isHex(first) && isHex(second) ? 0x100 : 0));
      }
    }
    return values;
  }();
  return table.get();
}

namespace scalar {

const Byte* EscapeCp936(const EscapeContext& context, const Byte*, const Byte* p, const Byte* stop,
                        const Byte* end, char*& out) {
  return EscapeRun<false>(Cp936Escaper(context), p, stop, end, out);
}
const Byte* EscapeCp936Breaks(const EscapeContext& context, const Byte*, const Byte* p,
                              const Byte* stop, const Byte* end, char*& out) {
  // A CR just before stop still takes an LF at stop with it, so the result can be stop + 1.
  return EscapeRun<true>(Cp936Escaper(context), p, stop, end, out);
}
const Byte* EscapeUtf8(const EscapeContext&, const Byte*, const Byte* p, const Byte* stop,
                       const Byte* end, char*& out) {
  return EscapeRun<false>(Utf8Escaper(), p, stop, end, out);
}
const Byte* EscapeUtf8Breaks(const EscapeContext&, const Byte*, const Byte* p, const Byte* stop,
                             const Byte* end, char*& out) {
  return EscapeRun<true>(Utf8Escaper(), p, stop, end, out);
}
const Byte* EscapeSingleByte(const EscapeContext& context, const Byte*, const Byte* p,
                             const Byte* stop, const Byte* end, char*& out) {
  // context.singleByte must be set, as it is dereferenced before any text is read.
  return EscapeRun<false>(SingleByteEscaper(*context.singleByte), p, stop, end, out);
}

namespace {

template <bool kCheck>
const Byte* UnescapeWideItems(const Byte* p, const Byte* stop, const Byte* end, char16_t*& out,
                              unsigned& valid) {
  char16_t* d = out;
  // Each item yields one unit and takes at least one byte, so d never outruns one unit per input
  // byte.
  p = UnescapeItems<kCheck>(p, stop, end, valid, [&](char16_t u) { *d++ = u; });
  out = d;
  return p;
}

}  // namespace

const Byte* Unescape(const Byte* p, const Byte* stop, const Byte* end, char16_t*& out,
                     unsigned& valid) {
  // Even unchecked, an escape that end cuts short clears valid.
  return UnescapeWideItems<false>(p, stop, end, out, valid);
}
const Byte* UnescapeChecked(const Byte* p, const Byte* stop, const Byte* end, char16_t*& out,
                            unsigned& valid) {
  // valid is only ever cleared, so the caller must start it at 1 and can carry it from piece to
  // piece.
  return UnescapeWideItems<true>(p, stop, end, out, valid);
}

// An empty range gives true, and a "%" passes whatever follows it.
bool LettersDigitsPercent(const Byte* p, const Byte* end) {
  return LettersDigitsPercentScalar(p, end);
}

}  // namespace scalar

}  // namespace mirvane::detail
