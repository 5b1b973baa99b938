// What the code-page layer takes from Windows: the active code page (GetACP), the table of
// code page 936 built once from the system's own, and the charsets beyond the two code pages
// through MultiByteToWideChar and WideCharToMultiByte, with the contract of our tables: a byte
// sequence that the code page does not define, or that would not come back as the same bytes,
// becomes U+DC00 + byte per byte, and such a unit turns back into its byte.
#include <windows.h>

#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "codec/CharsetDetect.h"
#include "codec/CodePage.h"
#include "codec/CodePageCore.h"

namespace mirvane {
namespace detail {
namespace {

// The code units of exactly these bytes, or 0 units when the code page reads them as anything
// but whole valid characters.
int BytesToUnits(unsigned codePage, const char* bytes, int length, wchar_t* units, int room) {
  return MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes, length, units, room);
}

// The bytes of exactly these code units, or 0 when a unit has none (no best-fit stand-ins).
int UnitsToBytes(unsigned codePage, const wchar_t* units, int length, char* bytes, int room) {
  BOOL usedDefault = FALSE;
  const bool utf8 = codePage == CP_UTF8;
  const int written = WideCharToMultiByte(codePage, utf8 ? 0 : WC_NO_BEST_FIT_CHARS, units, length,
                                          bytes, room, nullptr, utf8 ? nullptr : &usedDefault);
  return usedDefault ? 0 : written;
}

// The one code unit that bytes read as and that comes back as the same bytes; 0 for none.
char16_t RoundTripUnit(unsigned codePage, const char* bytes, int length) {
  wchar_t unit[4];
  if (BytesToUnits(codePage, bytes, length, unit, 4) != 1) return 0;
  char back[8];
  if (UnitsToBytes(codePage, unit, 1, back, sizeof back) != length) return 0;
  if (std::char_traits<char>::compare(back, bytes, static_cast<std::size_t>(length)) != 0) return 0;
  return static_cast<char16_t>(unit[0]);
}

// Windows reads the user-defined areas of code page 936 (AAA1-AFFE, F8A1-FEFE, A140-A7A0) as
// the Private Use Area; glibc's iconv, whose table the program has on every other system,
// leaves them undefined, so that their bytes are kept as stray bytes. The same table
// everywhere: pages come out byte for byte the same on every system.
bool IsPrivateUse(unsigned unit) { return unit >= 0xE000 && unit <= 0xF8FF; }

std::unique_ptr<Cp936Tables> BuildTables() {
  const bool has936 = IsValidCodePage(936);  // else ASCII only; every other byte is a stray byte
  return BuildCp936Tables(
      [&](const char* in, std::size_t length) -> char16_t {
        wchar_t unit[4];
        if (!has936 || BytesToUnits(936, in, static_cast<int>(length), unit, 4) != 1) return 0;
        return IsPrivateUse(unit[0]) ? 0 : static_cast<char16_t>(unit[0]);
      },
      [&](char16_t unit, char* out) -> std::size_t {
        if (!has936 || IsPrivateUse(unit)) return 0;
        const wchar_t in = static_cast<wchar_t>(unit);
        const int length = UnitsToBytes(936, &in, 1, out, 8);
        return length > 0 ? static_cast<std::size_t>(length) : 0;
      });
}

unsigned CodePageOf(std::uint8_t charsetId) {
  const auto charset = Charset::FromId(charsetId);
  const unsigned number = charset ? charset->windowsCodePage() : 0;
  return number != 0 && IsValidCodePage(number) ? number : 0;
}

// The longest character of the multi-byte code pages we serve (gb18030's four bytes).
constexpr int kLongestCharacter = 4;

// Character by character: the shortest sequence at each position that reads as one code
// unit (or a surrogate pair) and comes back as the same bytes; else the byte stays a byte.
void CarefulToWide(unsigned codePage, std::string_view text, WideText& wide) {
  std::size_t p = 0;
  while (p < text.size()) {
    const auto b = static_cast<unsigned char>(text[p]);
    if (b < 0x80) {
      wide.push_back(b);
      ++p;
      continue;
    }
    bool done = false;
    for (int length = 1; length <= kLongestCharacter && p + length <= text.size(); ++length) {
      wchar_t units[4];
      const int count = BytesToUnits(codePage, text.data() + p, length, units, 4);
      if (count < 1 || count > 2) continue;
      char back[16];
      if (UnitsToBytes(codePage, units, count, back, sizeof back) != length ||
          text.compare(p, static_cast<std::size_t>(length), back,
                       static_cast<std::size_t>(length)) != 0) {
        continue;
      }
      for (int i = 0; i < count; ++i) wide.push_back(static_cast<char16_t>(units[i]));
      p += static_cast<std::size_t>(length);
      done = true;
      break;
    }
    if (!done) {
      wide.push_back(static_cast<char16_t>(kByteUnitBase + b));
      ++p;
    }
  }
}

// Converts a run of code units with no byte unit among them; false when one has no bytes.
[[nodiscard]] bool RunToText(unsigned codePage, std::u16string_view run, Text& text) {
  if (run.empty()) return true;
  const auto* units = reinterpret_cast<const wchar_t*>(run.data());
  const int length = static_cast<int>(run.size());
  const int room = WideCharToMultiByte(codePage, 0, units, length, nullptr, 0, nullptr, nullptr);
  const std::size_t at = text.size();
  text.resize(at + static_cast<std::size_t>(room));
  const int written = UnitsToBytes(codePage, units, length, text.data() + at, room);
  if (written == room && room > 0) return true;
  // Some unit has no bytes: each one on its own, "?" where it has none.
  text.resize(at);
  bool exact = true;
  for (std::size_t i = 0; i < run.size(); ++i) {
    const std::size_t count = (i + 1 < run.size() && run[i] >= 0xD800 && run[i] <= 0xDBFF &&
                               run[i + 1] >= 0xDC00 && run[i + 1] <= 0xDFFF)
                                  ? 2
                                  : 1;
    char bytes[16];
    const int n = UnitsToBytes(codePage, units + i, static_cast<int>(count), bytes, sizeof bytes);
    if (n > 0) {
      text.append(bytes, static_cast<std::size_t>(n));
    } else {
      text += '?';
      exact = false;
    }
    i += count - 1;
  }
  return exact;
}

}  // namespace

const Cp936Tables& Cp936() {
  static const std::unique_ptr<Cp936Tables> tables = BuildTables();
  return *tables;
}

std::function<char16_t(unsigned char)> SystemByteReader(std::uint8_t charsetId) {
  const unsigned codePage = CodePageOf(charsetId);
  return [codePage](unsigned char b) -> char16_t {
    const char byte = static_cast<char>(b);
    return codePage != 0 ? RoundTripUnit(codePage, &byte, 1) : 0;
  };
}

void IconvToWide(std::string_view text, std::uint8_t charsetId, WideText& wide) {
  const unsigned codePage = CodePageOf(charsetId);
  if (codePage == 0) {
    // The system lacks the code page: every byte above 0x7F stays a byte.
    for (const char byte : text) {
      const auto b = static_cast<unsigned char>(byte);
      wide.push_back(static_cast<char16_t>(b < 0x80 ? b : kByteUnitBase + b));
    }
    return;
  }
  // Almost every text converts whole and comes back as it was; otherwise it is read again
  // one character at a time.
  const std::size_t start = wide.size();
  if (!text.empty() && text.size() < 0x7FFFFFFF) {
    const int length = static_cast<int>(text.size());
    const int count = BytesToUnits(codePage, text.data(), length, nullptr, 0);
    if (count > 0) {
      wide.resize(start + static_cast<std::size_t>(count));
      BytesToUnits(codePage, text.data(), length, reinterpret_cast<wchar_t*>(wide.data() + start),
                   count);
      Text back;
      if (RunToText(codePage, std::u16string_view(wide).substr(start), back) && back == text)
        return;
      wide.resize(start);
    }
  }
  CarefulToWide(codePage, text, wide);
}

bool IconvToText(std::u16string_view wide, std::uint8_t charsetId, Text& text) {
  const unsigned codePage = CodePageOf(charsetId);
  bool exact = true;
  std::size_t runStart = 0;
  auto flush = [&](std::size_t end) {
    if (codePage != 0) {
      if (!RunToText(codePage, wide.substr(runStart, end - runStart), text)) exact = false;
      return;
    }
    for (std::size_t i = runStart; i < end; ++i) {
      if (wide[i] < 0x80) {
        text += static_cast<char>(wide[i]);
      } else {
        text += '?';
        exact = false;
      }
    }
  };
  for (std::size_t i = 0; i < wide.size(); ++i) {
    if (!IsByteUnit(wide[i])) continue;
    flush(i);
    text += static_cast<char>(wide[i] - kByteUnitBase);
    runStart = i + 1;
  }
  flush(wide.size());
  return exact;
}

}  // namespace detail

CodePage CodePageFromLocale() {
  const unsigned number = GetACP();
  if (number == 936 || number == CP_UTF8) return static_cast<CodePage>(number);
  return Charset::OfCodePage(number) ? static_cast<CodePage>(number) : CodePage::Cp936;
}

Charset LegacyCharsetFromLocale() {
  if (const std::optional<Charset> active = Charset::OfCodePage(GetACP());
      active && active->kind() != Charset::Kind::kUtf8)
    return *active;
  // The UTF-8 code page: the ANSI code page of the user's locale, else its language.
  DWORD number = 0;
  if (GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_IDEFAULTANSICODEPAGE | LOCALE_RETURN_NUMBER,
                      reinterpret_cast<LPWSTR>(&number), sizeof number / sizeof(wchar_t)) != 0) {
    if (const std::optional<Charset> charset = Charset::OfCodePage(number);
        charset && charset->kind() != Charset::Kind::kUtf8)
      return *charset;
  }
  wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
  std::string ascii;
  if (GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH) != 0) {
    for (const wchar_t* p = name; *p != L'\0' && *p < 0x80; ++p) ascii += static_cast<char>(*p);
  }
  return LegacyCharsetOfLocaleName(ascii);
}

}  // namespace mirvane
