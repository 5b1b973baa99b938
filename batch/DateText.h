#pragma once
// The date column in the user's regional formats, from the system the program runs on, with
// no toolkit: the C library's locale on Linux (LC_TIME's date and time formats; the C and
// POSIX locales, which hold no regional choice, give the plain formats), the user's locale
// through the Win32 national language calls on Windows. The windows take Qt's
// (ui/QtDateText.h).
#include "batch/Report.h"

namespace mirvane {

// The short date format and the long time format without the time zone, as UTF-8.
DateFormats SystemDateFormats();

}  // namespace mirvane
