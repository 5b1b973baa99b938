#pragma once
// Test fixtures from Unicode text: UTF-8 written in another charset through iconv.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstring>
#include <string>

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

// The UTF-8 text as UTF-16 code units.
inline std::u16string Utf16(const std::string& utf8) {
  const std::string bytes = FromUtf8(utf8, "UTF-16LE");
  std::u16string wide(bytes.size() / 2, u'\0');
  std::memcpy(wide.data(), bytes.data(), wide.size() * 2);
  return wide;
}
