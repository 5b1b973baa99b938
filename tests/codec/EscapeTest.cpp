/*
 * Checks the escaping of text into %XX and %uXXXX forms and the way back. Tables of literal values
 * pin down the basic conversions, EscapeText and UnescapeText. The faster routes are then compared
 * with those: EscapeLinesInto with converting and escaping line by line, EscapeTextLinesInto with
 * SplitLines followed by EscapeLinesInto, and UnescapeToText with UnescapeText followed by ToText.
 * The random inputs come from fixed seeds, so a failing round comes back on the next run.
 */
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <vector>

#include "codec/Escape.h"
#include "codec/LineFile.h"
#include "tests/support/ScopedCodePage.h"

using namespace mirvane;

// Code units below 0x100 take two digits and the rest take four, so U+00FF gives %FF and U+0100
// gives %u0100. Marks such as @ * _ + - . / are escaped too, unlike in JavaScript's escape().
TEST(Escape, EscapeTextWritesLettersDigitsAndUpperCaseEscapes) {
  struct Case {
    std::u16string wide;
    const char* escaped;
  };
  // The NUL is built by count, because a plain literal would end at it when turned into a string.
  const Case cases[] = {
      {u"", ""},
      {u"Abc123xyZ", "Abc123xyZ"},
      {u"\u00FF\u0100", "%FF%u0100"},
      {u"\t", "%09"},
      {u" -./_\"%@*+", "%20%2D%2E%2F%5F%22%25%40%2A%2B"},
      {u"\u00B7\u4E2D\uABCD", "%B7%u4E2D%uABCD"},
      {std::u16string(1, u'\0') + u"\r\n", "%00%0D%0A"},
  };
  for (const Case& c : cases) EXPECT_EQ(EscapeText(c.wide), c.escaped);
}

TEST(Escape, EscapeLinesConvertsEachLineAndJoinsWithEscapedBreaks) {
  // EscapeLines takes no page argument and follows the active one. The optional lets the test
  // change that page halfway.
  std::optional<test::ScopedCodePage> page(CodePage::Cp936);
  EXPECT_EQ(EscapeLines({}), "");
  EXPECT_EQ(EscapeLines({""}), "");
  EXPECT_EQ(EscapeLines({"a", "", "b"}), "a%0D%0A%0D%0Ab");
  // A1 A4 is U+00B7 in code page 936, so two digits are enough. The last byte FF has no meaning
  // there and becomes 0xDC00 + 0xFF = U+DCFF.
  EXPECT_EQ(EscapeLines({"<b>\xD6\xD0\xA1\xA4", "\x80\xFF"}), "%3Cb%3E%u4E2D%B7%0D%0A%u20AC%uDCFF");

  Text appended = "var Words=\"";
  // The page given here counts, not the active one, and the text goes after what the string
  // already holds.
  EscapeLinesInto({"x y"}, appended, CodePage::Utf8);
  EXPECT_EQ(appended, "var Words=\"x%20y");
  EXPECT_GT(appended.capacity(), appended.size());       // room left for the closing quote
  EXPECT_EQ(EscapeLines({"\xFF\x81"}), "%uDCFF%uDC81");  // bytes code page 936 does not define
  page.emplace(CodePage::Utf8);
  // The four-byte character is U+1F600, which UTF-16 holds as a surrogate pair, hence two escapes.
  EXPECT_EQ(EscapeLines({"\xE4\xB8\xAD\xF0\x9F\x98\x80"}), "%u4E2D%uD83D%uDE00");
}

// Long lines cross the escaper's internal chunks, and lines of stray bytes (six output bytes
// for each input byte) outgrow its first estimate of the length.
TEST(Escape, EscapeLinesOfAnyLengthMatchesEscapingEachConvertedLine) {
  std::mt19937 random(3);
  // The pieces are cut for both pages: E4 B8 AD is one character in UTF-8, but in code page 936 it
  // is a pair and a lead byte that may take the next piece's first byte.
  const std::string pieces[] = {"<a href=\"x\">", "\xD6\xD0", "\xA1\xA4", "word",
                                "\xE4\xB8\xAD",   "\xFF",     "\x81 ",    "\x80"};
  // Whole pieces are added, so a line may run up to 11 bytes past the length asked for.
  auto randomLine = [&](std::size_t length) {
    Text line;
    while (line.size() < length) line += pieces[random() % std::size(pieces)];
    return line;
  };
  // The 40,000 bytes of FF become %uDCFF each, 240,000 bytes of output.
  const LineList cases[] = {
      {randomLine(50000)},
      {randomLine(100), randomLine(30000), "", randomLine(7)},
      {Text(40000, '\xFF')},
      {Text(3000, '\xFF'), Text(3000, '\x81'), Text(3000, '\xFF'), "abc"},
  };
  for (CodePage page : {CodePage::Cp936, CodePage::Utf8}) {
    for (const LineList& lines : cases) {
      Text expected = "var Words=\"";
      // Lines are converted one by one, so a lead byte at the end of a line cannot pair with the
      // start of the next.
      for (std::size_t i = 0; i < lines.size(); ++i)
        expected += (i > 0 ? "%0D%0A" : "") + EscapeText(ToWide(lines[i], page));
      Text escaped = "var Words=\"";
      EscapeLinesInto(lines, escaped, page);
      ASSERT_EQ(escaped, expected);
      const char* data = escaped.data();
      escaped += '"';
      EXPECT_EQ(escaped.data(), data);  // the closing quote did not move the text
    }
  }
}

// Random text from pieces that the escaper treats apart: letters and digits (long runs are
// copied whole), every other ASCII byte, line breaks, Chinese pairs, UTF-8 and stray bytes.
Text RandomText(std::mt19937& random, std::size_t length, bool breaks) {
  const std::string pieces[] = {"abcdefghijklmnopqrstuvwxyz0123456789",
                                "<div class=\"x\">",
                                "\xD6\xD0\xCE\xC4",
                                "\xA1\xA4",
                                "\xE4\xB8\xAD",
                                "\xFF",
                                "\x81",
                                "\x80",
                                "\x7F\x01 ",
                                "Z9",
                                "\xF0\x9F\x98\x80"};
  const std::string lineBreaks[] = {"\r\n", "\r", "\n", "\n\r", "\r\r\n"};
  Text text;
  while (text.size() < length) {
    // Of 16 picks, 0 to 10 take a piece, 11 to 13 a single ASCII byte and 14 or 15 a line break.
    // Without breaks the last two add nothing and the loop draws again.
    const unsigned pick = random() % 16;
    if (pick < std::size(pieces)) {
      text += pieces[pick];
    } else if (pick < 14) {
      // The range is 0x01 to 0x7F: no NUL, but a CR or LF can turn up here even when breaks is
      // false.
      text += static_cast<char>(1 + random() % 0x7F);
    } else if (breaks) {
      text += lineBreaks[random() % std::size(lineBreaks)];
    }
  }
  return text;
}

// Every byte of every line goes through the escaper, breaks that a list's lines may hold too.
TEST(Escape, EscapeLinesMatchesEscapingEachConvertedLineForRandomLines) {
  std::mt19937 random(7);
  for (int round = 0; round < 300; ++round) {
    LineList lines(1 + random() % 4);
    for (Text& line : lines)
      line = RandomText(random, random() % (round % 10 == 0 ? 5000 : 80), true);
    for (CodePage page : {CodePage::Cp936, CodePage::Utf8}) {
      Text expected;
      for (std::size_t i = 0; i < lines.size(); ++i)
        expected += (i > 0 ? "%0D%0A" : "") + EscapeText(ToWide(lines[i], page));
      Text escaped;
      EscapeLinesInto(lines, escaped, page);
      ASSERT_EQ(escaped, expected) << round;
    }
  }
}

// ASSERT_EQ leaves this helper only, so the caller goes on with its next input.
void ExpectSameAsSplitLines(std::string_view bytes) {
  for (CodePage page : {CodePage::Cp936, CodePage::Utf8}) {
    Text expected = "var Words=\"";
    EscapeLinesInto(SplitLines(bytes), expected, page);
    Text escaped = "var Words=\"";
    EscapeTextLinesInto(bytes, escaped, page);
    ASSERT_EQ(escaped, expected) << testing::PrintToString(std::string(bytes.substr(0, 60)));
    const char* data = escaped.data();
    escaped += '"';
    ASSERT_EQ(escaped.data(), data);  // the closing quote did not move the text
  }
}

TEST(Escape, EscapeTextLinesMatchesEscapingTheSplitLines) {
  using namespace std::string_literals;
  // The s suffix keeps the bytes after a NUL. Cases such as D6 CR D0 put a break between a lead
  // and a trail byte, which must not be joined across it.
  const std::string cases[] = {
      "",
      "\n",
      "\r",
      "\r\n",
      "\n\n",
      "\r\r",
      "\n\r",
      "\r\n\r\n",
      "\r\r\n",
      "a",
      "a\r\n",
      "a\n",
      "a\r",
      "a\n\r",
      "a\r\r\n",
      "a\rb",
      "a\nb",
      "a\r\nb",
      "a\n\nb\r\rc\r\n\r\nd",
      "a\0b\nc"s,
      "\0a"s,
      "a\r\0\n"s,
      "\xD6\r\xD0",
      "\xD6\n\xD0\n",
      "\xE4\xB8\r\n\xAD",
      "\xD6\xD0\r\n\xA1\xA4",
      // Breaks at the edges of sixteen-byte blocks, and ASCII that runs into Chinese there.
      std::string(15, 'a') + "\r\n" + std::string(20, 'b'),
      std::string(15, 'a') + "\r" + std::string(20, 'b'),
      std::string(16, 'a') + "\n" + std::string(20, 'b'),
      std::string(14, 'a') + "\r\n\r" + std::string(20, 'b'),
      std::string(15, '<') + "\xD6\xD0" + std::string(20, '>'),
      std::string(31, 'x') + "\r",
      std::string(40000, '\n'),
      std::string(40000, '\xFF') + "\r\n" + std::string(20000, 'a'),
  };
  for (const std::string& bytes : cases) ExpectSameAsSplitLines(bytes);

  std::mt19937 random(11);
  for (int round = 0; round < 400; ++round) {
    const std::size_t length = random() % (round % 20 == 0 ? 60000 : 300);
    Text bytes = RandomText(random, length, true);
    // RandomText yields no NUL, so about one text in eight gets one here, perhaps in the middle of
    // a character.
    if (random() % 8 == 0 && !bytes.empty()) bytes[random() % bytes.size()] = '\0';
    ExpectSameAsSplitLines(bytes);
  }
}

TEST(Escape, UnescapeTextYieldsOneCodeUnitPerItem) {
  struct Case {
    std::string escaped;
    std::u16string wide;
  };
  // A malformed escape still takes its full width and a bad digit counts as 0: %U4 gives 0x04. The
  // expected literals are split because \x04E2D would read as one long hex escape.
  const Case cases[] = {
      {"", u""},
      {"%41%42", u"AB"},
      {"%0D%0A", u"\r\n"},
      {"%2f%2F", u"//"},
      {"%u4e2d%u4E2D", u"\u4E2D\u4E2D"},
      {"%U4E2D",
       u"\x04"
       u"E2D"},  // upper-case U: the malformed byte escape %U4, then E 2 D
      {"%%41",
       u"\x04"
       u"1"},  // the malformed escape %%4, then 1
      {"a%", std::u16string(u"a") + u'\0'},
      {"a%u", std::u16string(u"a") + u'\0'},
      {"%4", u"\x40"},  // a missing digit counts as 0
      {"%u4E", u"\u4E00"},
      {"%zz%uzzzz", std::u16string(2, u'\0')},
      {"\x80\xFF\xD6\xD0", u"\u0080\u00FF\u00D6\u00D0"},  // plain bytes: no code page
      {"a b\"", u"a b\""},
  };
  for (const Case& c : cases) EXPECT_EQ(UnescapeText(c.escaped), c.wide) << c.escaped;
}

// Digits keep their places from the left and missing ones are 0, so "1" as a word is 0x1000.
TEST(Escape, HexValues) {
  EXPECT_EQ(HexToWord("4E2D"), 0x4E2D);
  EXPECT_EQ(HexToWord("ffFF"), 0xFFFF);
  EXPECT_EQ(HexToByte("0a"), 0x0A);
  EXPECT_EQ(HexToByte("G1"), 0x01);
  EXPECT_EQ(HexToByte(""), 0x00);
  EXPECT_EQ(HexToWord("1"), 0x1000);
}

TEST(Escape, UnescapeUndoesEscapeForEveryWideText) {
  std::mt19937 random(1);
  for (int round = 0; round < 500; ++round) {
    std::u16string wide(random() % 40, u'\0');
    // Half of the units lie below 0x180, around the border between the two escape forms. The
    // others may be any value, lone surrogates included.
    for (char16_t& u : wide) u = static_cast<char16_t>(random() % 2 ? random() % 0x180 : random());
    ASSERT_EQ(UnescapeText(EscapeText(wide)), wide);
  }
  std::u16string all(0x10000, u'\0');
  for (unsigned u = 0; u < 0x10000; ++u) all[u] = static_cast<char16_t>(u);
  EXPECT_EQ(UnescapeText(EscapeText(all)), all);
}

TEST(Escape, UnescapeToTextMatchesUnescapeThenConvert) {
  // The pair straddles the rounds of the one-pass conversion at one of these offsets.
  const std::string straddling = std::string(4095, 'a') + "%uD83D%uDE00%u4E2D";
  std::vector<std::string> inputs = {
      "",          "%u4E2D%B7%u20AC", "%uDCFF%uD800x",
      "a%0D%0Ab%", straddling,        std::string(4096, 'b') + "%uD83D"};
  // These offsets carry the pair across 2,048 units, and the next loop's across 8,192.
  for (std::size_t offset = 2030; offset < 2060; ++offset)
    inputs.push_back(std::string(offset, 'c') + "%uD83D%uDE00");
  for (std::size_t offset = 8180; offset < 8200; ++offset)
    inputs.push_back(std::string(offset, '\xD6') + "%uD83D%uDE00");
  for (const std::string& input : inputs) {
    for (CodePage page : {CodePage::Cp936, CodePage::Utf8}) {
      EXPECT_EQ(UnescapeToText(input, page), ToText(UnescapeText(input), page))
          << input.substr(0, 40);
    }
  }
  // The two halves must meet in one four-byte UTF-8 sequence, although the first is unit 4,096 and
  // the second 4,097.
  EXPECT_EQ(UnescapeToText(straddling, CodePage::Utf8).substr(4095),
            "\xF0\x9F\x98\x80\xE4\xB8\xAD");
  EXPECT_EQ(UnescapeToText("%u4E2D%B7%u20AC", CodePage::Cp936), "\xD6\xD0\xA1\xA4\x80");
}
