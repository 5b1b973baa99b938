#pragma once
// Conversion between text in a code page or a page's charset and wide text, and the rule
// that decides which charset a page is read in.
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/Types.h"

namespace mirvane {

// A code page, by its Windows number. Code page 936 and UTF-8 (65001) have our own tables.
// Any other number is the Windows code page of a charset below (1252 is windows-1252, 950
// Big5, 932 Shift_JIS...), converted as that charset is: on Windows the active code page can
// be any of them.
enum class CodePage : std::uint16_t { Cp936 = 936, Utf8 = 65001 };

// The code page the system asks for. On POSIX systems the locale's codeset: a UTF-8 codeset
// gives Utf8, every other codeset Cp936; call it before a QApplication exists (Qt switches
// LC_CTYPE to UTF-8 as it starts). On Windows the active code page (GetACP), or Cp936 when
// it names no charset that we serve.
CodePage CodePageFromLocale();

// The process-wide active code page (Cp936 until set). The programs set it with
// SetProgramCodePage (batch/ProgramCodePage.h), which names the paths in it too.
void SetActiveCodePage(CodePage page);
CodePage ActiveCodePage();

// Text to wide text and back. Never fail; see CodePageCore.h for what undefined
// sequences and unrepresentable code units become.
WideText ToWide(std::string_view text, CodePage page);
Text ToText(std::u16string_view wide, CodePage page);
inline WideText ToWide(std::string_view text) { return ToWide(text, ActiveCodePage()); }
inline Text ToText(std::u16string_view wide) { return ToText(wide, ActiveCodePage()); }

// True when the byte starts a double-byte character in the code page.
bool IsLeadByte(unsigned char byte, CodePage page);
inline bool IsLeadByte(unsigned char byte) { return IsLeadByte(byte, ActiveCodePage()); }

// A charset that a page is read and written in: one of the encodings of the Encoding
// Standard that we can serve. GBK is code page 936 and UTF-8 is UTF-8, both through our own
// tables; every other one goes through iconv with the same contract as the tables (a byte
// sequence the charset does not define becomes U+DC00 + byte and turns back into that byte).
class Charset {
 public:
  enum class Kind : std::uint8_t { kCp936, kUtf8, kIconv };
  constexpr Charset() = default;  // GBK
  // The charset of a code page; GBK for a number that names none we serve.
  static Charset Of(CodePage page);
  // The charset of a Windows code page number, if we serve one.
  [[nodiscard]] static std::optional<Charset> OfCodePage(unsigned number);
  Kind kind() const;
  // The Encoding Standard's name: "GBK", "UTF-8", "windows-1252", "Big5", "Shift_JIS"...
  const char* name() const;
  // The code page of GBK and UTF-8; nothing for the others.
  [[nodiscard]] std::optional<CodePage> codePage() const;
  // The number of the Windows code page that holds the charset's bytes (1252 for
  // windows-1252); 0 where Windows has none.
  unsigned windowsCodePage() const;
  std::uint8_t id() const { return id_; }
  [[nodiscard]] static std::optional<Charset> FromId(std::uint8_t id);
  friend bool operator==(Charset, Charset) = default;

 private:
  explicit constexpr Charset(std::uint8_t id) : id_(id) {}
  std::uint8_t id_ = 0;
};

// The active code page's charset.
inline Charset ActiveCharset() { return Charset::Of(ActiveCodePage()); }

// The charset a label names in the Encoding Standard's label table (ASCII white space around
// it and case do not matter); nothing for a label the table does not hold or an encoding we
// cannot serve (replacement, ISO-2022-JP, UTF-16, x-user-defined).
[[nodiscard]] std::optional<Charset> CharsetFromLabel(std::string_view label);

// The charset that a <meta> in the first 1,024 bytes declares, found as a browser's pre-scan
// finds it (comments skipped, quotes optional, any case; <meta charset> or
// <meta http-equiv="Content-Type" content="...charset=...">). Nothing when none is declared,
// or the first declaration a browser would obey names an encoding we cannot serve.
[[nodiscard]] std::optional<Charset> DeclaredCharset(std::string_view bytes);
// The same over wide text: the first 1,024 code units, each one above 0x7F standing for a
// byte that is no ASCII.
[[nodiscard]] std::optional<Charset> DeclaredCharset(std::u16string_view wide);

// A charset declaration as it is written: its label (lower case) and the charset it names,
// nothing when we cannot serve that (ISO-2022-JP, replacement, UTF-16, x-user-defined, a name
// the label table does not hold).
struct CharsetDeclaration {
  Text label;
  std::optional<Charset> charset;
};
// The first <meta> of the whole text that declares a charset (a charset attribute, or
// http-equiv Content-Type with a content attribute that names one), read as the pre-scan
// reads it (any case, quotes optional, white space, attributes in any order), taken as it
// stands: a label that names nothing counts, and UTF-16 or x-user-defined are not replaced.
// Nothing when no <meta> declares one; sawMeta tells whether any <meta> was met.
[[nodiscard]] std::optional<CharsetDeclaration> FirstCharsetDeclaration(std::string_view bytes,
                                                                      bool& sawMeta);

// The Encoding Standard's name of the encoding a browser reads the page's bytes in when that
// is one we cannot serve: a UTF-16 byte-order mark, or a declaration a browser obeys that
// names ISO-2022-JP or replacement. Null otherwise (UTF-16 and x-user-defined declared in a
// <meta> are read as UTF-8 and windows-1252, which we serve).
const char* UnservedPageEncoding(std::string_view bytes);

// True when the bytes are valid UTF-8 and hold at least one character beyond ASCII.
bool IsUtf8WithNonAscii(std::string_view bytes);
// True when every byte is ASCII (below 0x80).
bool IsAsciiOnly(std::string_view bytes);

// How a page's charset was decided.
enum class CharsetSource : std::uint8_t {
  kDeclared,  // a UTF-8 byte-order mark or a <meta> declaration
  kUtf8,      // undeclared, valid UTF-8 beyond ASCII
  kAscii,     // undeclared, every byte ASCII
  kDetected,  // undeclared legacy bytes: the detector's charset
  kFallback,  // undeclared legacy bytes that the detector could not place: the fallback
};
struct PageCharsetChoice {
  Charset charset;
  CharsetSource source = CharsetSource::kDeclared;
};

// The charset a page's bytes are read in: UTF-8 after a UTF-8 byte-order mark, else the
// declared charset, else UTF-8 for valid UTF-8 that holds a character beyond ASCII (as
// browsers' detectors read it), else windows-1252 for bytes that are all ASCII (what a browser
// falls back to; such bytes read the same in every charset we serve), else the legacy charset
// that a detector reads from the bytes (codec/CharsetDetect.h), else the fallback charset: the
// active code page's, or on a UTF-8 code page the locale's legacy charset. Undeclared bytes
// that are no valid UTF-8 are never read as UTF-8. A single-byte guess of the detector gives
// way to a double-byte reading without a stray byte (the fallback's, when it is double-byte;
// else GBK's for GB2312 characters): the detector guesses a Latin charset for a few Chinese
// characters, which a browser reads as Chinese.
PageCharsetChoice ChoosePageCharset(std::string_view bytes);
inline Charset PageCharset(std::string_view bytes) { return ChoosePageCharset(bytes).charset; }
// The charset decoded text is written in, by the same rule: UTF-8 after a leading U+FEFF,
// else the declared charset, else the active code page's.
Charset TextCharset(std::u16string_view wide);

// Text to wide text and back in a charset. Never fail, as the code page conversions.
WideText ToWide(std::string_view text, Charset charset);
Text ToText(std::u16string_view wide, Charset charset);
// ToText, or nothing when a code unit has no bytes in the charset (where ToText writes "?").
[[nodiscard]] std::optional<Text> ToTextExactly(std::u16string_view wide, Charset charset);

}  // namespace mirvane
