#pragma once
// The percent-escaped form of text that a protected page carries.
#include <cstdint>
#include <optional>
#include <string_view>

#include "codec/CodePage.h"
#include "base/Types.h"

namespace mirvane {

Text EscapeText(std::u16string_view wide);
// Each line converted through the active code page and escaped, joined by "%0D%0A".
Text EscapeLines(const LineList& lines);
// EscapeLines appended to out, converting and escaping line by line without a wide copy of
// the lines. Reserves room for the result and a few more bytes, so that a closing quote
// appended afterwards does not move the text.
void EscapeLinesInto(const LineList& lines, Text& out, CodePage page = ActiveCodePage());
// EscapeLinesInto(SplitLines(bytes), out, page) straight from the bytes, without a list of
// lines: the lines end at the first NUL, CR LF, a lone CR and a lone LF each join two lines,
// and a break at the very end starts no further line.
void EscapeTextLinesInto(std::string_view bytes, Text& out, CodePage page = ActiveCodePage());
// The same, each line read in the charset.
void EscapeLinesInto(const LineList& lines, Text& out, Charset charset);
// Accepts any text: every plain byte, byte escape and wide escape yields one code unit.
WideText UnescapeText(std::string_view escaped);
// ToText(UnescapeText(escaped), page) in one pass, without the whole wide text.
Text UnescapeToText(std::string_view escaped, CodePage page = ActiveCodePage());
// True for text made only of what the escaper (or a browser's escape) writes: ASCII letters,
// digits, @*_+-./ and "%" followed by two hexadecimal digits or by "u" and four. Empty too.
bool IsEscapedText(std::string_view text);
// True for text made only of ASCII letters, digits and "%", the bytes that the escaper writes
// (a page's payload holds no others). Empty too.
bool IsLettersDigitsPercent(std::string_view text);
// UnescapeToText of escaped text, checked in the same pass; nothing when the text is not
// escaped text.
[[nodiscard]] std::optional<Text> UnescapeEscapedText(std::string_view escaped,
                                                      CodePage page = ActiveCodePage());
// How unescaping into a charset went.
enum class UnescapeStatus {
  kDone,
  kNotEscapedText,   // the text is not escaped text (see IsEscapedText)
  kUnrepresentable,  // a code unit has no bytes in the charset
};
// Unescapes escaped text into bytes of the charset, checking in the same pass that it is
// escaped text and that the charset writes every code unit without a stand-in; out gets the
// text only when that is so.
[[nodiscard]] UnescapeStatus UnescapeExactly(std::string_view escaped, Charset charset, Text& out);
// Value of up to four (two) hexadecimal digits; see Escape.cpp for malformed input.
std::uint16_t HexToWord(std::string_view digits);
std::uint8_t HexToByte(std::string_view digits);

namespace detail {
// The instruction sets of the escaper's and unescaper's kernels (codec/escape/Kernels.h), from
// none to the widest; the codec calls the widest kernels that the build holds and the
// processor has.
enum class CodecSimd { kScalar, kSsse3, kAvx2, kAvx512 };
// Makes the codec call the widest available kernels up to level and returns the level set
// before, so that fuzz targets can compare the vector kernels with the scalar loops that
// define the output.
CodecSimd LimitCodecSimd(CodecSimd level);
}  // namespace detail

}  // namespace mirvane
