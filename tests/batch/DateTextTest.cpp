// The command line's date column from the C library's locale.
#include <gtest/gtest.h>
#include <locale.h>

#include <string>

#include "batch/DateTextPosix.h"
#include "batch/DateText.h"

namespace mirvane {
namespace {

TEST(TimeFormatWithoutZone, DropsTheZoneAndItsBlanksOnly) {
  const struct {
    const wchar_t* format;
    const wchar_t* expected;
  } cases[] = {
      {L"%H:%M:%S", L"%H:%M:%S"},
      {L"%H:%M:%S %Z", L"%H:%M:%S"},
      {L"%Z %H:%M:%S", L"%H:%M:%S"},
      {L"%I:%M:%S %p %z", L"%I:%M:%S %p"},
      {L"%-I:%M %Ez %p", L"%-I:%M %p"},
      {L"%H时%M分%S秒", L"%H时%M分%S秒"},
      {L"%H%%Z", L"%H%%Z"},  // a percent sign and a letter Z
      {L"%Z", L""},
  };
  for (const auto& c : cases) EXPECT_EQ(TimeFormatWithoutZone(c.format), c.expected);
}

// Sets LC_CTYPE and LC_TIME for one test and puts the C locale back after it.
class LocaleDates : public testing::Test {
 protected:
  void TearDown() override { setlocale(LC_ALL, "C"); }
  bool Use(const char* ctype, const char* time) {
    return setlocale(LC_CTYPE, ctype) != nullptr && setlocale(LC_TIME, time) != nullptr;
  }
  static std::tm Afternoon() {
    std::tm t{};
    t.tm_year = 2024 - 1900;
    t.tm_mon = 4;
    t.tm_mday = 1;
    t.tm_hour = 13;
    t.tm_min = 4;
    t.tm_sec = 7;
    return t;
  }
};

TEST_F(LocaleDates, CAndPosixGiveThePlainFormats) {
  for (const char* name : {"C", "POSIX", "C.UTF-8"}) {
    if (!Use(name, name)) continue;
    EXPECT_EQ(DateColumnText(Afternoon(), SystemDateFormats()), "2024/5/1 13:04:06") << name;
  }
}

TEST_F(LocaleDates, TheLocalesFormatsAsUtf8WhateverTheCodeset) {
  // zh_CN's glibc formats: "%Y年%m月%d日" and "%H时%M分%S秒". The characters come out as UTF-8
  // also when LC_CTYPE is C.
  for (const char* ctype : {"zh_CN.UTF-8", "C"}) {
    if (!Use(ctype, "zh_CN.UTF-8")) GTEST_SKIP() << "no zh_CN.UTF-8 locale";
    std::tm midnight = Afternoon();
    midnight.tm_hour = midnight.tm_min = midnight.tm_sec = 0;
    EXPECT_EQ(DateColumnText(Afternoon(), SystemDateFormats()), "2024年05月01日 13时04分06秒")
        << ctype;
    EXPECT_EQ(DateColumnText(midnight, SystemDateFormats()), "2024年05月01日") << ctype;
  }
}

}  // namespace
}  // namespace mirvane
