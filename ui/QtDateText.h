#pragma once
// The date column in the user's regional formats.
#include "batch/Report.h"

namespace mirvane {

// The system locale's short date format and its long time format without the time zone, as
// UTF-8. The worker threads hand these to their jobs.
DateFormats QtDateFormats();

}  // namespace mirvane
