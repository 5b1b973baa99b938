#include <gtest/gtest.h>
#include <stdlib.h>

#include <random>

#ifdef _WIN32
#include <windows.h>
#endif

#include "codec/CodePage.h"

using namespace mirvane;

TEST(CodePage, Cp936DefinedSequencesAreExactAndRoundTrip) {
  EXPECT_EQ(ToWide("\xD6\xD0", CodePage::Cp936), u"\u4E2D");
  EXPECT_EQ(ToWide("\xA1\xA4", CodePage::Cp936), u"\u00B7");
  EXPECT_EQ(ToWide("\x80", CodePage::Cp936), u"\u20AC");
  EXPECT_EQ(ToText(u"\u4E2D\u00B7\u20AC", CodePage::Cp936), "\xD6\xD0\xA1\xA4\x80");

  int defined = 0;
  for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
    for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
      const std::string pair = {static_cast<char>(lead), static_cast<char>(trail)};
      const WideText wide = ToWide(pair, CodePage::Cp936);
      if (wide.size() != 1) continue;  // undefined: one unit per byte (see below)
      ++defined;
      ASSERT_EQ(ToText(wide, CodePage::Cp936), pair) << std::hex << lead << " " << trail;
    }
  }
  EXPECT_GT(defined, 21000);  // GBK defines 21,886 two-byte sequences, iconv most of them
}

TEST(CodePage, StrayBytesBecomeOneUnitEachAndComeBack) {
  struct Case {
    const char* bytes;
    std::u16string wide;
  };
  const Case cases[] = {{"\xFF", u"\xDCFF"},
                        {"a\x81", u"a\xDC81"},        // lead byte cut off by the end
                        {"\x81<p>", u"\xDC81<p>"},    // lead byte before ASCII: the markup stays
                        {"\xD6\x7F", u"\xDCD6\x7F"},  // 0x7F is no trail byte
                        {"\xD6\xD0\xFF", u"\u4E2D\xDCFF"}};
  for (const Case& c : cases) {
    const WideText wide = ToWide(c.bytes, CodePage::Cp936);
    EXPECT_EQ(wide, c.wide) << c.bytes;
    EXPECT_EQ(ToText(wide, CodePage::Cp936), c.bytes);
  }
  // Any bytes at all convert to wide text and back unchanged, in both code pages.
  std::mt19937 random(7);
  for (int round = 0; round < 2000; ++round) {
    std::string bytes(random() % 16, '\0');
    for (char& b : bytes)
      b = static_cast<char>(random() % 3 == 0 ? 0x80 + random() % 0x80 : random());
    ASSERT_EQ(ToText(ToWide(bytes, CodePage::Cp936), CodePage::Cp936), bytes);
    ASSERT_EQ(ToText(ToWide(bytes, CodePage::Utf8), CodePage::Utf8), bytes);
  }
}

TEST(CodePage, UnrepresentableCodeUnitsBecomeQuestionMarks) {
  EXPECT_EQ(ToText(u"\u0E01x", CodePage::Cp936), "?x");         // Thai: not in code page 936
  EXPECT_EQ(ToText(u"\U0001F600x", CodePage::Cp936), "?x");     // one per surrogate pair
  EXPECT_EQ(ToText(u"\xD800x\xDFFF", CodePage::Cp936), "?x?");  // lone surrogates
  EXPECT_EQ(ToText(u"\xD800x\xDFFF", CodePage::Utf8), "?x?");
}

TEST(CodePage, Utf8DecodesWellFormedTextAndKeepsEveryOtherByte) {
  EXPECT_EQ(ToWide("a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80", CodePage::Utf8),
            u"a\u00E9\u4E2D\U0001F600");
  EXPECT_EQ(ToText(u"a\u00E9\u4E2D\U0001F600", CodePage::Utf8),
            "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80");
  struct Case {
    const char* bytes;
    std::u16string wide;
  };
  const Case cases[] = {{"\xC0\x80", u"\xDCC0\xDC80"},                      // overlong
                        {"\xED\xA0\x80", u"\xDCED\xDCA0\xDC80"},            // an encoded surrogate
                        {"\xF4\x90\x80\x80", u"\xDCF4\xDC90\xDC80\xDC80"},  // beyond U+10FFFF
                        {"\xE4\xB8<", u"\xDCE4\xDCB8<"},  // cut short before markup
                        {"\x80z", u"\xDC80z"}};
  for (const Case& c : cases) {
    EXPECT_EQ(ToWide(c.bytes, CodePage::Utf8), c.wide) << c.bytes;
    EXPECT_EQ(ToText(c.wide, CodePage::Utf8), c.bytes);
  }
}

TEST(CodePage, LeadBytes) {
  EXPECT_FALSE(IsLeadByte(0x80, CodePage::Cp936));
  EXPECT_TRUE(IsLeadByte(0x81, CodePage::Cp936));
  EXPECT_TRUE(IsLeadByte(0xFE, CodePage::Cp936));
  EXPECT_FALSE(IsLeadByte(0xFF, CodePage::Cp936));
  EXPECT_FALSE(IsLeadByte('\\', CodePage::Cp936));
  EXPECT_FALSE(IsLeadByte(0xD6, CodePage::Utf8));
}

#ifdef _WIN32
TEST(CodePage, FromTheActiveCodePage) {
  // Wine takes its active code page from the locale: zh_CN gives 936, C.UTF-8 gives 1252.
  const unsigned acp = GetACP();
  const CodePage page = CodePageFromLocale();
  EXPECT_EQ(static_cast<unsigned>(page), acp);
  if (acp == 1252) EXPECT_EQ(Charset::Of(page).name(), std::string("windows-1252"));
}
#else
TEST(CodePage, FromLocale) {
  const char* saved = getenv("LC_ALL");
  const std::string old = saved ? saved : "";
  setenv("LC_ALL", "C.UTF-8", 1);
  EXPECT_EQ(CodePageFromLocale(), CodePage::Utf8);
  setenv("LC_ALL", "C", 1);
  EXPECT_EQ(CodePageFromLocale(), CodePage::Cp936);
  if (saved)
    setenv("LC_ALL", old.c_str(), 1);
  else
    unsetenv("LC_ALL");
  setlocale(LC_ALL, "C");
}
#endif

// Any other code page number is read and written as its charset: on Windows the active code
// page can be one of them.
TEST(CodePage, OtherCodePagesGoThroughTheirCharset) {
  const CodePage cp1252{1252};
  EXPECT_EQ(Charset::Of(cp1252).name(), std::string("windows-1252"));
  EXPECT_EQ(ToWide("caf\xE9 \x80", cp1252), u"caf\u00E9 \u20AC");
  EXPECT_EQ(ToText(u"caf\u00E9 \u20AC", cp1252), "caf\xE9 \x80");
  EXPECT_EQ(ToText(u"\u4E2D", cp1252), "?");  // no bytes: the stand-in
  EXPECT_EQ(Charset::Of(CodePage{950}).name(), std::string("Big5"));
  EXPECT_EQ(Charset::Of(CodePage{932}).name(), std::string("Shift_JIS"));
  EXPECT_EQ(Charset::Of(CodePage{437}).name(), std::string("GBK"));  // none we serve
  EXPECT_FALSE(Charset::OfCodePage(437));
  EXPECT_EQ(Charset::OfCodePage(1251)->windowsCodePage(), 1251u);

  // Lead bytes of the double-byte code pages, for the path rules.
  EXPECT_TRUE(IsLeadByte(0x95, CodePage{932}));   // Shift_JIS 0x95 0x5C: a trail byte "\"
  EXPECT_FALSE(IsLeadByte(0xA1, CodePage{932}));  // a half-width katakana, one byte
  EXPECT_TRUE(IsLeadByte(0xA4, CodePage{950}));
  EXPECT_FALSE(IsLeadByte(0xE9, cp1252));
  EXPECT_FALSE(IsLeadByte(0xE4, CodePage::Utf8));
}

// The code page 936 table is built from the system's own converter (glibc's iconv, or Windows'
// code page 936): both must give the same table, or pages would not come out byte for byte the
// same. A fingerprint of both directions over every pair and every code unit.
TEST(CodePage, Cp936TableIsTheSameOnEverySystem) {
  std::uint64_t hash = 14695981039346656037ull;
  auto mix = [&](std::uint64_t value) {
    hash ^= value;
    hash *= 1099511628211ull;
  };
  for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
    for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
      const std::string pair = {static_cast<char>(lead), static_cast<char>(trail)};
      for (const char16_t u : ToWide(pair, CodePage::Cp936)) mix(u);
    }
  }
  for (const char16_t u : ToWide("\x80", CodePage::Cp936)) mix(u);
  for (unsigned u = 0x80; u < 0x10000; ++u) {
    if (u >= 0xD800 && u <= 0xDFFF) continue;
    for (const char c : ToText(std::u16string(1, static_cast<char16_t>(u)), CodePage::Cp936))
      mix(static_cast<unsigned char>(c));
  }
  EXPECT_EQ(hash, 0x3c1e42698042a33aull) << std::hex << hash;
}
