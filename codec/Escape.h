#pragma once
// The percent-escaped form of text that a protected page carries.
#include <cstdint>
#include <string_view>

#include "codec/Types.h"

namespace mirvane {

Text EscapeText(std::u16string_view wide);
// Each line converted through the active code page and escaped, joined by "%0D%0A".
Text EscapeLines(const LineList& lines);
// Accepts any text: every plain byte, byte escape and wide escape yields one code unit.
WideText UnescapeText(std::string_view escaped);
// Value of up to four (two) hexadecimal digits; see Escape.cpp for malformed input.
std::uint16_t HexToWord(std::string_view digits);
std::uint8_t HexToByte(std::string_view digits);

}  // namespace mirvane
