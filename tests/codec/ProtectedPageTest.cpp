#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "codec/CodePage.h"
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

std::string Cp936ToUtf8(const std::string& bytes) {
  return ToText(ToWide(bytes, CodePage::Cp936), CodePage::Utf8);
}

// The protected page as its definition gives it, each line without its CR LF. Lines 2 and 3
// are ours to choose and are checked on their own; lines 4 to 6 are given here in UTF-8.
std::vector<std::string> DefinedPage(const std::string& payload) {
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
          "<HTML>",
          "<HEAD>",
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
// page 936 bytes of the defined texts.
void ExpectPage(const std::string& file, const std::string& payload) {
  const std::vector<std::string> defined = DefinedPage(payload);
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
    const std::string line = (i >= 3 && i <= 5) ? Cp936ToUtf8(lines[i]) : lines[i];
    EXPECT_EQ(line, defined[i]) << "line " << i + 1;
  }
  EXPECT_EQ(lines[0].size(), 43u);
  EXPECT_EQ(lines[3].size(), 172u);
  EXPECT_EQ(lines[4].size(), 151u);
  EXPECT_EQ(lines[5].size(), 78u);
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
const std::string kSourcePayload =
    "%3Chtml%3E%3Chead%3E%3Ctitle%3E%u4E2D%u6587%3C%2Ftitle%3E%3C%2Fhead%3E%0D%0A%3Cbody%3E"
    "%0D%0A%3Cp%20class%3D%22x%22%3E%u60A8%u597D%20%B7%20100%25%20%u20AC%20%26%20more%3C%2Fp"
    "%3E%0D%0A%3C%2Fbody%3E%3C%2Fhtml%3E";
// What decoding gives back: every break CR LF, one CR LF at the end.
const std::string kSourceCrLf =
    "<html><head><title>\xD6\xD0\xCE\xC4</title></head>\r\n<body>\r\n"
    "<p class=\"x\">\xC4\xFA\xBA\xC3 \xA1\xA4 100% \x80 & more</p>\r\n</body></html>\r\n";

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
  ExpectPage(ReadBytes(folder / "page.htm"), kSourcePayload);
  EXPECT_EQ(ReadBytes(folder / "in.htm"), kSource);
  ASSERT_TRUE(Decode("page.htm", "out.htm"));
  EXPECT_EQ(ReadBytes(folder / "out.htm"), kSourceCrLf);
}

TEST_F(ProtectedPageFiles, Utf8PagesEscapeCharactersAndComeBack) {
  page_.emplace(CodePage::Utf8);
  const std::string source = "<p>\xE4\xB8\xAD\xC2\xB7\xF0\x9F\x98\x80 \xFF</p>";
  WriteBytes(folder / "in.htm", source);
  ASSERT_TRUE(Encode("in.htm", "page.htm"));
  ExpectPage(ReadBytes(folder / "page.htm"), "%3Cp%3E%u4E2D%B7%uD83D%uDE00%20%uDCFF%3C%2Fp%3E");
  ASSERT_TRUE(Decode("page.htm", "out.htm"));
  EXPECT_EQ(ReadBytes(folder / "out.htm"), source + "\r\n");
}

TEST_F(ProtectedPageFiles, EveryKindOfBreakGivesTheSamePage) {
  for (const std::string source : {"a\r\nb", "a\nb", "a\rb", "a\r\nb\r\n"}) {
    WriteBytes(folder / "in.htm", source);
    ASSERT_TRUE(Encode("in.htm", "page.htm"));
    ExpectPage(ReadBytes(folder / "page.htm"), "a%0D%0Ab");
  }
  // The payload line is found even though it is shorter than banner line 4.
  ASSERT_TRUE(Decode("page.htm", "out.htm"));
  EXPECT_EQ(ReadBytes(folder / "out.htm"), "a\r\nb\r\n");
}

TEST_F(ProtectedPageFiles, EmptySources) {
  WriteBytes(folder / "in.htm", "");
  ASSERT_TRUE(Encode("in.htm", "page.htm"));
  ExpectPage(ReadBytes(folder / "page.htm"), "");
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
  ExpectPage(once, kSourcePayload);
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
  auto page = [](const std::string& payload) {
    std::string bytes;
    for (const std::string& line : ProtectedPageLines(payload)) bytes += line + "\r\n";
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
      {"empty", "", false, CodePage::Cp936, PageFailure::kNotProtectedPage},
      {"Thai under 936", page("%u0E01%u0E02"), false, CodePage::Cp936,
       PageFailure::kUnrepresentable},
      {"lone surrogate", page("a%uD800b"), false, CodePage::Utf8, PageFailure::kUnrepresentable},
      {"Chinese declared latin1", page(EscapeText(u"<meta charset=\"latin1\">\u4E2D")), false,
       CodePage::Utf8, PageFailure::kUnrepresentable},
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
    // The charset that cannot write the text is named; a NUL byte is refused before one is decided.
    EXPECT_EQ(outcome.charset.empty(), c.failure != PageFailure::kUnrepresentable);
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

TEST(ProtectedPageText, ProtectedPagesHoldThePayloadLineAndTheCall) {
  std::string written;
  for (const std::string& line : ProtectedPageLines("%41")) written += line + "\r\n";
  std::string lf = written;
  std::erase(lf, '\r');
  struct Case {
    std::string bytes;
    bool protectedPage;
  };
  const Case cases[] = {
      {written, true},
      {lf, true},
      {"var Words=\"%41\";document.write(unescape(Words))", true},  // one line holds both
      {"<script>\rNewWords=unescape(Words);\rvar Words=\"%41\"\r</script>",
       true},                                                // the call first
      {written.substr(0, written.find("function")), false},  // cut before the call
      {" var Words=\"%41\"\nunescape(Words)", false},        // not at a line's start
      {"x var Words=\"%41\"\nunescape(Words)", false},
      {"var Words=\"%41\"\nunescape(words)", false},
      {"var Words=\"%41\"\0\nunescape(Words)"s, false},  // the call after a NUL
      {"document.write(unescape(\"%3Cb%3E\"))", false},
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsProtectedPage(c.bytes), c.protectedPage) << c.bytes;
    // The decoder takes the same pages.
    LineList lines;
    LoadLineListFromBytes(c.bytes, lines);
    bool decoded = true;
    try {
      DecodePayload(lines);
    } catch (const NotProtectedPage&) {
      decoded = false;
    }
    EXPECT_EQ(decoded, c.protectedPage) << c.bytes;
  }
}

TEST(ProtectedPageText, PayloadIsInThePayloadLineOnly) {
  struct Case {
    LineList page;
    const char* payload;
  };
  const Case cases[] = {
      {{"a much longer line than the payload line", "var Words=\"p\""}, "p"},
      {{"var Words=\"first\"", "var Words=\"second\""}, "first"},
      {{"var Words=\"unclosed"}, "unclosed"},  // one quote: all after it
      {{"var Words=\"a\"b\"c"}, "a\"b"},       // first and last quote
      {{"var Words=\"\""}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ExtractPayload(c.page), c.payload);
  // Without a payload line the longest line is no longer taken.
  for (const LineList& page : {LineList{}, LineList{"longest line \"without\" a payload line", "x"},
                               LineList{" var Words=\"indented\""}}) {
    EXPECT_THROW(ExtractPayload(page), NotProtectedPage);
    EXPECT_THROW(DecodePayload(page), NotProtectedPage);
  }
}

TEST(ProtectedPageText, EscapedTextTest) {
  for (const char* text : {"", "aZ09@*_+-./", "%41%u4e2D", "%0D%0A"})
    EXPECT_TRUE(IsEscapedText(text)) << text;
  for (const char* text : {" ", "\"", "%", "%4", "%G1", "%u4E2", "%U4E2D", "a(b)", "\xD6\xD0"}) {
    EXPECT_FALSE(IsEscapedText(text)) << text;
  }
  EXPECT_THROW(DecodePayload({"<p>no call</p>", "var Words=\"%41\""}), NotProtectedPage);
  EXPECT_THROW(DecodePayload({"x=unescape(y)", "var Words=\"%41\""}), NotProtectedPage);
  EXPECT_EQ(DecodePayload({"var Words=\"%41\";document.write(unescape(Words))"}), "A");
  EXPECT_EQ(DecodePayload(ProtectedPageLines("%u4E2D%0D%0A")), "\xD6\xD0\r\n");
}
