// Undeclared pages in legacy charsets: read in the charset detected from their bytes on every
// locale, else in the locale's fallback; never declared UTF-8; back byte for byte.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "IconvText.h"
#include "codec/CharsetDetect.h"
#include "codec/CodePage.h"
#include "codec/Escape.h"
#include "codec/ProtectedPage.h"
#include "tests/support/ScopedCodePage.h"

using namespace mirvane;
using namespace mirvane::test;

namespace {

// Sets the locale's legacy charset for one test.
class ScopedLegacyCharset {
 public:
  explicit ScopedLegacyCharset(const char* label) : saved_(LocaleLegacyCharset()) {
    SetLocaleLegacyCharset(*CharsetFromLabel(label));
  }
  ~ScopedLegacyCharset() { SetLocaleLegacyCharset(saved_); }

 private:
  Charset saved_;
};

// The locales a page is encoded under: a code page 936 locale (C), a UTF-8 locale in English
// (C.UTF-8) and a Chinese UTF-8 locale (zh_CN.UTF-8).
struct Locale {
  const char* what;
  CodePage page;
  const char* legacy;
};
constexpr Locale kLocales[] = {
    {"C", CodePage::Cp936, "windows-1252"},
    {"C.UTF-8", CodePage::Utf8, "windows-1252"},
    {"zh_CN.UTF-8", CodePage::Utf8, "GBK"},
};

std::string Page(const std::string& body) {
  return "<html><head><title>t</title></head>\r\n<body>\r\n" + body + "\r\n</body></html>";
}

struct Sample {
  const char* what;
  std::string utf8;
  const char* iconvName;  // the charset its bytes are made in
  const char* expected;   // the charset it is read in
};

std::vector<Sample> Samples() {
  return {
      {"GBK Chinese prose",
       Page("<p>欢迎光临本站。这里有最新的产品信息和技术文章，请随时与我们联系。</p>"
            "<p>本公司成立于一九九八年，主要从事网站建设与软件开发。</p>"),
       "CP936", "GBK"},
      {"gb18030 beyond GBK",
       Page("<p>欢迎光临本站。这里有最新的产品信息和技术文章，请随时与我们联系。😀</p>"),
       "GB18030", "gb18030"},
      {"Big5",
       Page("<p>歡迎光臨本站。這裡有最新的產品資訊和技術文章，請隨時與我們聯繫。</p>"
            "<p>本公司成立於一九九八年，主要從事網站建設與軟體開發。</p>"),
       "BIG5-HKSCS", "Big5"},
      {"Shift_JIS",
       Page("<p>日本語のテキストです。今日はいい天気ですね。ホームページへようこそ。</p>"
            "<p>最新の製品情報と技術記事をご覧ください。</p>"),
       "CP932", "Shift_JIS"},
      {"EUC-JP",
       Page("<p>日本語のテキストです。今日はいい天気ですね。ホームページへようこそ。</p>"
            "<p>最新の製品情報と技術記事をご覧ください。</p>"),
       "EUC-JP", "EUC-JP"},
      {"EUC-KR",
       Page("<p>한국어 텍스트입니다. 오늘은 날씨가 좋네요. 홈페이지에 오신 것을 환영합니다.</p>"
            "<p>최신 제품 정보와 기술 기사를 확인하십시오.</p>"),
       "CP949", "EUC-KR"},
      {"windows-1251 Russian",
       Page("<p>Добро пожаловать на наш сайт. Здесь вы найдёте последние новости и статьи.</p>"
            "<p>Наша компания занимается разработкой программного обеспечения.</p>"),
       "CP1251", "windows-1251"},
      {"windows-1252 French",
       Page("<p>Bienvenue sur notre site. Vous trouverez ici les dernières nouvelles et des "
            "articles intéressants sur nos produits.</p><p>Ça, c'est déjà très bien à "
            "l'été.</p>"),
       "CP1252", "windows-1252"},
      {"a few Chinese characters", Page("<p>中文</p>"), "CP936", "GBK"},
  };
}

// The page encoded and decoded: read in the charset expected, the payload showing the text a
// browser shows for the source in it, and back byte for byte.
void CheckRoundTrip(const std::string& bytes, const std::string& charset,
                    const std::u16string& shown) {
  LineList source, page, output;
  PageOutcome outcome = EncodePageLines(bytes, source, page);
  ASSERT_TRUE(outcome.ok()) << outcome.detail;
  EXPECT_EQ(outcome.charset, charset);
  ASSERT_EQ(page.size(), 24u);
  // Line 8 declares the charset first; the head words a crawler reads may follow it.
  EXPECT_TRUE(page[7].starts_with("<HEAD><meta charset=\"" + charset + "\">")) << page[7];
  EXPECT_EQ(UnescapeText(ExtractPayload(page)), shown);
  std::string protectedBytes;
  for (const std::string& line : page) protectedBytes += line + "\r\n";
  outcome = DecodePageLines(protectedBytes, source, output);
  ASSERT_TRUE(outcome.ok()) << outcome.detail;
  EXPECT_EQ(outcome.charset, charset);
  std::string decoded;
  for (const std::string& line : output) decoded += line + "\r\n";
  EXPECT_EQ(decoded, bytes + "\r\n");  // the last line gains its line break
}

}  // namespace

TEST(CharsetDetect, LegacyPagesAreReadInTheirCharsetOnEveryLocale) {
  for (const Locale& locale : kLocales) {
    SCOPED_TRACE(locale.what);
    const ScopedCodePage page(locale.page);
    const ScopedLegacyCharset legacy(locale.legacy);
    for (const Sample& sample : Samples()) {
      SCOPED_TRACE(sample.what);
#ifdef _WIN32
      if (!SystemHasCharset(sample.iconvName)) continue;
#endif
      const std::string bytes = FromUtf8(sample.utf8, sample.iconvName);
      const PageCharsetChoice choice = ChoosePageCharset(bytes);
      EXPECT_STREQ(choice.charset.name(), sample.expected);
      EXPECT_EQ(choice.source, CharsetSource::kDetected);
      CheckRoundTrip(bytes, sample.expected, Utf16(sample.utf8));
    }
  }
}

// Bytes the detector cannot place fall back to the active code page's charset, or on a UTF-8
// locale to the locale's legacy charset; never to UTF-8. They still come back byte for byte.
TEST(CharsetDetect, NotConfidentFallsBackToTheLocalesLegacyCharset) {
  const std::string bytes = Page("abc\x81\xFF\x90\xFE\xFE\x81");
  for (const Locale& locale : kLocales) {
    SCOPED_TRACE(locale.what);
    const ScopedCodePage page(locale.page);
    const ScopedLegacyCharset legacy(locale.legacy);
    const char* expected = locale.page == CodePage::Cp936 ? "GBK" : locale.legacy;
    EXPECT_STREQ(FallbackCharset().name(), expected);
    const PageCharsetChoice choice = ChoosePageCharset(bytes);
    EXPECT_STREQ(choice.charset.name(), expected);
    EXPECT_EQ(choice.source, CharsetSource::kFallback);
    CheckRoundTrip(bytes, expected, ToWide(bytes, choice.charset));
  }
}

// What is declared or beyond doubt is not guessed: a page that declares UTF-8 keeps it, bytes
// that are no UTF-8 included.
TEST(CharsetDetect, DeclaredAndCertainPagesAreNotGuessed) {
  const ScopedCodePage page(CodePage::Utf8);
  const std::string gbk = FromUtf8("欢迎光临本站。这里有最新的产品信息和技术文章。", "CP936");
  const struct {
    std::string bytes;
    const char* charset;
    CharsetSource source;
  } cases[] = {
      {"<meta charset=\"utf-8\"><p>" + gbk + "</p>", "UTF-8", CharsetSource::kDeclared},
      {"\xEF\xBB\xBF<p>" + gbk + "</p>", "UTF-8", CharsetSource::kDeclared},
      {"<meta charset=\"big5\"><p>" + gbk + "</p>", "Big5", CharsetSource::kDeclared},
      {"<p>\xE4\xB8\xAD\xE6\x96\x87</p>", "UTF-8", CharsetSource::kUtf8},
      {"<p>plain</p>", "windows-1252", CharsetSource::kAscii},
  };
  for (const auto& c : cases) {
    const PageCharsetChoice choice = ChoosePageCharset(c.bytes);
    EXPECT_STREQ(choice.charset.name(), c.charset) << c.bytes;
    EXPECT_EQ(choice.source, c.source) << c.bytes;
  }
}

TEST(CharsetDetect, LegacyCharsetOfLocaleNames) {
  const struct {
    const char* name;
    const char* charset;
  } cases[] = {
      {"zh_CN.UTF-8", "GBK"},  {"zh_CN.utf8", "GBK"},        {"zh_TW.UTF-8", "GBK"},
      {"zh", "GBK"},           {"zh-CN", "GBK"},             {"zh_SG@stroke", "GBK"},
      {"C.UTF-8", "windows-1252"}, {"C", "windows-1252"},     {"POSIX", "windows-1252"},
      {"en_US.UTF-8", "windows-1252"}, {"fr_FR.UTF-8", "windows-1252"}, {"", "windows-1252"},
      {"zhx_CN.UTF-8", "windows-1252"},
  };
  for (const auto& c : cases)
    EXPECT_STREQ(LegacyCharsetOfLocaleName(c.name).name(), c.charset) << c.name;
}
