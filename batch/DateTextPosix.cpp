// The date column in the user's regional formats on Linux without Qt: the C library's locale
// (LC_TIME, as setlocale(LC_ALL, "") at start-up took it from the environment) gives the date
// format (D_FMT) and the time format (T_FMT), less any time zone. The command line uses these,
// so it links no toolkit; the windows keep Qt's formats (ui/QtDateText.h).
#include "batch/DateTextPosix.h"

#include <langinfo.h>
#include <locale.h>

#include <cwchar>
#include <string>
#include <string_view>

#include "batch/DateText.h"
#include "codec/CodePage.h"

namespace mirvane {
namespace {

// The locale's format as wide characters: glibc gives it independent of LC_CTYPE's codeset.
std::wstring WideFormat(bool date) {
#ifdef __GLIBC__
  const wchar_t* format =
      reinterpret_cast<const wchar_t*>(nl_langinfo(date ? _NL_WD_FMT : _NL_WT_FMT));
  if (format != nullptr && *format != L'\0') return format;
#endif
  // Without the wide items the byte format is read in LC_CTYPE's codeset.
  const char* bytes = nl_langinfo(date ? D_FMT : T_FMT);
  std::mbstate_t state{};
  std::wstring wide(std::char_traits<char>::length(bytes) + 1, L'\0');
  const std::size_t length = std::mbsrtowcs(wide.data(), &bytes, wide.size(), &state);
  if (length == static_cast<std::size_t>(-1)) return std::wstring();
  wide.resize(length);
  return wide;
}

Text Utf8Of(std::wstring_view wide) {
  std::u16string units;
  for (const wchar_t c : wide) {
    const char32_t code = static_cast<char32_t>(c);
    if (code >= 0x10000 && code <= 0x10FFFF) {
      units += static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
      units += static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
    } else if (code < 0x10000) {
      units += static_cast<char16_t>(code);
    } else {
      units += u'\uFFFD';
    }
  }
  return ToText(units, CodePage::Utf8);
}

Text Formatted(const std::wstring& format, const std::tm& local) {
  if (format.empty()) return Text();
  // Room for the longest expansion a locale's format gives; grown if it is not enough.
  for (std::size_t room = 128; room <= 4096; room *= 4) {
    std::wstring text(room, L'\0');
    const std::size_t length = std::wcsftime(text.data(), text.size(), format.c_str(), &local);
    if (length > 0) return Utf8Of(std::wstring_view(text.data(), length));
  }
  return Text();
}

// Locales that hold no regional choice: their formats ("12/15/26") are no user's setting.
bool IsPlainLocale(const char* name) {
  if (name == nullptr) return true;
  const std::string_view text = name;
  return text == "C" || text == "POSIX" || text.starts_with("C.");
}

// The locale is read at each call, so it is the one in force; the command line sets it once
// at start-up, before any job runs.
Text ShortDate(const std::tm& local) {
  if (IsPlainLocale(setlocale(LC_TIME, nullptr))) return kPlainDateFormats.shortDate(local);
  const std::wstring format = WideFormat(true);
  return format.empty() ? kPlainDateFormats.shortDate(local) : Formatted(format, local);
}

Text LongTime(const std::tm& local) {
  if (IsPlainLocale(setlocale(LC_TIME, nullptr))) return kPlainDateFormats.longTime(local);
  const std::wstring format = TimeFormatWithoutZone(WideFormat(false));
  return format.empty() ? kPlainDateFormats.longTime(local) : Formatted(format, local);
}

}  // namespace

std::wstring TimeFormatWithoutZone(std::wstring_view format) {
  std::wstring result;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] == L'%' && i + 1 < format.size()) {
      // A conversion, with its flags and width (glibc's "%-H", "%EY", "%Oe"): kept whole,
      // unless it is the zone's name or offset.
      std::size_t end = i + 1;
      while (end < format.size() && std::wcschr(L"_-0^#EO123456789", format[end]) != nullptr) ++end;
      if (end < format.size() && (format[end] == L'Z' || format[end] == L'z')) {
        while (!result.empty() && result.back() == L' ') result.pop_back();
        i = end;
        continue;
      }
      result.append(format.substr(i, end + 1 - i));
      i = end;
      continue;
    }
    // A blank that stood before the zone goes with it; one blank is kept between the rest.
    if (format[i] == L' ' && (result.empty() || result.back() == L' ')) continue;
    result += format[i];
  }
  while (!result.empty() && result.back() == L' ') result.pop_back();
  return result;
}

DateFormats SystemDateFormats() { return DateFormats{ShortDate, LongTime}; }

}  // namespace mirvane
