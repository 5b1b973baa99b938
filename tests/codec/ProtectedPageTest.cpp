#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "codec/CodePage.h"
#include "codec/Doctype.h"
#include "codec/Escape.h"
#include "codec/LineFile.h"
#include "codec/ProtectedPage.h"
#include "tests/codec/PageDefinition.h"
#include "tests/support/ScopedCodePage.h"

using namespace mirvane;
using namespace mirvane::test;
using namespace std::string_literals;

namespace {

// Gives an empty text when times is zero or less.
std::string Repeated(const std::string& text, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += text;
  return all;
}

}  // namespace

TEST(ProtectedPageText, BannerLinesAreTheDefinedCodePage936Bytes) {
  const LineList page = ProtectedPageLines("");
  // An assertion that stops the test, since the loop below would otherwise index past a shorter
  // page.
  ASSERT_EQ(page.size(), 24u);
  const std::vector<std::string> defined = DefinedPage("");
  // The default page holds its banner in code page 936 while the definition is in UTF-8, so the
  // bytes are converted before they are compared.
  for (std::size_t i = 3; i <= 5; ++i) EXPECT_EQ(Cp936ToUtf8(page[i]), defined[i]);
}

// Line 8 read as a browser reads its <meta>, whatever a hand has made of it: a GBK page
// comes back as GBK bytes under a UTF-8 locale, never as the locale's bytes.
TEST(ProtectedPageText, LineEightIsReadAsABrowserReadsIt) {
  const test::ScopedCodePage utf8(CodePage::Utf8);
  // The spellings vary in letter case, quotes, white space around the equals sign and inside the
  // value, other attributes, and the http-equiv form in either attribute order. The label gb2312
  // has to lead to the same charset as GBK.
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
    // With the charset misread as the active UTF-8, the character would come out as E4 B8 AD
    // instead of D6 D0.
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
  // Changes the first occurrence in a copy of the written page. The text to replace has to be
  // there: otherwise find returns npos and replace throws.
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
  // A page counts when a line starts with var Words=" in its first column, holds nothing but a
  // well-formed payload and ends at the closing quote, with the unescape line and then the write
  // line after it. Other lines around these do not matter, and a payload line that fails the test
  // is passed over in favour of a later one, as the two decoys show.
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
  // Both entry points must agree on each case, or a page could be reported as protected and then
  // fail to decode, or the reverse.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(IsProtectedPage(c.bytes), c.protectedPage);
    // The decoder takes the same pages.
    LineList lines;
    LoadLineListFromBytes(c.bytes, lines);
    bool decoded = true;
    try {
      // The decoded text is of no interest here. Only NotProtectedPage counts as a refusal;
      // another exception would fail the test.
      DecodePayload(lines);
    } catch (const NotProtectedPage&) {
      decoded = false;
    }
    EXPECT_EQ(decoded, c.protectedPage);
  }
}

TEST(ProtectedPageText, PayloadIsInThePayloadLineOnly) {
  const LineList script = {"NewWords=unescape(Words);", "document.write(NewWords);"};
  // Takes the lines by value, so the script lines are added to a copy.
  auto page = [&](LineList head) {
    head.insert(head.end(), script.begin(), script.end());
    return head;
  };
  // The payload line is found by its form, not by being the longest line.
  EXPECT_EQ(ExtractPayload(page({"a much longer line than the payload line", "var Words=\"p\""})),
            "p");
  // Of two valid payload lines the first wins. In the next check the first is passed over, because
  // a semicolon and a space cannot stand in a payload.
  EXPECT_EQ(ExtractPayload(page({"var Words=\"first\"", "var Words=\"second\""})), "first");
  EXPECT_EQ(ExtractPayload(page({"var Words=\"not; payload\"", "var Words=\"p\""})), "p");
  // An empty payload is a valid one and gives an empty text, whereas a page with no payload line
  // throws.
  EXPECT_EQ(ExtractPayload(page({"var Words=\"\""})), "");
  // The first of these has no lines at all. The others have the script but no valid payload line,
  // so the script alone is not enough.
  for (const LineList& lines :
       {LineList{}, page({"longest line \"without\" a payload line", "x"}),
        page({" var Words=\"indented\""}), page({"var Words=\"unclosed"})}) {
    EXPECT_THROW(ExtractPayload(lines), NotProtectedPage);
    EXPECT_THROW(DecodePayload(lines), NotProtectedPage);
  }
}

TEST(ProtectedPageText, EscapedTextTest) {
  // The marks @ * _ + - . / pass here, as JavaScript's escape() leaves them bare. The page test
  // above is stricter and refuses a dot in the payload line.
  for (const char* text : {"", "aZ09@*_+-./", "%41%u4e2D", "%0D%0A"})
    EXPECT_TRUE(IsEscapedText(text)) << text;
  // %U4E2D fails because an upper-case U does not start a four-digit escape, and U is no hex digit
  // for a two-digit one.
  for (const char* text : {" ", "\"", "%", "%4", "%G1", "%u4E2", "%U4E2D", "a(b)", "\xD6\xD0"}) {
    EXPECT_FALSE(IsEscapedText(text)) << text;
  }
  // The escaped CR LF comes back as two bytes within the text and is not taken as the end of a
  // line.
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
  // 165 bytes with its quotes, already as long as the longest doctype carried, so a doctype around
  // it is over the limit: 188 bytes in the SYSTEM case below.
  const std::string longSystem = "\"http://example.org/" + std::string(140, 'd') + ".dtd\"";
  using M = DocumentMode;
  struct Case {
    const char* what;
    std::string source;
    std::string carried;  // what line 7 carries before <HTML>
    DocumentMode mode;    // the mode of the source and of what is carried
  };
  // A doctype counts while nothing but a byte order mark, white space, comments or markup read as
  // comments stands before it; a tag or text ends the search. Each line break inside it turns into
  // one space, so CR LF and four spaces become five spaces. A break within a quoted identifier
  // cannot be treated so without changing the identifier, and there a short doctype of the same
  // mode takes its place.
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
    // The browser sees the carried doctype, not the source's, so the mode must survive the change.
    // Carrying nothing gives quirks mode, which is why an overlong quirks doctype can be dropped.
    EXPECT_EQ(DoctypeMode(c.carried), c.mode);
  }
  // The longest doctype carried as it stands.
  const std::string longest =
      "<!DOCTYPE html SYSTEM \"" + std::string(kLongestCarriedDoctype - 25, 'x') + "\">";
  // The 25 bytes taken off are the 23 up to and including the opening quote and the 2 that close
  // the doctype.
  ASSERT_EQ(longest.size(), kLongestCarriedDoctype);
  EXPECT_EQ(CarriedDoctype(longest), longest);
  // substr(23) starts right after the opening quote, so the added x makes the doctype one byte too
  // long and the shortest one of its mode is carried instead.
  EXPECT_EQ(CarriedDoctype("<!DOCTYPE html SYSTEM \"x" + longest.substr(23)), "<!DOCTYPE html>");
  // 166 bytes holding one CR LF, 165 once joined: carried as it stands, on one line.
  const std::string broken = longest.substr(0, 14) + "\r\n" + longest.substr(15);
  // The source text is over the limit here, which shows that the length is measured after the
  // break has been joined.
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
    // Reading the written bytes back must give the same 24 lines, so no line may hold a break of
    // its own.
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
  // Tries each value an id can take, since FromId gives nothing for ids that are not in use.
  for (unsigned id = 0; id < 256; ++id) {
    const std::optional<Charset> charset = Charset::FromId(static_cast<std::uint8_t>(id));
    if (!charset) continue;
    ++charsets;
    SCOPED_TRACE(charset->name());
    for (const bool mark : {false, true}) {
      // The mark tested is the UTF-8 one, so the round with a mark is for UTF-8 alone.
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
        // Leaves out the banner line being compared against and the payload line, which may be
        // longer.
        if (i != 3 && i != 10) {
          EXPECT_LT(page[i].size(), page[3].size()) << "line " << i + 1;
        }
      }
      std::string bytes;
      for (const std::string& line : page) bytes += line + "\r\n";
      // The written page begins with a mark exactly when its source did.
      EXPECT_EQ(bytes.starts_with("\xEF\xBB\xBF"), mark);
      const std::size_t lineEightEnd = bytes.find(page[7]) + page[7].size();
      EXPECT_LE(lineEightEnd, 1024u);
      // Read from the finished bytes, the charset must be the one the page was made in. The
      // source's own declaration cannot interfere, as it is escaped inside the payload.
      EXPECT_EQ(PageCharset(bytes), *charset);
      if (charset->kind() == Charset::Kind::kUtf8) {
        // The banner in UTF-8: the whole page is valid UTF-8.
        EXPECT_TRUE(IsUtf8WithNonAscii(bytes));
        // Converted back to code page 936, the UTF-8 banner must be the same text as that of the
        // default page.
        EXPECT_EQ(ToText(ToWide(page[3], CodePage::Utf8), CodePage::Cp936),
                  ProtectedPageLines("")[3]);
      }
    }
  }
  // Guards against a loop that passes because FromId returned next to nothing.
  EXPECT_GT(charsets, 30);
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
  // The title holds a CR LF between two Chinese characters, to show the break written as &#10;
  // while the bytes around it stay in GBK.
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
    // Encoding runs under code page 936 for each case, so the UTF-8 and windows-1252 results do
    // not come from the active page.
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
    // The page names its own charset, so the active code page must make no difference to the
    // decoded bytes.
    for (const CodePage decodeUnder : {CodePage::Cp936, CodePage::Utf8}) {
      const test::ScopedCodePage active(decodeUnder);
      LineList loaded, output;
      ASSERT_TRUE(DecodePageLines(bytes, loaded, output).ok());
      // The decoded source comes back as a single entry with its line breaks inside.
      ASSERT_EQ(output.size(), 1u);
      LineList sourceLines;
      LoadLineListFromBytes(c.source, sourceLines);
      // The source is split and joined again before the comparison, because the payload carries
      // its breaks as CR LF whatever they were before.
      EXPECT_EQ(output[0] + "\r\n", JoinedForTest(sourceLines) + "\r\n");
    }
  }
}
