#include <gtest/gtest.h>

#include <atomic>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "IconvText.h"
#include "codec/CodePage.h"
#include "tests/support/ScopedCodePage.h"

using namespace mirvane;
using namespace std::string_literals;

namespace {

std::string NameOf(const std::optional<Charset>& charset) {
  return charset ? charset->name() : "(none)";
}

}  // namespace

TEST(Charset, LabelsMapAsTheEncodingStandardMapsThem) {
  const std::pair<const char*, const char*> cases[] = {
      {"gb2312", "GBK"},
      {"GBK", "GBK"},
      {"x-gbk", "GBK"},
      {"chinese", "GBK"},
      {"csGB2312", "GBK"},
      {"iso-8859-1", "windows-1252"},
      {"latin1", "windows-1252"},
      {"ascii", "windows-1252"},
      {"us-ascii", "windows-1252"},
      {"big5", "Big5"},
      {"big5-hkscs", "Big5"},
      {"shift_jis", "Shift_JIS"},
      {"sjis", "Shift_JIS"},
      {"windows-31j", "Shift_JIS"},
      {"euc-kr", "EUC-KR"},
      {"ks_c_5601-1987", "EUC-KR"},
      {"gb18030", "gb18030"},
      {"utf8", "UTF-8"},
      {"unicode-1-1-utf-8", "UTF-8"},
      {" \tUTF-8\n", "UTF-8"},
      {"euc-jp", "EUC-JP"},
      {"koi8-r", "KOI8-R"},
      {"iso-8859-9", "windows-1254"},
      {"tis-620", "windows-874"},
      {"x-mac-ukrainian", "x-mac-cyrillic"},
      {"iso-8859-15", "ISO-8859-15"},
      {"cp1251", "windows-1251"},
      // Known to the standard but not served, and unknown labels: none.
      {"iso-2022-jp", "(none)"},
      {"hz-gb-2312", "(none)"},
      {"utf-16", "(none)"},
      {"x-user-defined", "(none)"},
      {"gb 2312", "(none)"},
      {"utf-7", "(none)"},
      {"", "(none)"},
      {"windows-1252x", "(none)"},
  };
  for (const auto& [label, name] : cases) EXPECT_EQ(NameOf(CharsetFromLabel(label)), name) << label;
}

TEST(Charset, PreScanFindsTheDeclarationAsABrowserDoes) {
  const std::string filler(1024, 'x');
  const std::pair<std::string, const char*> cases[] = {
      {"<meta charset=\"gb2312\">", "GBK"},
      {"<META CHARSET=BIG5>", "Big5"},
      {"<meta charset='shift_jis'/>", "Shift_JIS"},
      {"<html><head><title>t</title><meta\tcharset = \" euc-kr \" ></head>", "EUC-KR"},
      {"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-1\">",
       "windows-1252"},
      {"<meta content='text/html;charset=\"gb18030\"' http-equiv=content-type>", "gb18030"},
      {"<META HTTP-EQUIV=Content-Type CONTENT=\"text/html; CHARSET=Big5\">", "Big5"},
      {"<meta content=\"text/html; charset=big5\">", "(none)"},  // content without the pragma
      {"<meta http-equiv=\"refresh\" content=\"0; charset=big5\">", "(none)"},
      // Of two charset declarations in one <meta>, the first wins: a second attribute of the
      // same name is dropped, and a content value's first charset= counts. A charset
      // attribute outweighs a content attribute before it, as it does in browsers.
      {"<meta charset=\"big5\" charset=\"gbk\">", "Big5"},
      {"<meta http-equiv=Content-Type content=\"text/html; charset=big5; charset=gbk\">", "Big5"},
      {"<meta http-equiv=Content-Type content=\"text/html; charset=big5\" charset=gbk>", "GBK"},
      {"<meta charset=gbk http-equiv=Content-Type content=\"text/html; charset=big5\">", "GBK"},
      // Comments, and tags whose attribute values hold markup, are skipped.
      {"<!-- <meta charset=\"big5\"> --><meta charset=\"euc-kr\">", "EUC-KR"},
      {"<!-- <meta charset=\"big5\">", "(none)"},
      {"<!--><meta charset=\"big5\">", "Big5"},
      {"<a title=\"<meta charset=big5>\">x</a>", "(none)"},
      {"<p data-x='>'><meta charset=utf-8>", "UTF-8"},
      {"<?xml version=\"1.0\" encoding=\"big5\"?><!DOCTYPE html><meta charset=gbk>", "GBK"},
      // An unknown label lets the scan go on; one that the standard knows ends it.
      {"<meta charset=\"klingon\"><meta charset=\"big5\">", "Big5"},
      {"<meta charset=\"iso-2022-jp\"><meta charset=\"big5\">", "(none)"},
      {"<meta charset=\"utf-16le\">", "UTF-8"},
      {"<meta charset=\"x-user-defined\">", "windows-1252"},
      // Only the first 1,024 bytes count, and a declaration must stand whole in them.
      {filler.substr(0, 1000) + "<meta charset=big5>", "Big5"},
      {filler.substr(0, 1005) + "<meta charset=big5>", "Big5"},
      {filler.substr(0, 1006) + "<meta charset=big5>", "(none)"},
      {filler + "<meta charset=big5>", "(none)"},
      {"<metacharset=big5>", "(none)"},
      {"<meta charset=", "(none)"},
  };
  for (const auto& [page, name] : cases)
    EXPECT_EQ(NameOf(DeclaredCharset(std::string_view(page))), name) << page;
}

TEST(Charset, PageAndTextRules) {
  for (const CodePage active : {CodePage::Cp936, CodePage::Utf8}) {
    const test::ScopedCodePage page(active);
    const std::string activeName = Charset::Of(active).name();
    EXPECT_STREQ(PageCharset("\xEF\xBB\xBF<meta charset=big5>").name(), "UTF-8");
    EXPECT_STREQ(PageCharset("<meta charset=big5>").name(), "Big5");
    EXPECT_STREQ(PageCharset("<meta charset=klingon>").name(), "windows-1252");
    // Undeclared Chinese characters in GBK, too few for the detector's statistics, are read
    // as GBK on every locale, as a browser reads them.
    EXPECT_STREQ(PageCharset("<meta charset=klingon>\xD6\xD0").name(), "GBK");
    EXPECT_STREQ(PageCharset("<p>\xD6\xD0</p>").name(), "GBK");
    // Undeclared: valid UTF-8 that holds a character beyond ASCII is read as UTF-8, whatever
    // the locale; ASCII only is read as windows-1252, as browsers read it; bytes that are no
    // UTF-8 are never read as UTF-8.
    EXPECT_STREQ(PageCharset("<p>\xE4\xB8\xAD\xE6\x96\x87</p>").name(), "UTF-8");
    EXPECT_STREQ(PageCharset(std::string(100, 'a') + "\xF0\x9F\x98\x80").name(), "UTF-8");
    EXPECT_STREQ(PageCharset("<p>plain ASCII</p>").name(), "windows-1252");
    EXPECT_STREQ(PageCharset(std::string(100, 'a') + "\x7F").name(), "windows-1252");
    EXPECT_STREQ(PageCharset("").name(), "windows-1252");
    for (const char* notUtf8 : {"\x80", "<p>\xE4\xB8\xAD\xFF</p>", "\xE4\xB8", "\xC0\xAF",
                                "\xED\xA0\x80", "\xF4\x90\x80\x80"}) {
      EXPECT_STRNE(PageCharset(std::string(40, 'x') + notUtf8).name(), "UTF-8") << notUtf8;
    }
    EXPECT_STREQ(PageCharset("<meta charset=big5>\xE4\xB8\xAD").name(), "Big5");
    EXPECT_STREQ(TextCharset(u"\uFEFF<meta charset=big5>").name(), "UTF-8");
    // Code units count, not bytes: a code unit above 0x7F is one position and no ASCII.
    EXPECT_STREQ(TextCharset(std::u16string(1000, u'\u4E2D') + u"<meta charset=big5>").name(),
                 "Big5");
    EXPECT_EQ(TextCharset(std::u16string(1006, u'\u4E2D') + u"<meta charset=big5>").name(),
              activeName);
    EXPECT_EQ(TextCharset(u"<meta charset=\u0101big5>").name(), activeName);
  }
}

// Every byte string converts to wide text and back unchanged, in every served charset, and
// the characters a charset defines become their Unicode code units.
TEST(Charset, ConversionsKeepEveryByteAndReadTheCharacters) {
  struct Case {
    const char* label;
    const char* iconvName;
    std::string utf8;
  };
  const Case cases[] = {
      {"windows-1252", "CP1252", "caf\xC3\xA9 \xE2\x82\xAC \xC5\x93"},
      {"big5", "BIG5-HKSCS", "\xE7\xB9\x81\xE9\xAB\x94\xE4\xB8\xAD\xE6\x96\x87"},
      {"shift_jis", "CP932", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xEF\xBD\xB6\\"},
      {"euc-kr", "CP949", "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4"},
      {"gb18030", "GB18030", "\xE4\xB8\xAD\xF0\x9F\x98\x80\xE2\x82\xAC"},
      {"euc-jp", "EUC-JP", "\xE6\x97\xA5\xE6\x9C\xAC"},
      {"koi8-r", "KOI8-R", "\xD0\xBF\xD1\x80\xD0\xB8"},
      {"iso-8859-7", "ISO-8859-7", "\xCE\xB1\xCE\xB2"},
  };
  std::mt19937 random(11);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Charset charset = *CharsetFromLabel(c.label);
#ifdef _WIN32
    // Wine lacks some of Windows' code pages (54936, gb18030, among them); there every byte
    // above 0x7F stays a byte, which the round trips below still check.
    if (!IsValidCodePage(charset.windowsCodePage())) {
      std::cout << "[   NOTE   ] no code page " << charset.windowsCodePage() << " here\n";
    } else
#endif
    {
      const std::string bytes = FromUtf8(c.utf8, c.iconvName);
      EXPECT_EQ(ToWide(bytes, charset), Utf16(c.utf8));
      EXPECT_EQ(ToTextExactly(Utf16(c.utf8), charset), bytes);
    }
    for (int round = 0; round < 300; ++round) {
      std::string any(random() % 24, '\0');
      for (char& b : any)
        b = static_cast<char>(random() % 3 == 0 ? random() % 0x80 : 0x80 + random() % 0x80);
      ASSERT_EQ(ToText(ToWide(any, charset), charset), any);
    }
  }
  // Undefined bytes become byte units; markup after a cut-short character stays markup.
  const Charset big5 = *CharsetFromLabel("big5");
  EXPECT_EQ(ToWide("\xA4<p>\xFF", big5), u"\xDCA4<p>\xDCFF");
  // A character that Big5 defines twice comes back as the bytes it was, not as the other pair.
  EXPECT_EQ(ToText(ToWide("\xC9\x4A", big5), big5), "\xC9\x4A");
  // Browsers read the five holes of windows-1252 as C1 controls.
  EXPECT_EQ(ToWide("\x81\x8D\x80", *CharsetFromLabel("latin1")), u"\u0081\u008D\u20AC");
}

TEST(Charset, ExactConversionRefusesWhatACharsetCannotWrite) {
  const std::pair<const char*, std::u16string> cases[] = {
      {"gbk", u"\u0E01"},        {"gbk", u"\U0001F600"}, {"utf-8", u"\xD800"},
      {"latin1", u"\u4E2D"},     {"big5", u"\u0E01"},    {"shift_jis", u"\xD800x"},
      {"euc-kr", u"\U0001F600"},
  };
  for (const auto& [label, wide] : cases) {
    const Charset charset = *CharsetFromLabel(label);
    EXPECT_EQ(ToTextExactly(wide, charset), std::nullopt) << label;
    EXPECT_NE(ToText(wide, charset).find('?'), std::string::npos) << label;
  }
  // Byte units are no characters: every charset writes them back as their bytes.
  EXPECT_EQ(ToTextExactly(u"a\xDCFF", *CharsetFromLabel("big5")), "a\xFF");
}

// One converter per charset and thread: threads that convert at once do not disturb each other.
TEST(Charset, ThreadsConvertAtOnce) {
  const Charset big5 = *CharsetFromLabel("big5");
  const std::string bytes =
      FromUtf8(std::string(2000, 'a') + "\xE7\xB9\x81\xE9\xAB\x94", "BIG5-HKSCS");
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        if (ToText(ToWide(bytes, big5), big5) != bytes) ++wrong;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}
