// The escaper's and unescaper's vector kernels against their scalar loops, which define the
// output: every vector kernel that the processor runs must give the same bytes and code units
// for any input, whatever the input's runs look like at the edges of the 16- and 32-byte
// blocks.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "codec/Escape.h"
#include "codec/LineFile.h"
#include "codec/escape/Kernels.h"

using namespace mirvane;
using detail::CodecSimd;
using detail::EscapeKernels;

namespace {

// The scalar kernels, which come first, and the vector kernels that this build holds and the
// processor runs.
const EscapeKernels& Scalar() { return *detail::AvailableEscapeKernels().front(); }
std::span<const EscapeKernels* const> VectorKernels() {
  return detail::AvailableEscapeKernels().subspan(1);
}

// Runs f with the codec calling kernels and puts the kernels before them back.
template <class F>
auto WithKernels(const EscapeKernels& kernels, F&& f) {
  const EscapeKernels& before = detail::UseEscapeKernels(kernels);
  auto result = f();
  detail::UseEscapeKernels(before);
  return result;
}

TEST(EscapePaths, TheCodecCallsTheWidestKernelsAndTheLimitNarrowsThem) {
  const auto available = detail::AvailableEscapeKernels();
  ASSERT_FALSE(available.empty());
  EXPECT_EQ(available.front()->level, CodecSimd::kScalar);
  for (std::size_t i = 1; i < available.size(); ++i) {
    EXPECT_LT(available[i - 1]->level, available[i]->level) << available[i]->name;
  }
  EXPECT_EQ(&detail::ActiveEscapeKernels(), available.back());
  // The limit that fuzzing uses picks the widest kernels up to it.
  const CodecSimd before = detail::LimitCodecSimd(CodecSimd::kScalar);
  EXPECT_EQ(&detail::ActiveEscapeKernels(), available.front());
  detail::LimitCodecSimd(before);
  EXPECT_EQ(&detail::ActiveEscapeKernels(), available.back());
}

// Texts made of the pieces, each at every offset from 0 to 63 behind a run of plain bytes,
// so that each piece meets every block boundary, plus random mixes of the pieces.
std::vector<Text> Inputs(const std::vector<std::string>& pieces, const std::string& filler,
                         unsigned seed) {
  std::vector<Text> inputs;
  for (const std::string& piece : pieces) {
    for (std::size_t offset = 0; offset < 64; ++offset) {
      Text prefix;
      while (prefix.size() < offset) prefix += filler;
      prefix.resize(offset);
      inputs.push_back(prefix + piece);                   // at the end of the text
      inputs.push_back(prefix + piece + filler + piece);  // and inside it
      Text repeated = prefix;
      for (int i = 0; i < 20; ++i) repeated += piece;  // a long run of it
      inputs.push_back(repeated);
    }
  }
  std::mt19937 random(seed);
  for (int n = 0; n < 400; ++n) {
    Text text;
    const std::size_t length = random() % 300;
    while (text.size() < length) {
      const std::string& piece = pieces[random() % pieces.size()];
      const int repeat = random() % 4 == 0 ? static_cast<int>(random() % 20) : 1;
      for (int i = 0; i < repeat; ++i) text += piece;
    }
    inputs.push_back(text);
  }
  return inputs;
}

TEST(EscapePaths, UnescapingGivesWhatTheScalarLoopGives) {
  std::vector<std::string> pieces = {
      "%u4E2D",  "%uabcd", "%uFFFF", "%41",     "%2f",    "%20",    "plain",
      "Az09",    "%u",     "%",      "%4",      "%u4E2",  "%u4E",   "%u4",
      "%U4E2D",  "%%41",   "%G1",    "%1G",     "%uZZ12", "%u12Z4", "%u%41",
      "u",       "%%",     "%uu",    "\x80",    "\xFF",   "%\xC1",  "%u\xB0\x31\x32\x33",
      "@*_+-./", "%u004",  "%0",     "%%u4E2D", " ",      ",",      "<a>",
      "%uD83D"};
  // Runs of wide escapes longer than the widest step, with a malformed escape inside.
  std::string run;
  for (int i = 0; i < 15; ++i) run += "%u4E2D";
  for (const char* bad : {"%u12Z4", "%uu", "%41", "x"}) pieces.push_back(run + bad + run);
  // Every form: the code units, the bytes of code page 936 and of UTF-8, whether the text is
  // escaped text (with the bytes it then gives), and the checked form into a charset that
  // goes through code units.
  const Charset windows1252 = *CharsetFromLabel("windows-1252");
  auto unescape = [&](const Text& escaped) {
    const WideText wide = UnescapeText(escaped);
    std::string all(reinterpret_cast<const char*>(wide.data()), 2 * wide.size());
    for (const CodePage page : {CodePage::Cp936, CodePage::Utf8}) {
      all += "|" + UnescapeToText(escaped, page);
      const std::optional<Text> checked = UnescapeEscapedText(escaped, page);
      all += checked ? "|=" + *checked : "|not escaped text";
    }
    Text exactly;
    all += "|" + std::to_string(static_cast<int>(UnescapeExactly(escaped, windows1252, exactly)));
    return all + "|" + exactly;
  };
  for (const Text& escaped : Inputs(pieces, "ab1", 12)) {
    const std::string scalar = WithKernels(Scalar(), [&] { return unescape(escaped); });
    for (const EscapeKernels* kernels : VectorKernels()) {
      EXPECT_EQ(WithKernels(*kernels, [&] { return unescape(escaped); }), scalar)
          << "kernels " << kernels->name << ": " << escaped;
    }
  }
  // A long text crosses the unescaper's internal chunks in the middle of runs.
  Text longText;
  for (int i = 0; i < 5000; ++i) longText += i % 7 == 0 ? "x%20y%3C" : "%u4E2D%u6587";
  const WideText longScalar = WithKernels(Scalar(), [&] { return UnescapeText(longText); });
  for (const EscapeKernels* kernels : VectorKernels()) {
    EXPECT_EQ(WithKernels(*kernels, [&] { return UnescapeText(longText); }), longScalar)
        << "kernels " << kernels->name;
  }
}

TEST(EscapePaths, TheCheckedUnescapeFindsEveryByteThatEscapedTextCannotHold) {
  // Escaped text (plain runs, byte escapes, runs of wide escapes) with one byte replaced, at
  // every place and by every value: the checked forms take it exactly when IsEscapedText does.
  const Text escaped = EscapeText(
                           u"Mirvane <a href=\"x.htm\">\u4E2D\u6587\u7F51\u9875\u4E2D"
                           u"\u6587\u7F51\u9875\u4E2D\u6587\u7F51\u9875</a> @*_+-./ 2024") +
                       "%u4E2D%u6587%u7F51%u9875%u4E2D%u6587%u7F51%u9875%u4E2D%u6587%u7F51";
  for (std::size_t at = 0; at < escaped.size(); ++at) {
    for (unsigned value = 0; value < 256; ++value) {
      Text text = escaped;
      text[at] = static_cast<char>(value);
      const bool expected = IsEscapedText(text);
      for (const EscapeKernels* kernels : VectorKernels()) {
        const bool checked =
            WithKernels(*kernels, [&] { return UnescapeEscapedText(text, CodePage::Cp936).has_value(); });
        ASSERT_EQ(checked, expected) << "kernels " << kernels->name << ": " << text;
      }
    }
  }
}

TEST(EscapePaths, EscapeGivesTheScalarBytes) {
  // Code page 936 pairs and a middle dot, lone lead bytes (cut short by the end of a line or
  // followed by ASCII), bytes that start no character, UTF-8 sequences, line breaks.
  const std::vector<std::string> pieces = {"\xD6\xD0",
                                           "\xA1\xA4",
                                           "\xB0\xA1\xB0\xA2",
                                           "<a href=\"x\">",
                                           "word",
                                           "Az09",
                                           " ",
                                           "\x81",
                                           "\x81"
                                           "a",
                                           "\xFF",
                                           "\x80",
                                           "\xE4\xB8\xAD",
                                           "\xF0\x9F\x98\x80",
                                           "\xC3",
                                           "\r\n",
                                           "\r",
                                           "\n",
                                           "%u4E2D",
                                           "\t\"%"};
  for (const CodePage page : {CodePage::Cp936, CodePage::Utf8}) {
    for (const Text& text : Inputs(pieces, "ab1-", 13)) {
      auto escape = [&] {
        Text fromBytes;
        EscapeTextLinesInto(text, fromBytes, page);
        Text fromLines;
        EscapeLinesInto(SplitLines(text), fromLines, page);
        return fromBytes + "|" + fromLines;
      };
      const Text scalar = WithKernels(Scalar(), escape);
      for (const EscapeKernels* kernels : VectorKernels()) {
        EXPECT_EQ(WithKernels(*kernels, escape), scalar)
            << "kernels " << kernels->name << ", page " << static_cast<int>(page) << ": "
            << text;
      }
    }
  }
}

TEST(EscapePaths, LongLinesCrossTheEscapersChunksAlike) {
  // Lines far longer than the escaper's chunk, whose runs of markup and of Chinese pairs (a
  // middle dot among them, three bytes escaped) meet the chunk's end at many places.
  LineList lines;
  for (int n = 0; n < 3; ++n) {
    Text line;
    for (int i = 0; line.size() < 40000; ++i) {
      line += "<a href=\"/p/" + std::to_string(i) + "\">";
      for (int k = 0; k < i % 37; ++k) line += k % 11 == 5 ? "\xA1\xA4" : "\xD6\xD0";
      line += "</a>";
    }
    lines.push_back(line);
  }
  auto escape = [&] {
    Text escaped;
    EscapeLinesInto(lines, escaped, CodePage::Cp936);
    return escaped;
  };
  const Text scalar = WithKernels(Scalar(), escape);
  for (const EscapeKernels* kernels : VectorKernels()) {
    EXPECT_EQ(WithKernels(*kernels, escape), scalar) << "kernels " << kernels->name;
  }
}

TEST(EscapePaths, ThePayloadCharacterTestGivesWhatTheScalarLoopGives) {
  // Texts of every length around the 16-, 32-, 64- and 128-byte steps, read from the middle
  // of a buffer whose bytes around them fail the test, so that a read past either end shows.
  // Each text as it is, then with one byte at each place replaced by a byte at the edge of a
  // class, inside it or just outside it.
  const std::string allowed = "aZ09%zA9m%Q5";
  const std::string edges = {'0', '9', 'A', 'Z', 'a', 'z',  '%',    '/',    ':',    '@',    '[',
                             '`', '{', '$', '&', ' ', '\0', '\x80', '\xC1', '\xE1', '\xFA', '\xFF'};
  const auto matches = [](std::string_view text) {
    const bool scalar = WithKernels(Scalar(), [&] { return IsLettersDigitsPercent(text); });
    for (const EscapeKernels* kernels : VectorKernels()) {
      if (WithKernels(*kernels, [&] { return IsLettersDigitsPercent(text); }) != scalar) return false;
    }
    return true;
  };
  for (std::size_t length = 0; length <= 300; ++length) {
    std::string buffer(length + 64, '@');
    for (std::size_t i = 0; i < length; ++i) buffer[32 + i] = allowed[i % allowed.size()];
    const std::string_view text(buffer.data() + 32, length);
    ASSERT_TRUE(WithKernels(Scalar(), [&] { return IsLettersDigitsPercent(text); }));
    ASSERT_TRUE(matches(text)) << "length " << length;
    for (std::size_t at = 0; at < length; ++at) {
      const char kept = buffer[32 + at];
      for (const char edge : edges) {
        buffer[32 + at] = edge;
        ASSERT_TRUE(matches(text)) << "length " << length << ", byte " << int(edge) << " at " << at;
      }
      buffer[32 + at] = kept;
    }
  }
  // Every byte value, alone and at the start, middle and end of a long text.
  for (unsigned value = 0; value < 256; ++value) {
    const unsigned folded = value | 0x20;
    const bool expected =
        (value >= '0' && value <= '9') || (folded >= 'a' && folded <= 'z') || value == '%';
    Text text(1000, 'k');
    for (const std::size_t at : {0u, 1u, 499u, 998u, 999u}) {
      text[at] = static_cast<char>(value);
      EXPECT_EQ(WithKernels(Scalar(), [&] { return IsLettersDigitsPercent(text); }),
                expected)
          << value;
      EXPECT_TRUE(matches(text)) << "byte " << value << " at " << at;
      EXPECT_TRUE(matches(text.substr(at, 1)));
      text[at] = 'k';
    }
  }
}

}  // namespace
