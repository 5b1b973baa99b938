#include "codec/ProtectedPage.h"

#include <array>
#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "codec/CodePage.h"
#include "codec/Doctype.h"
#include "codec/Escape.h"
#include "codec/LineFile.h"
#include "base/Product.h"

namespace mirvane {
namespace {

constexpr std::string_view kPayloadStart = "var Words=\"";
// The two lines of the script that follow the payload line in every protected page.
constexpr std::string_view kUnescapeLine = "NewWords=unescape(Words);";
constexpr std::string_view kWriteLine = "document.write(NewWords);";
// Line 8 of the pages that declare their charset: the charset's name between the two, then
// the head words for crawlers.
constexpr std::string_view kCharsetLineStart = "<HEAD><meta charset=\"";
constexpr std::string_view kCharsetLineEnd = "\">";
constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

// Banner lines 4 to 6 are code page 936 bytes, whatever the active code page.
constexpr const char* kBannerLine1 = "<!--Mirvane---------------------------//-->";
constexpr const char* kBannerLine4 =
    "<!--\xB1\xBE\xC8\xED\xBC\xFE\xD5\xEB\xB6\xD4\xD3\xDAhtml\xCD\xF8\xD2\xB3\xBC\xD3\xC3\xDC,"
    "\xBC\xD3\xC3\xDC\xBA\xF3\xB5\xC4\xCD\xF8\xD2\xB3\xC4\xDC\xB9\xBB\xD5\xFD\xB3\xA3\xD4\xDA"
    "Internet Explorer\xBB\xF2\xD5\xDFNetscape Navigator\xE4\xAF\xC0\xC0,\xB5\xAB\xCA\xC7\xD4"
    "\xB4\xB4\xFA\xC2\xEB\xCE\xDE\xB7\xA8\xD5\xFD\xB3\xA3\xB1\xE0\xBC\xAD\xBB\xF2\xB2\xE9\xBF"
    "\xB4,\xC4\xDC\xB9\xBB\xB1\xC8\xBD\xCF\xD3\xD0\xD0\xA7\xB5\xC4\xB1\xA3\xBB\xA4\xC4\xFA\xB5"
    "\xC4\xC0\xCD\xB6\xAF\xB3\xC9\xB9\xFB\xA1\xA3-----------//-->";
constexpr const char* kBannerLine5 =
    "<!--\xD6\xA7\xB3\xD6\xB5\xA5\xB8\xF6html\xCE\xC4\xBC\xFE\xBC\xD3\xC3\xDC,\xBE\xDF\xD3\xD0"
    "\xD5\xEB\xB6\xD4\xD0\xD4\xB5\xC4\xB1\xA3\xBB\xA4\xC4\xFA\xB5\xC4\xD6\xD8\xD2\xAAhtml\xCE"
    "\xC4\xBC\xFE\xA1\xA3\xCD\xAC\xCA\xB1\xD6\xA7\xB3\xD6\xC5\xFA\xC1\xBFhtml\xCE\xC4\xBC\xFE"
    "\xBC\xD3\xC3\xDC\xBD\xE2\xC3\xDC,\xD6\xA7\xB3\xD6\xC4\xBF\xC2\xBC\xBC\xB0\xD7\xD3\xC4\xBF"
    "\xC2\xBChtml\xCE\xC4\xBC\xFE\xBC\xD3\xC3\xDC\xBD\xE2\xC3\xDC,\xB8\xFC\xBC\xD3\xBF\xEC\xBD"
    "\xDD\xB7\xBD\xB1\xE3\xA1\xA3-----------//-->";
constexpr const char* kBannerLine6 =
    "<!--\xC7\xBF\xB4\xF3\xB5\xC4html\xCE\xC4\xBC\xFE\xB1\xB8\xB7\xDD\xBC\xB0\xBB\xB9\xD4\xAD"
    "\xBB\xFA\xD6\xC6\xBC\xB0\xCA\xB1\xD3\xD0\xD0\xA7\xB5\xC4\xB1\xA3\xBB\xA4\xC4\xFA\xB5\xC4"
    "\xD4\xADhtml\xCE\xC4\xBC\xFE\xA1\xA3-----------//-->";

constexpr std::array<const char*, 13> kTail = {"function SetNewWords()",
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

Text BannerLine(std::string_view text, std::size_t hyphens) {
  Text line = "<!--";
  line += text;
  line.append(hyphens, '-');
  line += "//-->";
  return line;
}

// Banner lines 4 to 6 in UTF-8, for pages read in UTF-8.
const std::array<Text, 3>& Utf8BannerLines() {
  static const std::array<Text, 3> lines = [] {
    std::array<Text, 3> made;
    const char* cp936[] = {kBannerLine4, kBannerLine5, kBannerLine6};
    for (std::size_t i = 0; i < 3; ++i)
      made[i] = ToText(ToWide(cp936[i], CodePage::Cp936), CodePage::Utf8);
    return made;
  }();
  return lines;
}

// The page around a ready payload line, which is moved in, not copied. Line 7 carries the
// doctype before <HTML>, so that the browser gives the page its source's mode; line 8 declares
// the charset the source was read in, and the banner is in UTF-8 when that is UTF-8. A source
// that began with a UTF-8 byte-order mark gets the mark before line 1. The head words follow
// the declaration on line 8 while that line stays shorter than the payload line, which
// decoders that take the longest line for the payload line rely on.
void FillPage(LineList& page, Text&& payloadLine, Charset charset, std::string_view doctype,
              bool utf8Mark, std::string_view headWords) {
  page.clear();
  page.reserve(24);
  page.emplace_back(utf8Mark ? Text(kUtf8Mark) + kBannerLine1 : Text(kBannerLine1));
  page.push_back(BannerLine(Text(kMakerName) + " " + kWebAddress, 9));
  page.push_back(BannerLine(Text(kAuthorName) + " " + kEmailAddress, 8));
  if (charset.kind() == Charset::Kind::kUtf8) {
    for (const Text& line : Utf8BannerLines()) page.push_back(line);
  } else {
    page.emplace_back(kBannerLine4);
    page.emplace_back(kBannerLine5);
    page.emplace_back(kBannerLine6);
  }
  page.push_back(Text(doctype) + "<HTML>");
  Text charsetLine = Text(kCharsetLineStart) + charset.name() + Text(kCharsetLineEnd);
  if (charsetLine.size() + headWords.size() < payloadLine.size()) charsetLine += headWords;
  page.push_back(std::move(charsetLine));
  page.emplace_back("<SCRIPT LANGUAGE=\"Javascript\">");
  page.emplace_back("<!--");
  page.push_back(std::move(payloadLine));
  for (const char* line : kTail) page.emplace_back(line);
}

// True for the payload line: var Words=", escaped text made of ASCII letters, digits and "%"
// only, and the closing quote at the line's end.
bool IsPayloadLine(std::string_view line) {
  if (!line.starts_with(kPayloadStart) || !line.ends_with('"') ||
      line.size() < kPayloadStart.size() + 1)
    return false;
  const std::string_view payload =
      line.substr(kPayloadStart.size(), line.size() - kPayloadStart.size() - 1);
  // Vector loads where the processor has them: the payload line is most of the page.
  if (!IsLettersDigitsPercent(payload)) return false;
  return IsEscapedText(payload);
}

// The protected page's skeleton in a list of lines: the first payload line, then the line
// that unescapes the words, then the line that writes them. The payload line's index, or
// nothing. nextLine(view&) hands over the lines one by one and returns false at the end.
// This is the one test of a protected page: IsProtectedPage, the folder jobs' skipping and
// listing, and the decoder all take the page it takes, and the same payload line.
template <typename NextLine>
std::optional<std::size_t> FindSkeleton(NextLine&& nextLine) {
  std::optional<std::size_t> payloadIndex;
  bool unescaped = false;
  std::string_view line;
  for (std::size_t i = 0; nextLine(line); ++i) {
    if (!payloadIndex) {
      if (IsPayloadLine(line)) payloadIndex = i;
    } else if (!unescaped) {
      unescaped = line == kUnescapeLine;
    } else if (line == kWriteLine) {
      return payloadIndex;
    }
  }
  return std::nullopt;
}

// The one test of a protected page, over loaded lines (IsProtectedPage runs it over bytes):
// the escapes are checked here too, so that a decoy payload line before the real one is
// passed over by every user of the test alike.
std::optional<std::size_t> SkeletonOf(const LineList& page) {
  std::size_t next = 0;
  return FindSkeleton([&](std::string_view& line) {
    if (next >= page.size()) return false;
    line = page[next++];
    return true;
  });
}

// The payload line of a protected page. Throws NotProtectedPage for any other page.
std::size_t PayloadLineIndex(const LineList& page) {
  const std::optional<std::size_t> index = SkeletonOf(page);
  if (!index) throw NotProtectedPage("the page does not hold the protected page's script");
  return *index;
}

// The charset that line 8 declares in the pages that carry it, read from the lines before the
// payload line as a browser reads a <meta>; nothing for a page of the earlier wrapper, which
// holds no <meta> there. Throws UnservedCharset for a declaration that we cannot write the
// text back in, and for a <meta> there that declares no charset: the page was edited, and
// the earlier rule would guess.
std::optional<Charset> WrapperCharset(const LineList& page, std::size_t payloadIndex) {
  Text head;
  for (std::size_t i = 0; i < payloadIndex; ++i) {
    head += page[i];
    head += "\r\n";
  }
  bool sawMeta = false;
  const std::optional<CharsetDeclaration> declared = FirstCharsetDeclaration(head, sawMeta);
  if (declared && declared->charset) return declared->charset;
  if (declared) {
    throw UnservedCharset(declared->label, "the page's head declares the charset \"" +
                                               declared->label +
                                               "\", in which the text cannot be written back");
  }
  if (sawMeta) {
    throw UnservedCharset("", "the page's head holds a <meta> that declares no charset");
  }
  return std::nullopt;
}

// The payload of a payload line: between var Words=" and the closing quote.
std::string_view PayloadOf(std::string_view line) {
  return line.substr(kPayloadStart.size(), line.size() - kPayloadStart.size() - 1);
}

// The charset the decoded text asks for, from the code units of the payload's head: each
// escape stands for one unit and takes at most six bytes.
Charset PayloadCharset(std::string_view payload) {
  constexpr std::size_t kHeadBytes = 6 * 1024;
  return TextCharset(UnescapeText(payload.substr(0, kHeadBytes)));
}

// The text up to its first NUL, as a loaded page ends there.
std::string_view UpToNul(std::string_view bytes) {
  const void* nul = std::memchr(bytes.data(), '\0', bytes.size());
  return nul == nullptr ? bytes : bytes.substr(0, static_cast<const char*>(nul) - bytes.data());
}

}  // namespace

LineList ProtectedPageLines(std::string_view payload, Charset charset, std::string_view doctype,
                            std::string_view headWords) {
  Text payloadLine;
  payloadLine.reserve(kPayloadStart.size() + payload.size() + 1);
  payloadLine += kPayloadStart;
  payloadLine += payload;
  payloadLine += '"';
  LineList page;
  FillPage(page, std::move(payloadLine), charset, doctype, false, headWords);
  return page;
}

bool IsProtectedPage(std::string_view bytes) {
  bytes = UpToNul(bytes);
  // Most pages hold neither; the line by line test is for the few that hold both.
  if (bytes.find(kPayloadStart) == std::string_view::npos ||
      bytes.find(kWriteLine) == std::string_view::npos)
    return false;
  std::size_t at = 0;
  return FindSkeleton([&](std::string_view& line) {
           if (at > bytes.size()) return false;
           const std::string_view rest = bytes.substr(at);
           const void* cr = std::memchr(rest.data(), '\r', rest.size());
           const std::size_t crAt =
               cr == nullptr ? rest.size() : static_cast<const char*>(cr) - rest.data();
           const void* lf = std::memchr(rest.data(), '\n', crAt);
           const std::size_t end =
               lf == nullptr ? crAt : static_cast<const char*>(lf) - rest.data();
           line = rest.substr(0, end);
           if (end == rest.size()) {
             at = bytes.size() + 1;  // the last line
           } else {
             at += end +
                   (rest[end] == '\r' && end + 1 < rest.size() && rest[end + 1] == '\n' ? 2 : 1);
             if (at == bytes.size()) at = bytes.size() + 1;  // a final break starts no line
           }
           return true;
         })
      .has_value();
}

std::string_view ExtractPayloadView(const LineList& page) {
  return PayloadOf(page[PayloadLineIndex(page)]);
}

Text ExtractPayload(const LineList& page) { return Text(ExtractPayloadView(page)); }

Text DecodePayload(const LineList& page, Charset& charset) {
  const std::size_t index = PayloadLineIndex(page);
  const std::string_view payload = PayloadOf(page[index]);
  // Pages that declare their charset on line 8 are decoded in it, the mark before line 1
  // given back; earlier pages in the charset their text asks for.
  const std::optional<Charset> declared = WrapperCharset(page, index);
  charset = declared ? *declared : PayloadCharset(payload);
  const bool mark =
      declared && charset.kind() == Charset::Kind::kUtf8 && page.front().starts_with(kUtf8Mark);
  Text text;
  if (mark) text = kUtf8Mark;
  Text unescaped;
  switch (UnescapeExactly(payload, charset, mark ? unescaped : text)) {
    case UnescapeStatus::kDone:
      break;
    case UnescapeStatus::kNotEscapedText:
      throw NotProtectedPage("the payload is not escaped text");
    case UnescapeStatus::kUnrepresentable:
      throw UnrepresentableText(std::string("the text holds a character that ") + charset.name() +
                                " cannot write");
  }
  if (mark) text += unescaped;
  return text;
}

Text DecodePayload(const LineList& page) {
  Charset charset;
  return DecodePayload(page, charset);
}

PageOutcome OutcomeOfFailure(std::exception_ptr failure, PageFailure otherFailure) {
  PageOutcome outcome;
  try {
    std::rethrow_exception(failure);
  } catch (const NotProtectedPage& error) {
    outcome.failure = PageFailure::kNotProtectedPage;
    outcome.detail = error.what();
  } catch (const UnrepresentableText& error) {
    outcome.failure = PageFailure::kUnrepresentable;
    outcome.detail = error.what();
  } catch (const UnservedCharset& error) {
    outcome.failure = PageFailure::kUnservedCharset;
    outcome.detail = error.what();
  } catch (const std::bad_alloc&) {
    outcome.failure = PageFailure::kOutOfMemory;
    outcome.detail = "out of memory";
  } catch (const std::exception& error) {
    outcome.failure = otherFailure;
    outcome.detail = error.what();
  } catch (...) {
    outcome.failure = otherFailure;
    outcome.detail = "unknown error";
  }
  return outcome;
}

namespace {

// Empties both lists and makes the lines; an exception becomes the outcome, keeping the
// charset decided before it.
template <typename Make>
[[nodiscard]] PageOutcome MakeLines(LineList& source, LineList& result, Make&& make) {
  PageOutcome outcome;
  try {
    source.clear();
    result.clear();
    make(outcome);
  } catch (...) {
    Text charset = std::move(outcome.charset);
    outcome = OutcomeOfFailure(std::current_exception(), PageFailure::kReadFailed);
    outcome.charset = std::move(charset);
  }
  return outcome;
}

}  // namespace

PageOutcome EncodePageLines(Text sourceBytes, LineList& source, LineList& page) {
  return MakeLines(source, page, [&](PageOutcome& outcome) {
    // A page a browser reads in a charset we cannot serve would show differently.
    if (const char* unserved = UnservedPageEncoding(sourceBytes)) {
      if (std::memchr(sourceBytes.data(), '\0', sourceBytes.size()) == nullptr) {
        outcome.charset = unserved;
        throw UnservedCharset(unserved, std::string("the page is in ") + unserved +
                                            ", which a protected page cannot carry");
      }
    }
    const PageCharsetChoice choice = ChoosePageCharset(sourceBytes);
    const Charset charset = choice.charset;
    const PageHead head = ReadPageHead(sourceBytes);
    // The byte-order mark goes before the page, where the browser takes it, not into the text
    // that the script writes.
    const bool mark = std::string_view(sourceBytes).starts_with(kUtf8Mark);
    // Code page 936 and UTF-8 escape the bytes line by line as they stand, without a list of
    // their lines; other charsets convert line by line.
    // All-ASCII bytes escape alike in every charset, so an undeclared ASCII page, read as
    // windows-1252, takes the UTF-8 way.
    std::optional<CodePage> fast = charset.codePage();
    if (!fast && charset.windowsCodePage() == 1252 && IsAsciiOnly(sourceBytes))
      fast = CodePage::Utf8;
    bool holdsNul = false;
    if (fast) {
      holdsNul = std::memchr(sourceBytes.data(), '\0', sourceBytes.size()) != nullptr;
    } else {
      LoadLineListFromBytes(std::move(sourceBytes), source, holdsNul);
    }
    if (holdsNul) {
      source.clear();
      outcome.failure = PageFailure::kNulByte;
      outcome.detail = "the source holds a NUL byte, which a protected page cannot carry";
      return;
    }
    // The page declares the charset it was read in, and the decoder takes it from there, so
    // the text comes back as the same bytes.
    outcome.charset = charset.name();
    outcome.charsetSource = choice.source;
    Text payloadLine(kPayloadStart);  // the escaping leaves room for the closing quote
    if (fast) {
      EscapeTextLinesInto(std::string_view(sourceBytes).substr(mark ? kUtf8Mark.size() : 0),
                          payloadLine, *fast);
      sourceBytes = Text();  // gone before the page is saved
    } else {
      EscapeLinesInto(source, payloadLine, charset);
    }
    payloadLine += '"';
    FillPage(page, std::move(payloadLine), charset, head.doctype, mark, head.words);
  });
}

PageOutcome DecodePageLines(Text sourceBytes, LineList& source, LineList& output) {
  return MakeLines(source, output, [&](PageOutcome& outcome) {
    LoadLineListFromBytes(std::move(sourceBytes), source);
    Charset charset;
    Text text;
    try {
      text = DecodePayload(source, charset);
    } catch (const UnrepresentableText&) {
      outcome.charset = charset.name();  // the charset that cannot write the text
      throw;
    } catch (const UnservedCharset& error) {
      outcome.charset = error.label();  // the charset the head names
      throw;
    }
    outcome.charset = charset.name();
    output.push_back(std::move(text));
  });
}

}  // namespace mirvane
