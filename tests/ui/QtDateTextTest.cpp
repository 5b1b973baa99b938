// The windows' date column in the formats of Qt's system locale.
#include <gtest/gtest.h>

#include <ctime>

#include "batch/Report.h"
#include "ui/QtDateText.h"

namespace mirvane {
namespace {

// At 00:00:00 the column shows the date alone, so the first text doubles as the date part expected
// before the time.
TEST(QtDateFormats, SystemFormatsWithoutTimeZone) {
  std::tm t{};
  t.tm_year = 2024 - 1900;
  t.tm_mon = 4;
  t.tm_mday = 1;
  const DateFormats formats = QtDateFormats();
  const Text midnight = DateColumnText(t, formats);
  EXPECT_EQ(midnight, formats.shortDate(t));
  t.tm_hour = 13;
  t.tm_min = 4;
  t.tm_sec = 7;
  const Text text = DateColumnText(t, formats);
  // One character more than the date is compared, so the time must follow it after a space.
  EXPECT_EQ(text.substr(0, midnight.size() + 1), midnight + " ");
  EXPECT_NE(text.find("06"), Text::npos) << text;
  EXPECT_EQ(text.find("UTC"), Text::npos) << text;
  EXPECT_EQ(text.find("GMT"), Text::npos) << text;
}

}  // namespace
}  // namespace mirvane
