// Pages in the charsets they declare, encoded and decoded under a code page 936 locale and a
// UTF-8 locale: the payload holds the characters a browser shows, and decoding gives back
// every byte.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "batch/PageFiles.h"
#include "codec/CodePage.h"
#include "codec/Escape.h"
#include "codec/LineFile.h"
#include "codec/ProtectedPage.h"
#include "tests/codec/IconvText.h"
#include "tests/support/Files.h"
#include "tests/support/ScopedCodePage.h"

using namespace mirvane;
using namespace mirvane::test;

namespace {

struct PageCase {
  const char* what;
  std::string utf8;       // the page as Unicode text, lines broken by CR LF
  const char* iconvName;  // the charset its bytes are made in
  const char* declared;   // the charset it declares; nullptr where it is read undeclared
  bool mark = false;      // a UTF-8 byte-order mark before it
};

std::string Repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

const std::string kUtf8Mark = "\xEF\xBB\xBF";

std::vector<PageCase> Pages() {
  const std::string tail = "\r\n<body>\r\n<p>ok</p>\r\n</body></html>";
  return {
      {"GBK as gb2312",
       "<html><head><meta charset=\"gb2312\"><title>中文网页 · 你好</title>" + tail, "CP936",
       "GBK"},
      {"UTF-8 declared", "<meta charset=\"utf-8\"><p>中文 ü 😀 ₠</p>" + tail, "UTF-8", "UTF-8"},
      {"UTF-8 with mark", "<p>中文 😀 없음</p>" + tail, "UTF-8", "UTF-8", true},
      {"Big5",
       "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=big5\"><p>繁體中文網頁</p>" +
           tail,
       "BIG5-HKSCS", "Big5"},
      {"Shift_JIS", "<META CHARSET=Shift_JIS><p>日本語のページ ｶﾀｶﾅ \\100</p>" + tail, "CP932",
       "Shift_JIS"},
      {"EUC-KR", "<meta charset='euc-kr'><p>한국어 페이지</p>" + tail, "CP949", "EUC-KR"},
      {"windows-1252 as iso-8859-1",
       "<meta http-equiv=Content-Type content=\"text/html; charset=ISO-8859-1\"><p>café – “naïve” "
       "€ ÿ</p>" +
           tail,
       "CP1252", "windows-1252"},
      {"gb18030", "<meta charset=\"GB18030\"><p>中文 😀 ǹ €</p>" + tail, "GB18030", "gb18030"},
      {"unknown label", "<meta charset=\"x-klingon\"><p>中文</p>" + tail, "CP936", nullptr},
      {"declared after byte 1,024",
       "<p>" + std::string(1100, 'x') + "</p><meta charset=\"big5\"><p>繁體</p>" + tail,
       "BIG5-HKSCS", nullptr},
      {"declared after byte 1,024, within 1,024 code units",
       "<title>" + Repeat("中", 600) + "</title><meta charset=\"gb2312\"><p>你好</p>" + tail,
       "CP936", nullptr},
      {"declared inside a comment", "<!-- <meta charset=\"big5\"> --><p>繁體</p>" + tail,
       "BIG5-HKSCS", nullptr},
  };
}

class PageCharsets : public ::testing::TestWithParam<CodePage> {
 protected:
  void SetUp() override { page_.emplace(GetParam()); }
  void TearDown() override { page_.reset(); }
  std::optional<test::ScopedCodePage> page_;
  TempFolder folder;
  LineList a, b;

 private:
};

}  // namespace

TEST_P(PageCharsets, EachPageInItsCharsetAndBackByteForByte) {
  for (const PageCase& c : Pages()) {
    SCOPED_TRACE(c.what);
#ifdef _WIN32
    // Wine lacks some of Windows' code pages (gb18030's 54936 among them).
    if (!SystemHasCharset(c.iconvName)) continue;
#endif
    const std::string bytes = (c.mark ? kUtf8Mark : "") + FromUtf8(c.utf8, c.iconvName);
    WriteBytes(folder / "page.htm", bytes);

    PageOutcome outcome;
    ASSERT_TRUE(EncodeHtmlFile(a, b, folder / "page.htm", folder / "protected.htm", outcome))
        << outcome.detail;
    // An undeclared page is read in the charset detected from its bytes, never UTF-8 for
    // bytes that are no UTF-8 (codec/CharsetDetectTest.cpp tells which).
    const std::string charset = c.declared ? c.declared : outcome.charset;
    EXPECT_EQ(outcome.charset, charset);
    if (!c.declared) {
      EXPECT_NE(outcome.charset, "UTF-8");
    }
    const std::optional<Charset> read = CharsetFromLabel(outcome.charset);
    ASSERT_TRUE(read.has_value());
    // What a browser shows: the page's characters where it declares its charset, else the
    // reading of its bytes in the charset it was read in.
    // The byte-order mark stands before the protected page, not in its payload.
    const std::u16string shown = c.declared ? Utf16(c.utf8) : ToWide(bytes, *read);
    LineList page;
    LoadLineList(folder / "protected.htm", page);
    ASSERT_EQ(page.size(), 24u);
    EXPECT_EQ(UnescapeText(ExtractPayload(page)), shown);

    ASSERT_TRUE(DecodeHtmlFile(a, b, folder / "protected.htm", folder / "decoded.htm", outcome))
        << outcome.detail;
    EXPECT_EQ(outcome.charset, charset);
    EXPECT_EQ(ReadBytes(folder / "decoded.htm"), bytes + "\r\n");
  }
}

// A declaration that the first 1,024 bytes miss but the first 1,024 code units hold: the page
// is read as the browser reads it (valid UTF-8, so UTF-8) and comes back byte for byte, as
// the decoder takes the charset that the protected page declares.
TEST_P(PageCharsets, LateDeclarationComesBack) {
  const std::string bytes =
      "<title>" + Repeat("\xE4\xBB\xAC", 400) + "</title><meta charset=\"big5\"><p>x</p>";
  LineList source, page, output;
  PageOutcome outcome = EncodePageLines(bytes, source, page);
  ASSERT_TRUE(outcome.ok()) << outcome.detail;
  EXPECT_EQ(outcome.charset, "UTF-8");
  std::string protectedBytes;
  for (const std::string& line : page) protectedBytes += line + "\r\n";
  outcome = DecodePageLines(protectedBytes, source, output);
  ASSERT_TRUE(outcome.ok()) << outcome.detail;
  EXPECT_EQ(output, LineList{bytes});
}

INSTANTIATE_TEST_SUITE_P(Locales, PageCharsets, ::testing::Values(CodePage::Cp936, CodePage::Utf8),
                         [](const auto& info) {
                           return info.param == CodePage::Cp936 ? "Cp936" : "Utf8";
                         });
