// The Win32 windows' path conversion: a path typed or chosen in the windows becomes the code
// page's bytes only when every character has bytes of its own there; a look-alike (best fit)
// or "?" would name another file, so such a path is refused. Runs in code page 936 and 1252.
#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "win32/WideText.h"

namespace mirvane::win32 {
namespace {

struct Case {
  const wchar_t* path;
  std::optional<Text> bytes936;   // nullopt: refused with code page 936
  std::optional<Text> bytes1252;  // nullopt: refused with code page 1252
};

TEST(WideTextTest, PathsBecomeTheCodePagesBytesOrAreRefused) {
  const UINT page = GetACP();
  if (page != 936 && page != 1252) GTEST_SKIP() << "code page " << page;
  const Case cases[] = {
      {L"C:\\web\\index.htm", "C:\\web\\index.htm", "C:\\web\\index.htm"},
      {L"", "", ""},
      {L"D:\\\u7f51\u9875\\a.htm", "D:\\\xcd\xf8\xd2\xb3\\a.htm", std::nullopt},  // 网页
      {L"D:\\caf\u00e9.htm", "D:\\caf\xa8\xa6.htm", "D:\\caf\xe9.htm"},            // café
      // Best fit would give "a" for ā in 1252 and some look-alike for ▒ or a Hangul syllable.
      {L"D:\\\u0101.htm", "D:\\\xa8\xa1.htm", std::nullopt},
      {L"D:\\\ud55c.htm", std::nullopt, std::nullopt},
      {L"D:\\\U0001F600.htm", std::nullopt, std::nullopt},  // an emoji: a surrogate pair
      {L"D:\\\xd800.htm", std::nullopt, std::nullopt},      // a lone surrogate
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(Utf8OfWide(test.path));
    const std::optional<Text>& expected = page == 936 ? test.bytes936 : test.bytes1252;
    const std::optional<Text> bytes = PathOfWide(test.path);
    EXPECT_EQ(bytes, expected);
    if (bytes) EXPECT_EQ(WideOfPath(*bytes), test.path);
  }
}

TEST(WideTextTest, Utf8RoundTrips) {
  const std::wstring text = L"\u6587\u4ef6\u52a0\u5bc6\u6210\u529f!";  // 文件加密成功!
  EXPECT_EQ(Utf8OfWide(text), "文件加密成功!");
  EXPECT_EQ(WideOfUtf8("文件加密成功!"), text);
  EXPECT_EQ(WideOfUtf8(""), L"");
}

}  // namespace
}  // namespace mirvane::win32
