// The date column in the user's regional formats on Windows: the short date format and the
// long time format of the user's locale. The long time format of Windows has no time zone.
#include <windows.h>

#include "batch/DateText.h"
#include "codec/CodePage.h"

namespace mirvane {
namespace {

SYSTEMTIME SystemTimeOf(const std::tm& local) {
  SYSTEMTIME time{};
  time.wYear = static_cast<WORD>(local.tm_year + 1900);
  time.wMonth = static_cast<WORD>(local.tm_mon + 1);
  time.wDay = static_cast<WORD>(local.tm_mday);
  time.wDayOfWeek = static_cast<WORD>(local.tm_wday);
  time.wHour = static_cast<WORD>(local.tm_hour);
  time.wMinute = static_cast<WORD>(local.tm_min);
  time.wSecond = static_cast<WORD>(local.tm_sec);
  return time;
}

Text Utf8Of(const wchar_t* text, int units) {
  if (units <= 1) return Text();
  return ToText(std::u16string_view(reinterpret_cast<const char16_t*>(text),
                                    static_cast<std::size_t>(units - 1)),
                CodePage::Utf8);
}

Text ShortDate(const std::tm& local) {
  const SYSTEMTIME time = SystemTimeOf(local);
  wchar_t text[128];
  return Utf8Of(text, GetDateFormatEx(LOCALE_NAME_USER_DEFAULT, DATE_SHORTDATE, &time, nullptr,
                                      text, 128, nullptr));
}

Text LongTime(const std::tm& local) {
  const SYSTEMTIME time = SystemTimeOf(local);
  wchar_t text[128];
  return Utf8Of(text, GetTimeFormatEx(LOCALE_NAME_USER_DEFAULT, 0, &time, nullptr, text, 128));
}

}  // namespace

DateFormats SystemDateFormats() { return DateFormats{ShortDate, LongTime}; }

}  // namespace mirvane
