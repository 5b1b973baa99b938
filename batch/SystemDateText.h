#pragma once
// The date column in the user's regional formats, from the system the program runs on: Qt's
// system locale on Linux (batch/QtDateText.h), the user's locale through the Win32 national
// language calls on Windows.
#include "batch/Report.h"

namespace mirvane {

// The short date format and the long time format without the time zone, as UTF-8.
DateFormats SystemDateFormats();

}  // namespace mirvane
