#pragma once
// The date column from the C library's locale (batch/DateTextPosix.cpp); SystemDateFormats
// (batch/DateText.h) gives these formats on Linux.
#include <string>
#include <string_view>

namespace mirvane {

// A strftime time format less its time zone: every "%Z" and "%z" goes, with the blanks that
// stood between it and the rest. Runs of blanks become one; none lead or trail.
std::wstring TimeFormatWithoutZone(std::wstring_view format);

}  // namespace mirvane
