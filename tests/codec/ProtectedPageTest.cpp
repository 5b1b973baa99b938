#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "codec/CodePage.h"
#include "codec/Doctype.h"
#include "codec/Escape.h"
#include "codec/LineFile.h"
#include "codec/ProtectedPage.h"
#include "codec/Values.h"
#include "tests/support/Files.h"
#include "tests/support/ScopedCodePage.h"

using namespace mirvane;
using namespace mirvane::test;
using namespace std::string_literals;

namespace {

std::string Repeated(const std::string& text, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += text;
  return all;
}

std::string Cp936ToUtf8(const std::string& bytes) {
  return ToText(ToWide(bytes, CodePage::Cp936), CodePage::Utf8);
}

// The protected page as its definition gives it, each line without its CR LF. Lines 2 and 3
// are ours to choose and are checked on their own; lines 4 to 6 are given here in UTF-8.
// Line 7 carries the doctype, line 8 the charset the page was read in and the head words.
std::vector<std::string> DefinedPage(const std::string& payload, const std::string& charset = "GBK",
                                     const std::string& doctype = "",
                                     const std::string& headWords = "") {
  return {"<!--Mirvane---------------------------//-->",
          "",
          "",
          reinterpret_cast<const char*>(
              u8"<!--本软件针对于html网页加密,加密后的网页能够正常在Internet Explorer或者Netscape "
              u8"Navigator浏览,但是源代码无法正常编辑或查看,能够比较有效的保护您的劳动成果。-------"
              u8"----//-->"),
          reinterpret_cast<const char*>(
              u8"<!--支持单个html文件加密,"
              u8"具有针对性的保护您的重要html文件。同时支持批量html文件加密解密,"
              u8"支持目录及子目录html文件加密解密,更加快捷方便。-----------//-->"),
          reinterpret_cast<const char*>(
              u8"<!--强大的html文件备份及还原机制及时有效的保护您的原html文件。-----------//-->"),
          doctype + "<HTML>",
          "<HEAD><meta charset=\"" + charset + "\">" + headWords,
          "<SCRIPT LANGUAGE=\"Javascript\">",
          "<!--",
          "var Words=\"" + payload + "\"",
          "function SetNewWords()",
          "{",
          "var NewWords;",
          "NewWords=unescape(Words);",
          "document.write(NewWords);",
          "}",
          "SetNewWords();",
          "// -->",
          "</SCRIPT>",
          "</HEAD>",
          "<BODY>",
          "</BODY>",
          "</HTML>"};
}

// Checks a written page byte for byte against the definition; lines 4 to 6 must be code
// page 936 bytes of the defined texts, or UTF-8 for a page read in UTF-8.
void ExpectPage(const std::string& file, const std::string& payload,
                const std::string& charset = "GBK", const std::string& doctype = "",
                const std::string& headWords = "") {
  const std::vector<std::string> defined = DefinedPage(payload, charset, doctype, headWords);
  const bool utf8 = charset == "UTF-8";
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < file.size()) {
    const std::size_t end = file.find("\r\n", start);
    ASSERT_NE(end, std::string::npos) << "every line ends with CR LF";
    lines.push_back(file.substr(start, end - start));
    start = end + 2;
  }
  ASSERT_EQ(lines.size(), 24u);
  for (std::size_t i = 0; i < 24; ++i) {
    if (i == 1 || i == 2) continue;
    const std::string line = (i >= 3 && i <= 5 && !utf8) ? Cp936ToUtf8(lines[i]) : lines[i];
    EXPECT_EQ(line, defined[i]) << "line " << i + 1;
  }
  EXPECT_EQ(lines[0].size(), 43u);
  if (!utf8) {
    EXPECT_EQ(lines[3].size(), 172u);
    EXPECT_EQ(lines[4].size(), 151u);
    EXPECT_EQ(lines[5].size(), 78u);
  }
  const std::string line2 = "<!--"s + kMakerName + " " + kWebAddress + "---------//-->";
  const std::string line3 = "<!--"s + kAuthorName + " " + kEmailAddress + "--------//-->";
  EXPECT_EQ(lines[1], line2);
  EXPECT_EQ(lines[2], line3);
  EXPECT_LT(line2.size(), 172u);
  EXPECT_LT(line3.size(), 172u);
}

// A page with markup, Chinese and symbols in code page 936 and LF breaks; its payload is
// longer than 160 bytes.
const std::string kSource =
    "<html><head><title>\xD6\xD0\xCE\xC4</title></head>\n<body>\n"
    "<p class=\"x\">\xC4\xFA\xBA\xC3 \xA1\xA4 100% \x80 & more</p>\n</body></html>";
// Its title, which line 8 carries for crawlers.
const std::string kSourceHead = "<title>\xD6\xD0\xCE\xC4</title>";
const std::string kSourcePayload =
    "%3Chtml%3E%3Chead%3E%3Ctitle%3E%u4E2D%u6587%3C%2Ftitle%3E%3C%2Fhead%3E%0D%0A%3Cbody%3E"
    "%0D%0A%3Cp%20class%3D%22x%22%3E%u60A8%u597D%20%B7%20100%25%20%u20AC%20%26%20more%3C%2Fp"
    "%3E%0D%0A%3C%2Fbody%3E%3C%2Fhtml%3E";
// What decoding gives back: every break CR LF, one CR LF at the end.
const std::string kSourceCrLf =
    "<html><head><title>\xD6\xD0\xCE\xC4</title></head>\r\n<body>\r\n"
    "<p class=\"x\">\xC4\xFA\xBA\xC3 \xA1\xA4 100% \x80 & more</p>\r\n</body></html>\r\n";

// The lines joined by CR LF, as the payload carries them.
std::string JoinedForTest(const LineList& lines) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) text += (i ? "\r\n" : "") + lines[i];
  return text;
}

class ProtectedPageFiles : public ::testing::Test {
 protected:
  void SetUp() override { page_.emplace(CodePage::Cp936); }
  void TearDown() override { page_.reset(); }
  std::optional<test::ScopedCodePage> page_;
  bool Encode(const std::string& source, const std::string& target) {
    return EncodeHtmlFile(scratchA, scratchB, folder / source, folder / target);
  }
  bool Decode(const std::string& source, const std::string& target) {
    return DecodeHtmlFile(scratchA, scratchB, folder / source, folder / target);
  }
  TempFolder folder;
  LineList scratchA = {"left", "over"};
  LineList scratchB = {"from before"};
};

}  // namespace

TEST(ProtectedPageText, BannerLinesAreTheDefinedCodePage936Bytes) {
  const LineList page = ProtectedPageLines("");
  ASSERT_EQ(page.size(), 24u);
  const std::vector<std::string> defined = DefinedPage("");
  for (std::size_t i = 3; i <= 5; ++i) EXPECT_EQ(Cp936ToUtf8(page[i]), defined[i]);
}

TEST_F(ProtectedPageFiles, EncodeWritesTheDefinedPageAndDecodeGivesTheSourceBack) {
  WriteBytes(folder / "in.htm", kSource);
  ASSERT_TRUE(Encode("in.htm", "page.htm"));
  ExpectPage(ReadBytes(folder / "page.htm"), kSourcePayload, "GBK", "", kSourceHead);
  EXPECT_EQ(ReadBytes(folder / "in.htm"), kSource);
  ASSERT_TRUE(Decode("page.htm", "out.htm"));
  EXPECT_EQ(ReadBytes(folder / "out.htm"), kSourceCrLf);
}

TEST_F(ProtectedPageFiles, Utf8PagesEscapeCharactersAndComeBack) {
  page_.emplace(CodePage::Utf8);
  // Declared UTF-8: a stray byte stays one (undeclared, it would be no UTF-8 page).
  const std::string source =
      "<meta charset=utf-8><p>\xE4\xB8\xAD\xC2\xB7\xF0\x9F\x98\x80 \xFF</p>";
  WriteBytes(folder / "in.htm", source);
  ASSERT_TRUE(Encode("in.htm", "page.htm"));
  ExpectPage(ReadBytes(folder / "page.htm"),
             "%3Cmeta%20charset%3Dutf%2D8%3E%3Cp%3E%u4E2D%B7%uD83D%uDE00%20%uDCFF%3C%2Fp%3E",
             "UTF-8");
  ASSERT_TRUE(Decode("page.htm", "out.htm"));
  EXPECT_EQ(ReadBytes(folder / "out.htm"), source + "\r\n");
}

TEST_F(ProtectedPageFiles, EveryKindOfBreakGivesTheSamePage) {
  for (const std::string source : {"a\r\nb", "a\nb", "a\rb", "a\r\nb\r\n"}) {
    WriteBytes(folder / "in.htm", source);
    ASSERT_TRUE(Encode("in.htm", "page.htm"));
    ExpectPage(ReadBytes(folder / "page.htm"), "a%0D%0Ab", "windows-1252");
  }
  // The payload line is found even though it is shorter than banner line 4.
  ASSERT_TRUE(Decode("page.htm", "out.htm"));
  EXPECT_EQ(ReadBytes(folder / "out.htm"), "a\r\nb\r\n");
}

TEST_F(ProtectedPageFiles, EmptySources) {
  WriteBytes(folder / "in.htm", "");
  ASSERT_TRUE(Encode("in.htm", "page.htm"));
  ExpectPage(ReadBytes(folder / "page.htm"), "", "windows-1252");
  ASSERT_TRUE(Decode("page.htm", "out.htm"));
  EXPECT_EQ(ReadBytes(folder / "out.htm"), "\r\n");
}

TEST_F(ProtectedPageFiles, StrayBytesComeBackUnchanged) {
  const std::string source = "<p>\xFF\x81<b>\xD6\xD0\x81</p>";
  WriteBytes(folder / "in.htm", source);
  ASSERT_TRUE(Encode("in.htm", "page.htm"));
  ASSERT_TRUE(Decode("page.htm", "out.htm"));
  EXPECT_EQ(ReadBytes(folder / "out.htm"), source + "\r\n");
}

TEST_F(ProtectedPageFiles, InPlaceAndTwiceWrapped) {
  WriteBytes(folder / "a.htm", kSource);
  ASSERT_TRUE(Encode("a.htm", "a.htm"));
  const std::string once = ReadBytes(folder / "a.htm");
  ExpectPage(once, kSourcePayload, "GBK", "", kSourceHead);
  ASSERT_TRUE(Encode("a.htm", "a.htm"));
  ASSERT_TRUE(Decode("a.htm", "a.htm"));
  EXPECT_EQ(ReadBytes(folder / "a.htm"), once);
  ASSERT_TRUE(Decode("a.htm", "a.htm"));
  EXPECT_EQ(ReadBytes(folder / "a.htm"), kSourceCrLf);
}

TEST_F(ProtectedPageFiles, FailuresLeaveTheTargetAlone) {
  WriteBytes(folder / "target.htm", "untouched");
  WriteBytes(folder / "empty.htm", "");
  WriteBytes(folder / "plain.htm",
             "<html>\r\n<a href=\"http://example.org/a.htm\">x</a>\r\n</html>");
  WriteBytes(folder / "notescaped.htm",
             "<script>x=unescape(Words)</script>\r\nvar Words=\"a b\"\r\n");
  for (const char* source : {"missing.htm", "empty.htm", "plain.htm", "notescaped.htm"}) {
    EXPECT_FALSE(Decode(source, "target.htm")) << source;
    EXPECT_EQ(ReadBytes(folder / "target.htm"), "untouched");
  }
  EXPECT_FALSE(Encode("missing.htm", "target.htm"));
  EXPECT_EQ(ReadBytes(folder / "target.htm"), "untouched");

  WriteBytes(folder / "in.htm", kSource);
  EXPECT_FALSE(Encode("in.htm", "no/such/folder/page.htm"));
  EXPECT_FALSE(std::filesystem::exists(folder / "no"));
  std::filesystem::create_directory(folder / "dir.htm");
  EXPECT_FALSE(Encode("in.htm", "dir.htm"));
}

// What the format cannot carry, and what is not a protected page, is refused with its reason
// by every form of the transforms, and neither source nor target changes.
TEST_F(ProtectedPageFiles, RefusalsTellWhyAndTouchNothing) {
  // Pages of the earlier wrapper, without a doctype or a charset line: decoded in the charset
  // their text asks for.
  auto page = [](const std::string& payload) {
    LineList lines = ProtectedPageLines(payload);
    lines[6] = "<HTML>";
    lines[7] = "<HEAD>";
    std::string bytes;
    for (const std::string& line : lines) bytes += line + "\r\n";
    return bytes;
  };
  // Pages whose line 8 names a charset that the text cannot be written back in.
  auto lineEight = [](const std::string& line) {
    LineList lines = ProtectedPageLines("%u4E2D");
    lines[7] = line;
    std::string bytes;
    for (const std::string& each : lines) bytes += each + "\r\n";
    return bytes;
  };
  struct Case {
    const char* what;
    std::string bytes;
    bool encode;
    CodePage codePage;
    PageFailure failure;
  };
  const Case cases[] = {
      {"NUL inside", "<p>a\0b</p>\r\n<p>more</p>"s, true, CodePage::Cp936, PageFailure::kNulByte},
      {"NUL first", "\0<p>"s, true, CodePage::Utf8, PageFailure::kNulByte},
      {"NUL in a page read through iconv",
       "<meta charset=\"windows-1252\"><p>caf\xE9</p>\r\n<p>a\0b</p>\r\n<p>more</p>"s, true,
       CodePage::Cp936, PageFailure::kNulByte},
      {"UTF-16 with mark", "\xFF\xFE<\0p\0>\0\x2D\x4E"s, true, CodePage::Utf8,
       PageFailure::kNulByte},
      {"plain page calling unescape",
       "<script>document.write(unescape(\"%3Cb%3Ehi%3C/b%3E\"))</script>", false, CodePage::Cp936,
       PageFailure::kNotProtectedPage},
      {"longest line a quoted link",
       "<p><a "
       "href=\"http://example.org/a/rather/long/link/that/is/the/longest/line/of/the/page.htm\">x</"
       "a>\r\n"
       "<script>w=unescape(location.hash)</script>",
       false, CodePage::Cp936, PageFailure::kNotProtectedPage},
      {"payload line, no call", "var Words=\"%41\"\r\n", false, CodePage::Cp936,
       PageFailure::kNotProtectedPage},
      {"look-alike plain page",
       "<script>\r\nvar Words=\"Hello\";\r\nalert(unescape(Words))\r\n</script>", false,
       CodePage::Cp936, PageFailure::kNotProtectedPage},
      {"empty", "", false, CodePage::Cp936, PageFailure::kNotProtectedPage},
      {"Thai under 936", page("%u0E01%u0E02"), false, CodePage::Cp936,
       PageFailure::kUnrepresentable},
      {"lone surrogate", page("a%uD800b"), false, CodePage::Utf8, PageFailure::kUnrepresentable},
      {"Chinese declared latin1", page(EscapeText(u"<meta charset=\"latin1\">\u4E2D")), false,
       CodePage::Utf8, PageFailure::kUnrepresentable},
      // A browser reads these in a charset we cannot serve: their protected pages would show
      // other text.
      {"ISO-2022-JP declared",
       "<meta charset=\"iso-2022-jp\"><p>\x1B$B$3$s$K$A$O\x1B(B</p>", true, CodePage::Utf8,
       PageFailure::kUnservedCharset},
      {"ISO-2022-JP declared by http-equiv",
       "<META HTTP-EQUIV=Content-Type CONTENT='text/html; charset=ISO-2022-JP'>\r\n"
       "<p>\x1B$B$3$s$K$A$O\x1B(B</p>",
       true, CodePage::Cp936, PageFailure::kUnservedCharset},
      {"replacement declared", "<meta charset=\"iso-2022-kr\"><p>\x1B$)C\x0E!!\x0F</p>", true,
       CodePage::Cp936, PageFailure::kUnservedCharset},
      {"UTF-16 with mark, no NUL", "\xFF\xFE\x2D\x4E\x87\x65"s, true, CodePage::Cp936,
       PageFailure::kUnservedCharset},
      {"line 8: UTF-16", lineEight("<HEAD><meta charset=\"utf-16\">"), false, CodePage::Utf8,
       PageFailure::kUnservedCharset},
      {"line 8: replacement", lineEight("<HEAD><meta charset=\"replacement\">"), false,
       CodePage::Utf8, PageFailure::kUnservedCharset},
      {"line 8: x-user-defined", lineEight("<HEAD><meta charset=\"x-user-defined\">"), false,
       CodePage::Utf8, PageFailure::kUnservedCharset},
      {"line 8: ISO-2022-JP", lineEight("<HEAD><meta charset=\"iso-2022-jp\">"), false,
       CodePage::Utf8, PageFailure::kUnservedCharset},
      {"line 8: an unknown name", lineEight("<HEAD><meta charset=\"x-klingon\">"), false,
       CodePage::Cp936, PageFailure::kUnservedCharset},
      {"line 8: a <meta> without a charset",
       lineEight("<HEAD><meta name=\"description\" content=\"x\">"), false, CodePage::Utf8,
       PageFailure::kUnservedCharset},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    page_.emplace(c.codePage);
    WriteBytes(folder / "source.htm", c.bytes);
    WriteBytes(folder / "target.htm", "untouched");
    PageOutcome outcome;
    const bool done = c.encode ? EncodeHtmlFile(scratchA, scratchB, folder / "source.htm",
                                                folder / "target.htm", outcome)
                               : DecodeHtmlFile(scratchA, scratchB, folder / "source.htm",
                                                folder / "target.htm", outcome);
    EXPECT_FALSE(done);
    EXPECT_EQ(outcome.failure, c.failure);
    EXPECT_FALSE(outcome.detail.empty());
    // The charset that cannot write the text, or that a page is in, is named; a NUL byte is
    // refused before one is decided.
    if (c.failure != PageFailure::kUnservedCharset || c.encode) {
      EXPECT_EQ(outcome.charset.empty(), c.failure != PageFailure::kUnrepresentable &&
                                             c.failure != PageFailure::kUnservedCharset);
    }
    EXPECT_FALSE(c.encode ? Encode("source.htm", "target.htm")
                          : Decode("source.htm", "target.htm"));
    EXPECT_FALSE(c.encode ? EncodeHtmlBytes(c.bytes, scratchA, scratchB, folder / "target.htm")
                          : DecodeHtmlBytes(c.bytes, scratchA, scratchB, folder / "target.htm"));
    EXPECT_EQ(ReadBytes(folder / "target.htm"), "untouched");
    EXPECT_EQ(ReadBytes(folder / "source.htm"), c.bytes);
    if (!c.encode) {
      EXPECT_EQ(IsProtectedPage(c.bytes), c.failure != PageFailure::kNotProtectedPage);
    }
  }
}

// Line 8 read as a browser reads its <meta>, whatever a hand has made of it: a GBK page
// comes back as GBK bytes under a UTF-8 locale, never as the locale's bytes.
TEST(ProtectedPageText, LineEightIsReadAsABrowserReadsIt) {
  const test::ScopedCodePage utf8(CodePage::Utf8);
  for (const std::string line : {
           "<HEAD><meta charset=\"GBK\">",
           "<HEAD><meta charset=\"GBK\"> ",
           "<HEAD><meta charset=\"GBK\">\t",
           "<head><meta charset=\"GBK\">",
           "<HEAD><META CHARSET=\"gbk\">",
           "<HEAD><meta charset='GBK'>",
           "<HEAD><meta charset=GBK>",
           "<HEAD><meta charset = \" gbk \" >",
           "<HEAD><meta name=\"x\" charset=\"GBK\"/>",
           "<HEAD><meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\">",
           "<HEAD><meta content='text/html;charset=GBK' HTTP-EQUIV='content-type'>",
           "<HEAD><meta charset=\"GBK\"><title>t</title><meta name=\"keywords\" content=\"k\">",
       }) {
    SCOPED_TRACE(line);
    LineList page = ProtectedPageLines("%u4E2D");
    page[7] = line;
    Charset charset;
    EXPECT_EQ(DecodePayload(page, charset), "\xD6\xD0");
    EXPECT_EQ(charset, Charset());
  }
}

TEST(ProtectedPageText, ProtectedPagesHoldTheSkeleton) {
  auto join = [](const LineList& lines, const char* lineBreak) {
    std::string bytes;
    for (const std::string& line : lines) bytes += line + lineBreak;
    return bytes;
  };
  const std::string written = join(ProtectedPageLines("%41"), "\r\n");
  LineList earlier = ProtectedPageLines("%41%u4E2D");
  earlier[6] = "<HTML>";
  earlier[7] = "<HEAD>";
  const std::string withDoctype =
      join(ProtectedPageLines("%41", *CharsetFromLabel("utf-8"), "<!DOCTYPE html>"), "\n");
  auto replaced = [&](std::string from, std::string to) {
    std::string bytes = written;
    bytes.replace(bytes.find(from), from.size(), to);
    return bytes;
  };
  struct Case {
    const char* what;
    std::string bytes;
    bool protectedPage;
  };
  const Case cases[] = {
      {"written now", written, true},
      {"earlier wrapper", join(earlier, "\r\n"), true},
      {"doctype, UTF-8, LF breaks", withDoctype, true},
      {"lone CR breaks", join(ProtectedPageLines(""), "\r"), true},
      {"bare skeleton", "var Words=\"%41\"\nNewWords=unescape(Words);\ndocument.write(NewWords);",
       true},
      {"look-alike: a plain page's words",
       "<script>\nvar Words=\"Hello\";\nalert(unescape(Words))\n</script>", false},
      {"look-alike: quoted words",
       "var Words=\"Hello\"\nNewWords=unescape(Words);\ndocument.write(NewWords);", true},
      {"something after the quote", replaced("%41\"", "%41\";"), false},
      {"a space in the payload", replaced("%41\"", "%41 B\""), false},
      {"a dot in the payload", replaced("%41\"", "%41.\""), false},
      {"a malformed escape", replaced("%41\"", "%4G\""), false},
      {"indented payload line", replaced("var Words", " var Words"), false},
      {"no unescape line", replaced("NewWords=unescape(Words);", "NewWords=Words;"), false},
      {"no write line", replaced("document.write(NewWords);", "alert(NewWords);"), false},
      {"the write line first",
       "var Words=\"%41\"\ndocument.write(NewWords);\nNewWords=unescape(Words);", false},
      {"the script before the payload line",
       "NewWords=unescape(Words);\ndocument.write(NewWords);\nvar Words=\"%41\"", false},
      {"cut before the script", written.substr(0, written.find("function")), false},
      {"the script after a NUL",
       "var Words=\"%41\"\nNewWords=unescape(Words);\0\ndocument.write(NewWords);"s, false},
      {"one line holds it all", "var Words=\"%41\";document.write(unescape(Words))", false},
      {"a payload line of no payload and no closing quote",
       "var Words=\"\nNewWords=unescape(Words);\ndocument.write(NewWords);", false},
      {"a decoy payload line before the real one", "var Words=\"%ZZ\"\r\n" + written, true},
      {"a decoy whose escape is cut short", "var Words=\"%u4E\"\r\n" + written, true},
      {"empty", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(IsProtectedPage(c.bytes), c.protectedPage);
    // The decoder takes the same pages.
    LineList lines;
    LoadLineListFromBytes(c.bytes, lines);
    bool decoded = true;
    try {
      DecodePayload(lines);
    } catch (const NotProtectedPage&) {
      decoded = false;
    }
    EXPECT_EQ(decoded, c.protectedPage);
  }
}

TEST(ProtectedPageText, PayloadIsInThePayloadLineOnly) {
  const LineList script = {"NewWords=unescape(Words);", "document.write(NewWords);"};
  auto page = [&](LineList head) {
    head.insert(head.end(), script.begin(), script.end());
    return head;
  };
  EXPECT_EQ(ExtractPayload(page({"a much longer line than the payload line", "var Words=\"p\""})),
            "p");
  EXPECT_EQ(ExtractPayload(page({"var Words=\"first\"", "var Words=\"second\""})), "first");
  EXPECT_EQ(ExtractPayload(page({"var Words=\"not; payload\"", "var Words=\"p\""})), "p");
  EXPECT_EQ(ExtractPayload(page({"var Words=\"\""})), "");
  for (const LineList& lines :
       {LineList{}, page({"longest line \"without\" a payload line", "x"}),
        page({" var Words=\"indented\""}), page({"var Words=\"unclosed"})}) {
    EXPECT_THROW(ExtractPayload(lines), NotProtectedPage);
    EXPECT_THROW(DecodePayload(lines), NotProtectedPage);
  }
}

TEST(ProtectedPageText, EscapedTextTest) {
  for (const char* text : {"", "aZ09@*_+-./", "%41%u4e2D", "%0D%0A"})
    EXPECT_TRUE(IsEscapedText(text)) << text;
  for (const char* text : {" ", "\"", "%", "%4", "%G1", "%u4E2", "%U4E2D", "a(b)", "\xD6\xD0"}) {
    EXPECT_FALSE(IsEscapedText(text)) << text;
  }
  EXPECT_EQ(DecodePayload(ProtectedPageLines("%u4E2D%0D%0A")), "\xD6\xD0\r\n");
}

// The doctype that line 7 carries, found as a browser's tokenizer finds it, and the mode that
// the browser gives the page with it.
TEST(ProtectedPageHead, DoctypeAsTheBrowserSeesIt) {
  const std::string xhtml =
      "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
      "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">";
  const std::string strict401 =
      "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\" "
      "\"http://www.w3.org/TR/html4/strict.dtd\">";
  const std::string longSystem = "\"http://example.org/" + std::string(140, 'd') + ".dtd\"";
  using M = DocumentMode;
  struct Case {
    const char* what;
    std::string source;
    std::string carried;  // what line 7 carries before <HTML>
    DocumentMode mode;    // the mode of the source and of what is carried
  };
  const Case cases[] = {
      {"HTML5", "<!DOCTYPE html>\n<html>", "<!DOCTYPE html>", M::kNoQuirks},
      {"lower case, no space", "<!doctypehtml><p>", "<!doctypehtml>", M::kNoQuirks},
      {"XHTML 1.0 Transitional on two lines",
       "<?xml version=\"1.0\"?>\r\n<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 "
       "Transitional//EN\"\r\n"
       "    \"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">\r\n<html>",
       "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\"     "
       "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">",
       M::kLimitedQuirks},
      {"HTML 4.01 Strict", strict401 + "<html>", strict401, M::kNoQuirks},
      {"HTML 4.01 Transitional with a system identifier",
       "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\" "
       "\"http://www.w3.org/TR/html4/loose.dtd\">",
       "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\" "
       "\"http://www.w3.org/TR/html4/loose.dtd\">",
       M::kLimitedQuirks},
      {"HTML 4.01 Transitional without",
       "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">",
       "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">", M::kQuirks},
      {"HTML 3.2", "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 3.2 Final//EN\">",
       "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 3.2 Final//EN\">", M::kQuirks},
      {"after a mark, comments and white space",
       "\xEF\xBB\xBF \t<!-- a -- b --><!----><!--->\n<!x><?php x ?></><!DOCTYPE html>",
       "<!DOCTYPE html>", M::kNoQuirks},
      {"a comment holding a doctype", "<!-- <!DOCTYPE html> -->", "", M::kQuirks},
      {"after an empty comment", "<!--><!DOCTYPE html>", "<!DOCTYPE html>", M::kNoQuirks},
      {"after a comment closed by --!>", "<!-- a --!>\n<!DOCTYPE html>", "<!DOCTYPE html>",
       M::kNoQuirks},
      {"a --!> inside a comment that --> closed first", "<!-- --> --!><!DOCTYPE html>", "",
       M::kQuirks},
      {"many comments", Repeated("<!-- c -->", 1000) + "<!DOCTYPE html>", "<!DOCTYPE html>",
       M::kNoQuirks},
      {"an unclosed comment after many", Repeated("<!-- c -->", 10) + "<!-- <!DOCTYPE html>", "",
       M::kQuirks},
      {"a lone CR inside", strict401.substr(0, 49) + "\r" + strict401.substr(50),
       strict401.substr(0, 49) + " " + strict401.substr(50), M::kNoQuirks},
      {"none", "<html><body>", "", M::kQuirks},
      {"after a tag", "<html><!DOCTYPE html>", "", M::kQuirks},
      {"after text", "x<!DOCTYPE html>", "", M::kQuirks},
      {"after an end tag", "</p><!DOCTYPE html>", "", M::kQuirks},
      {"unclosed", "<!DOCTYPE html", "", M::kQuirks},
      {"another name", "<!DOCTYPE svg>", "<!DOCTYPE svg>", M::kQuirks},
      {"a line break inside an identifier keeps the mode, not the text",
       "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\n\">",
       "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Frameset//\">", M::kLimitedQuirks},
      // Too long to carry: the shortest doctype of the same mode.
      {"too long, no-quirks", "<!DOCTYPE html SYSTEM " + longSystem + ">", "<!DOCTYPE html>",
       M::kNoQuirks},
      {"too long, limited-quirks",
       "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" " + longSystem + ">",
       "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Frameset//\">", M::kLimitedQuirks},
      {"too long, quirks", "<!DOCTYPE html PUBLIC \"-//IETF//DTD HTML//EN\" " + longSystem + ">",
       "", M::kQuirks},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(CarriedDoctype(c.source), c.carried);
    EXPECT_EQ(DoctypeMode(FindDoctype(c.source)), c.mode);
    EXPECT_EQ(DoctypeMode(c.carried), c.mode);
  }
  // The longest doctype carried as it stands.
  const std::string longest =
      "<!DOCTYPE html SYSTEM \"" + std::string(kLongestCarriedDoctype - 25, 'x') + "\">";
  ASSERT_EQ(longest.size(), kLongestCarriedDoctype);
  EXPECT_EQ(CarriedDoctype(longest), longest);
  EXPECT_EQ(CarriedDoctype("<!DOCTYPE html SYSTEM \"x" + longest.substr(23)), "<!DOCTYPE html>");
  // 166 bytes holding one CR LF, 165 once joined: carried as it stands, on one line.
  const std::string broken = longest.substr(0, 14) + "\r\n" + longest.substr(15);
  ASSERT_EQ(broken.size(), kLongestCarriedDoctype + 1);
  EXPECT_EQ(CarriedDoctype(broken), longest);
}

// A doctype with a lone CR keeps line 7 one line.
TEST(ProtectedPageHead, LineBreaksInTheDoctypeStayOnLineSeven) {
  const std::string doctype = "<!DOCTYPE html\rPUBLIC \"-//W3C//DTD HTML 4.01//EN\">";
  for (const std::string& source : {doctype + "<p>x</p>", doctype + "\r\n<p>x</p>\r"}) {
    LineList sourceLines, page;
    ASSERT_TRUE(EncodePageLines(source, sourceLines, page).ok());
    ASSERT_EQ(page.size(), 24u);
    EXPECT_EQ(page[6], "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01//EN\"><HTML>");
    std::string bytes;
    for (const std::string& line : page) bytes += line + "\r\n";
    LineList reloaded;
    LoadLineListFromBytes(bytes, reloaded);
    EXPECT_EQ(reloaded, page);
  }
}

// Lines 7 and 8 in every charset with the longest doctype carried: 24 lines, the payload on
// line 11, banner line 4 still the longest line but the payload line, and the charset
// declaration whole in the first 1,024 bytes, where a browser's pre-scan finds it.
TEST(ProtectedPageHead, CharsetLineStaysInTheFirstKilobyte) {
  const std::string longest =
      "<!DOCTYPE html SYSTEM \"" + std::string(kLongestCarriedDoctype - 25, 'x') + "\">";
  int charsets = 0;
  for (unsigned id = 0; id < 256; ++id) {
    const std::optional<Charset> charset = Charset::FromId(static_cast<std::uint8_t>(id));
    if (!charset) continue;
    ++charsets;
    SCOPED_TRACE(charset->name());
    for (const bool mark : {false, true}) {
      if (mark && charset->kind() != Charset::Kind::kUtf8) continue;
      const std::string source = (mark ? "\xEF\xBB\xBF" : "") + longest + "<meta charset=\"" +
                                 charset->name() + "\"><p>x</p>";
      LineList sourceLines, page;
      const PageOutcome outcome = EncodePageLines(source, sourceLines, page);
      ASSERT_TRUE(outcome.ok()) << outcome.detail;
      ASSERT_EQ(page.size(), 24u);
      EXPECT_EQ(page[6], longest + "<HTML>");
      EXPECT_EQ(page[7], "<HEAD><meta charset=\"" + std::string(charset->name()) + "\">");
      EXPECT_TRUE(page[10].starts_with("var Words=\""));
      for (std::size_t i = 0; i < 24; ++i) {
        if (i != 3 && i != 10) {
          EXPECT_LT(page[i].size(), page[3].size()) << "line " << i + 1;
        }
      }
      std::string bytes;
      for (const std::string& line : page) bytes += line + "\r\n";
      EXPECT_EQ(bytes.starts_with("\xEF\xBB\xBF"), mark);
      const std::size_t lineEightEnd = bytes.find(page[7]) + page[7].size();
      EXPECT_LE(lineEightEnd, 1024u);
      EXPECT_EQ(PageCharset(bytes), *charset);
      if (charset->kind() == Charset::Kind::kUtf8) {
        // The banner in UTF-8: the whole page is valid UTF-8.
        EXPECT_TRUE(IsUtf8WithNonAscii(bytes));
        EXPECT_EQ(ToText(ToWide(page[3], CodePage::Utf8), CodePage::Cp936),
                  ProtectedPageLines("")[3]);
      }
    }
  }
  EXPECT_GT(charsets, 30);
}

// What encoding writes for each kind of page, and how decoding gives it back byte for byte
// under either locale.
TEST_F(ProtectedPageFiles, PagesCarryTheirDoctypeCharsetAndMark) {
  const std::string html5 =
      "<!DOCTYPE html>\r\n<html><head><meta charset=\"utf-8\"></head>\r\n<p>\xE4\xB8\xAD</p>";
  const std::string undeclared = "<html><body><p>\xE4\xB8\xAD\xE6\x96\x87</p></body></html>";
  const std::string marked = "\xEF\xBB\xBF<!DOCTYPE html><p>\xE4\xB8\xAD</p>";
  const std::string gbk = "<html><p>\xD6\xD0\xCE\xC4</p></html>";
  struct Case {
    const char* what;
    std::string source;
    CodePage encodeUnder;
    const char* charset;
    const char* doctype;
  };
  const Case cases[] = {
      {"HTML5, UTF-8 declared", html5, CodePage::Cp936, "UTF-8", "<!DOCTYPE html>"},
      {"undeclared UTF-8 under code page 936", undeclared, CodePage::Cp936, "UTF-8", ""},
      {"UTF-8 with a mark", marked, CodePage::Cp936, "UTF-8", "<!DOCTYPE html>"},
      {"undeclared code page 936", gbk, CodePage::Cp936, "GBK", ""},
      // All ASCII and undeclared: windows-1252, what the browser reads the source in.
      {"undeclared ASCII under UTF-8", "<p>a</p>", CodePage::Utf8, "windows-1252", ""},
      {"undeclared ASCII form under code page 936",
       "<!DOCTYPE html>\r\n<form><input name=q value=\"a%b\\c~\"></form>", CodePage::Cp936,
       "windows-1252", "<!DOCTYPE html>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    page_.emplace(c.encodeUnder);
    WriteBytes(folder / "in.htm", c.source);
    PageOutcome outcome;
    ASSERT_TRUE(
        EncodeHtmlFile(scratchA, scratchB, folder / "in.htm", folder / "page.htm", outcome));
    EXPECT_EQ(outcome.charset, c.charset);
    std::string written = ReadBytes(folder / "page.htm");
    const bool mark = c.source.starts_with("\xEF\xBB\xBF");
    EXPECT_EQ(written.starts_with("\xEF\xBB\xBF"), mark);
    if (mark) written.erase(0, 3);
    LineList source;
    LoadLineListFromBytes(c.source.substr(mark ? 3 : 0), source);
    ExpectPage(written, EscapeText(ToWide(JoinedForTest(source), *CharsetFromLabel(c.charset))),
               c.charset, c.doctype);
    for (const CodePage decodeUnder : {CodePage::Cp936, CodePage::Utf8}) {
      page_.emplace(decodeUnder);
      ASSERT_TRUE(Decode("page.htm", "out.htm"));
      EXPECT_EQ(ReadBytes(folder / "out.htm"), c.source + "\r\n");
    }
  }
  // A page of the earlier wrapper decodes as before: in the active code page.
  LineList earlier = ProtectedPageLines("%u4E2D");
  earlier[6] = "<HTML>";
  earlier[7] = "<HEAD>";
  SaveLineList(folder / "earlier.htm", earlier);
  page_.emplace(CodePage::Cp936);
  ASSERT_TRUE(Decode("earlier.htm", "out.htm"));
  EXPECT_EQ(ReadBytes(folder / "out.htm"), "\xD6\xD0\r\n");
  page_.emplace(CodePage::Utf8);
  ASSERT_TRUE(Decode("earlier.htm", "out.htm"));
  EXPECT_EQ(ReadBytes(folder / "out.htm"), "\xE4\xB8\xAD\r\n");
}

// The head words that line 8 carries for crawlers: taken as a browser's tokenizer reads the
// head, on one line, and only while the reading is certain.
TEST(ProtectedPageHead, HeadWordsForCrawlers) {
  struct Case {
    const char* what;
    std::string source;
    std::string head;
  };
  const Case cases[] = {
      {"title, description, keywords",
       "<!DOCTYPE html>\r\n<html lang=zh><head><meta charset=\"utf-8\">\r\n<title>T &amp; t</title>"
       "<meta name=\"description\" content=\"D\"><META NAME=Keywords CONTENT='a, b'></head>",
       "<title>T &amp; t</title><meta name=\"description\" content=\"D\">"
       "<meta name=\"Keywords\" content=\"a, b\">"},
      {"none", "<html><head></head><body><p>x</p>", ""},
      {"the first of each, with a content",
       "<title>1</title><title>2</title><meta name=description><meta name=description "
       "content=d1><meta name=description content=d2>",
       "<title>1</title><meta name=\"description\" content=\"d1\">"},
      {"line breaks of every kind", "<title>a\r\nb\nc\rd</title><meta name=keywords content='x\r\ny'>",
       "<title>a&#10;b&#10;c&#10;d</title><meta name=\"keywords\" content=\"x&#10;y\">"},
      {"a double quote in a value", "<meta name=description content='say \"hi\"'>",
       "<meta name=\"description\" content=\"say &quot;hi&quot;\">"},
      {"the end tag in any case, with white space", "<TITLE>t</TiTlE\n>", "<title>t</title>"},
      {"</titlex> is text", "<title>a</titlex>b</title>", "<title>a</titlex>b</title>"},
      {"a comment inside the title is text", "<title>a<!-- </title> -->", "<title>a<!-- </title>"},
      {"</title> only inside a comment", "<!-- <title>x</title> --><p>x</p><title>y</title>",
       ""},
      {"no end tag", "<title>never closed", ""},
      {"a title inside svg", "<svg><title>s</title></svg><title>t</title>", ""},
      {"after the body's text", "<head></head>x<title>t</title>", ""},
      {"after the body", "<body><title>t</title>", ""},
      {"a script before the title",
       "<script>var s = \"<title>no</title>\";</script><style>p{}</style><title>t</title>",
       "<title>t</title>"},
      {"a script whose end a comment may hide",
       "<script><!-- document.write('<script></script>') --></script><title>t</title>", ""},
      {"a tag in the head that is not certain", "<noscript><title>n</title></noscript>", ""},
      {"an unclosed tag", "<meta name=description content=\"d", ""},
      {"after a mark and comments", "\xEF\xBB\xBF<!--x--><?php ?><title>t</title>",
       "<title>t</title>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(CrawlerHead(c.source), c.head);
  }
}

// The head words go on line 8 after the charset declaration, in the page's own bytes, without
// changing how the page decodes: byte for byte, under either locale.
TEST(ProtectedPageHead, HeadWordsOnLineEight) {
  const std::string gbk =
      "<html><head><title>\xD6\xD0\r\n\xCE\xC4</title><meta name=\"description\" "
      "content=\"\xC4\xFA\xBA\xC3\"></head>\r\n<body><p>" +
      Repeated("\xD6\xD0", 200) + "</p></body></html>";
  const std::string utf8 = "\xEF\xBB\xBF<!DOCTYPE html><title>\xE4\xB8\xAD</title><p>x</p>";
  const std::string tiny = "<title>" + Repeated("t", 300) + "</title>";
  struct Case {
    const char* what;
    std::string source;
    std::string lineEight;
  };
  const Case cases[] = {
      {"GBK", gbk,
       "<HEAD><meta charset=\"GBK\"><title>\xD6\xD0&#10;\xCE\xC4</title><meta "
       "name=\"description\" content=\"\xC4\xFA\xBA\xC3\">"},
      {"UTF-8 with a mark", utf8, "<HEAD><meta charset=\"UTF-8\"><title>\xE4\xB8\xAD</title>"},
      // Never longer than the payload line, which earlier decoders take by its length.
      {"a title that is most of the page", tiny + "<p>x</p>",
       "<HEAD><meta charset=\"windows-1252\"><title>" + Repeated("t", 300) + "</title>"},
      {"a title that would make line 8 the longest", tiny + "\n\n",
       "<HEAD><meta charset=\"windows-1252\">"},
      {"a title of line breaks", "<title>" + Repeated("\n", 300) + "</title>",
       "<HEAD><meta charset=\"windows-1252\"><title>" + Repeated("&#10;", 300) + "</title>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const test::ScopedCodePage cp936(CodePage::Cp936);
    LineList source, page;
    const PageOutcome outcome = EncodePageLines(c.source, source, page);
    ASSERT_TRUE(outcome.ok()) << outcome.detail;
    ASSERT_EQ(page.size(), 24u);
    EXPECT_EQ(page[7], c.lineEight);
    EXPECT_LT(page[7].size(), page[10].size());
    std::string bytes;
    for (const std::string& line : page) bytes += line + "\r\n";
    EXPECT_TRUE(IsProtectedPage(bytes));
    for (const CodePage decodeUnder : {CodePage::Cp936, CodePage::Utf8}) {
      const test::ScopedCodePage active(decodeUnder);
      LineList loaded, output;
      ASSERT_TRUE(DecodePageLines(bytes, loaded, output).ok());
      ASSERT_EQ(output.size(), 1u);
      LineList sourceLines;
      LoadLineListFromBytes(c.source, sourceLines);
      EXPECT_EQ(output[0] + "\r\n", JoinedForTest(sourceLines) + "\r\n");
    }
  }
}
