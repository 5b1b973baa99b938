#pragma once
// Test fixtures from Unicode text: UTF-8 written in another charset through the system's
// converter (iconv, or Windows' code pages), independently of the code under test.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#ifdef _WIN32
#include <windows.h>

#include "codec/CodePage.h"
#include "codec/CodePageCore.h"

// The Windows code page of the charset that iconv knows by the name; 0 for none.
inline unsigned WindowsCodePageOf(const char* charset) {
  if (std::strcmp(charset, "UTF-16LE") == 0) return 1200;
  for (unsigned id = 0; id < 64; ++id) {
    const auto served = mirvane::Charset::FromId(static_cast<std::uint8_t>(id));
    if (served && std::strcmp(mirvane::detail::IconvNameOf(served->id()), charset) == 0)
      return served->windowsCodePage();
  }
  return 0;
}

// Whether this system can write the charset (Wine lacks a few of Windows' code pages).
inline bool SystemHasCharset(const char* charset) {
  const unsigned codePage = WindowsCodePageOf(charset);
  return codePage == 1200 || (codePage != 0 && IsValidCodePage(codePage));
}

// The UTF-8 text in the charset that iconv knows by the name; fails the test for text the
// charset cannot hold.
inline std::string FromUtf8(const std::string& utf8, const char* charset) {
  const unsigned codePage = WindowsCodePageOf(charset);
  if (codePage == 0) {
    ADD_FAILURE() << "no Windows code page for " << charset;
    return {};
  }
  std::wstring wide(utf8.size() + 1, L'\0');
  wide.resize(static_cast<std::size_t>(MultiByteToWideChar(
      CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
      static_cast<int>(wide.size()))));
  if (codePage == 1200) return std::string(reinterpret_cast<const char*>(wide.data()), wide.size() * 2);
  std::string out(wide.size() * 4 + 16, '\0');
  BOOL usedDefault = FALSE;
  out.resize(static_cast<std::size_t>(WideCharToMultiByte(
      codePage, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()), out.data(),
      static_cast<int>(out.size()), nullptr, &usedDefault)));
  EXPECT_FALSE(usedDefault) << "not all of the text is in " << charset;
  return out;
}
#else
#include <iconv.h>

// The UTF-8 text in the charset iconv knows by the name; fails the test for text the
// charset cannot hold.
inline std::string FromUtf8(const std::string& utf8, const char* charset) {
  iconv_t cd = iconv_open(charset, "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    ADD_FAILURE() << "iconv has no " << charset;
    return {};
  }
  std::string out(utf8.size() * 4 + 16, '\0');
  char* in = const_cast<char*>(utf8.data());
  char* to = out.data();
  std::size_t inLeft = utf8.size();
  std::size_t outLeft = out.size();
  const std::size_t result = iconv(cd, &in, &inLeft, &to, &outLeft);
  iconv(cd, nullptr, nullptr, &to, &outLeft);
  iconv_close(cd);
  EXPECT_EQ(result, 0u) << "not all of the text is in " << charset;
  out.resize(out.size() - outLeft);
  return out;
}
#endif

// The UTF-8 text as UTF-16 code units.
inline std::u16string Utf16(const std::string& utf8) {
  const std::string bytes = FromUtf8(utf8, "UTF-16LE");
  std::u16string wide(bytes.size() / 2, u'\0');
  std::memcpy(wide.data(), bytes.data(), wide.size() * 2);
  return wide;
}
