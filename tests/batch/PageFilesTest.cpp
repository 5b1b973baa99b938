// The single-file transforms: a page read from a file, encoded or decoded, and written in its
// place or beside it; the refusals, which touch nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "batch/PageFiles.h"
#include "codec/CodePage.h"
#include "codec/Doctype.h"
#include "codec/Escape.h"
#include "codec/LineFile.h"
#include "codec/ProtectedPage.h"
#include "tests/codec/PageDefinition.h"
#include "tests/support/Files.h"
#include "tests/support/ScopedCodePage.h"

using namespace mirvane;
using namespace mirvane::test;
using namespace std::string_literals;

namespace {

// A page with markup, Chinese and symbols in code page 936 and LF breaks; its payload is
// longer than 160 bytes.
const std::string kSource =
    "<html><head><title>\xD6\xD0\xCE\xC4</title></head>\n<body>\n"
    "<p class=\"x\">\xC4\xFA\xBA\xC3 \xA1\xA4 100% \x80 & more</p>\n</body></html>";
// Its title, which line 8 carries for crawlers.
const std::string kSourceHead = "<title>\xD6\xD0\xCE\xC4</title>";
// The LF breaks of kSource stand here as %0D%0A, since the lines are joined with CR LF before
// escaping. Characters below 256 take two digits and the others %u with four: A1 A4 is U+00B7 and
// gives %B7, while 80 is the euro sign and gives %u20AC.
const std::string kSourcePayload =
    "%3Chtml%3E%3Chead%3E%3Ctitle%3E%u4E2D%u6587%3C%2Ftitle%3E%3C%2Fhead%3E%0D%0A%3Cbody%3E"
    "%0D%0A%3Cp%20class%3D%22x%22%3E%u60A8%u597D%20%B7%20100%25%20%u20AC%20%26%20more%3C%2Fp"
    "%3E%0D%0A%3C%2Fbody%3E%3C%2Fhtml%3E";
// What decoding gives back: every break CR LF, one CR LF at the end.
const std::string kSourceCrLf =
    "<html><head><title>\xD6\xD0\xCE\xC4</title></head>\r\n<body>\r\n"
    "<p class=\"x\">\xC4\xFA\xBA\xC3 \xA1\xA4 100% \x80 & more</p>\r\n</body></html>\r\n";

// Runs each test in its own folder with code page 936 active at the start, and passes the same two
// scratch lists to successive transforms. Encode and Decode take names relative to that folder and
// give back only success or failure; a test that needs the reason or the charset calls the
// overload with a PageOutcome itself.
class ProtectedPageFiles : public ::testing::Test {
 protected:
  void SetUp() override { page_.emplace(CodePage::Cp936); }
  void TearDown() override { page_.reset(); }
  // Optional so that a test can change the locale midway: emplace destroys the ScopedCodePage it
  // holds before building the next, so two of them never overlap.
  std::optional<test::ScopedCodePage> page_;
  bool Encode(const std::string& source, const std::string& target) {
    return EncodeHtmlFile(scratchA, scratchB, folder / source, folder / target);
  }
  bool Decode(const std::string& source, const std::string& target) {
    return DecodeHtmlFile(scratchA, scratchB, folder / source, folder / target);
  }
  TempFolder folder;
  // Filled beforehand and not cleared between calls, so a transform that counted on empty scratch
  // lists would let old lines into its output.
  LineList scratchA = {"left", "over"};
  LineList scratchB = {"from before"};
};

}  // namespace

// Source and target differ here, so the source must keep its exact bytes. The decoded file equals
// kSourceCrLf and not kSource, because the kind of break is not recorded in the page.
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
  // U+1F600 lies above FFFF and is escaped as its surrogate pair D83D DE00. The stray byte FF is
  // carried as the lone surrogate DCFF, which is DC00 plus the byte, and decoding turns it back
  // into FF.
  ExpectPage(ReadBytes(folder / "page.htm"),
             "%3Cmeta%20charset%3Dutf%2D8%3E%3Cp%3E%u4E2D%B7%uD83D%uDE00%20%uDCFF%3C%2Fp%3E",
             "UTF-8");
  ASSERT_TRUE(Decode("page.htm", "out.htm"));
  EXPECT_EQ(ReadBytes(folder / "out.htm"), source + "\r\n");
}

TEST_F(ProtectedPageFiles, EveryKindOfBreakGivesTheSamePage) {
  // The last source ends in a break and still gives the same payload as the others, as a final
  // break adds no line.
  for (const std::string source : {"a\r\nb", "a\nb", "a\rb", "a\r\nb\r\n"}) {
    WriteBytes(folder / "in.htm", source);
    ASSERT_TRUE(Encode("in.htm", "page.htm"));
    ExpectPage(ReadBytes(folder / "page.htm"), "a%0D%0Ab", "windows-1252");
  }
  // The payload line is found even though it is shorter than banner line 4.
  ASSERT_TRUE(Decode("page.htm", "out.htm"));
  // Decodes the page left by the last round. The closing CR LF comes from decoding, which ends its
  // output with one whether or not the source had it.
  EXPECT_EQ(ReadBytes(folder / "out.htm"), "a\r\nb\r\n");
}

// An empty source is a valid page with an empty payload, but it does not come back empty: decoding
// writes one empty line, hence the two bytes CR LF. An empty file given to Decode is another
// matter and is refused, as FailuresLeaveTheTargetAlone shows.
TEST_F(ProtectedPageFiles, EmptySources) {
  WriteBytes(folder / "in.htm", "");
  ASSERT_TRUE(Encode("in.htm", "page.htm"));
  ExpectPage(ReadBytes(folder / "page.htm"), "", "windows-1252");
  ASSERT_TRUE(Decode("page.htm", "out.htm"));
  EXPECT_EQ(ReadBytes(folder / "out.htm"), "\r\n");
}

TEST_F(ProtectedPageFiles, StrayBytesComeBackUnchanged) {
  // In code page 936, 81 is a lead byte that needs a trail byte of 40 or above, yet '<' is 3C, so
  // neither 81 here begins a character. The valid pair D6 D0 stands just before the second one, to
  // show that a stray byte does not upset its neighbours.
  const std::string source = "<p>\xFF\x81<b>\xD6\xD0\x81</p>";
  WriteBytes(folder / "in.htm", source);
  ASSERT_TRUE(Encode("in.htm", "page.htm"));
  ASSERT_TRUE(Decode("page.htm", "out.htm"));
  EXPECT_EQ(ReadBytes(folder / "out.htm"), source + "\r\n");
}

// With one path as source and target, the page has to be read in full before it is overwritten. A
// protected page may be encoded again, and each decode takes off one layer: the first gives back
// the bytes of the single wrapping, which already has CR LF breaks, and the second gives the
// source text.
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
  // This page has both the unescape call and the assignment to Words, but its value holds a raw
  // space, which an escaped payload would carry as %20.
  WriteBytes(folder / "notescaped.htm",
             "<script>x=unescape(Words)</script>\r\nvar Words=\"a b\"\r\n");
  // One target serves all four sources, so its content after each failure also shows that no
  // earlier one wrote to it.
  for (const char* source : {"missing.htm", "empty.htm", "plain.htm", "notescaped.htm"}) {
    EXPECT_FALSE(Decode(source, "target.htm")) << source;
    EXPECT_EQ(ReadBytes(folder / "target.htm"), "untouched");
  }
  EXPECT_FALSE(Encode("missing.htm", "target.htm"));
  EXPECT_EQ(ReadBytes(folder / "target.htm"), "untouched");

  // From here the source is good and the target cannot be written. The missing parent folders must
  // not be created on the way, and a directory in the target's place makes the call return false.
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
  // encode picks the direction of the transform, and codePage is the locale active while the case
  // runs.
  struct Case {
    const char* what;
    std::string bytes;
    bool encode;
    CodePage codePage;
    PageFailure failure;
  };
  // The s suffix keeps the bytes after a NUL in the string. NUL is looked for before the charset:
  // UTF-16 text with ASCII letters has zero bytes and fails as kNulByte, while the same mark
  // followed by 2D 4E 87 65 has none and fails as kUnservedCharset. Among the pages to decode, the
  // Thai letters have no place in code page 936, U+4E2D has none in latin1, and D800 is a lone
  // surrogate that stands for no stray byte.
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
    // Made anew for each case, so the failure and detail checked below cannot be left from the
    // case before.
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
      // Both sides are truth values: the charset must be empty exactly when the failure is neither
      // of the two named. For the Thai page the right side is false, so a charset has to be given;
      // for a NUL byte it is true, so none may be. Decode cases with an unserved charset skip this
      // check.
      EXPECT_EQ(outcome.charset.empty(), c.failure != PageFailure::kUnrepresentable &&
                                             c.failure != PageFailure::kUnservedCharset);
    }
    EXPECT_FALSE(c.encode ? Encode("source.htm", "target.htm")
                          : Decode("source.htm", "target.htm"));
    // The forms that take bytes in memory must refuse as well. The target is compared only after
    // all three attempts, so one check covers every form.
    EXPECT_FALSE(c.encode ? EncodeHtmlBytes(c.bytes, scratchA, scratchB, folder / "target.htm")
                          : DecodeHtmlBytes(c.bytes, scratchA, scratchB, folder / "target.htm"));
    EXPECT_EQ(ReadBytes(folder / "target.htm"), "untouched");
    EXPECT_EQ(ReadBytes(folder / "source.htm"), c.bytes);
    if (!c.encode) {
      // Recognising a page is separate from being able to decode it: the Thai page is refused
      // under code page 936 and still counts as protected.
      EXPECT_EQ(IsProtectedPage(c.bytes), c.failure != PageFailure::kNotProtectedPage);
    }
  }
}

// What encoding writes for each kind of page, and how decoding gives it back byte for byte
// under either locale.
TEST_F(ProtectedPageFiles, PagesCarryTheirDoctypeCharsetAndMark) {
  // Declared UTF-8 but encoded with code page 936 active, so the declaration has to win over the
  // locale.
  const std::string html5 =
      "<!DOCTYPE html>\r\n<html><head><meta charset=\"utf-8\"></head>\r\n<p>\xE4\xB8\xAD</p>";
  // These six bytes also pair up as lead and trail bytes of code page 936, so the case shows that
  // valid UTF-8 is preferred even when that locale is active.
  const std::string undeclared = "<html><body><p>\xE4\xB8\xAD\xE6\x96\x87</p></body></html>";
  const std::string marked = "\xEF\xBB\xBF<!DOCTYPE html><p>\xE4\xB8\xAD</p>";
  const std::string gbk = "<html><p>\xD6\xD0\xCE\xC4</p></html>";
  // The sources have CR LF breaks or none and do not end in one, so decoding must give exactly the
  // source plus one CR LF.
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
    // The expected payload is built step by step from the source: cut into lines, joined again,
    // read in the expected charset and escaped. The mark is left out, as it must not appear in the
    // payload. CharsetFromLabel is dereferenced unchecked, so each charset in the table has to be
    // a label it knows.
    ExpectPage(written, EscapeText(ToWide(JoinedForTest(source), *CharsetFromLabel(c.charset))),
               c.charset, c.doctype);
    // The page names its own charset, so the locale must not matter: the GBK page gives back D6 D0
    // CE C4 even with UTF-8 active.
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
