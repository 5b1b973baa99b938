#pragma once
// Conversion between text in the active code page and wide text.
#include <string_view>

#include "codec/Types.h"

namespace mirvane {

enum class CodePage { Cp936, Utf8 };

// The code page the locale asks for: a UTF-8 codeset gives Utf8, every other codeset Cp936.
// Call it before a QApplication exists (Qt switches LC_CTYPE to UTF-8 as it starts).
CodePage CodePageFromLocale();

// The process-wide active code page (Cp936 until set).
void SetActiveCodePage(CodePage page);
CodePage ActiveCodePage();

// Text to wide text and back. Never fail; see CodePage.cpp for what undefined
// sequences and unrepresentable code units become.
WideText ToWide(std::string_view text, CodePage page);
Text ToText(std::u16string_view wide, CodePage page);
inline WideText ToWide(std::string_view text) { return ToWide(text, ActiveCodePage()); }
inline Text ToText(std::u16string_view wide) { return ToText(wide, ActiveCodePage()); }

// True when the byte starts a double-byte character in the code page.
bool IsLeadByte(unsigned char byte, CodePage page);
inline bool IsLeadByte(unsigned char byte) { return IsLeadByte(byte, ActiveCodePage()); }

}  // namespace mirvane
