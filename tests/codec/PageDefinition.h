#pragma once
// The protected page as its definition gives it, for the codec's tests of the page and the
// tests of the single-file transforms (tests/batch) that check a written page against it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/Product.h"
#include "base/Types.h"
#include "codec/CodePage.h"

namespace mirvane::test {

using namespace std::string_literals;

inline std::string Cp936ToUtf8(const std::string& bytes) {
  return ToText(ToWide(bytes, CodePage::Cp936), CodePage::Utf8);
}

// The protected page as its definition gives it, each line without its CR LF. Lines 2 and 3
// are ours to choose and are checked on their own; lines 4 to 6 are given here in UTF-8.
// Line 7 carries the doctype, line 8 the charset the page was read in and the head words.
inline std::vector<std::string> DefinedPage(const std::string& payload, const std::string& charset = "GBK",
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
inline void ExpectPage(const std::string& file, const std::string& payload,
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

// The lines joined by CR LF, as the payload carries them.
inline std::string JoinedForTest(const LineList& lines) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) text += (i ? "\r\n" : "") + lines[i];
  return text;
}

}  // namespace mirvane::test
