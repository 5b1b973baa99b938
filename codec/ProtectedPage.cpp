#include "codec/ProtectedPage.h"

#include <array>
#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "codec/CodePage.h"
#include "codec/Escape.h"
#include "codec/LineFile.h"
#include "codec/Values.h"
#include "files/Files.h"

namespace mirvane {
namespace {

constexpr std::string_view kPayloadStart = "var Words=\"";
constexpr std::string_view kUnescapeCall = "unescape(Words)";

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

constexpr std::array<const char*, 4> kHeadAfterBanner = {
    "<HTML>", "<HEAD>", "<SCRIPT LANGUAGE=\"Javascript\">", "<!--"};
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

// The page around a ready payload line, which is moved in, not copied.
void FillPage(LineList& page, Text&& payloadLine) {
  page.clear();
  page.reserve(24);
  page.emplace_back(kBannerLine1);
  page.push_back(BannerLine(Text(kMakerName) + " " + kWebAddress, 9));
  page.push_back(BannerLine(Text(kAuthorName) + " " + kEmailAddress, 8));
  page.emplace_back(kBannerLine4);
  page.emplace_back(kBannerLine5);
  page.emplace_back(kBannerLine6);
  for (const char* line : kHeadAfterBanner) page.emplace_back(line);
  page.push_back(std::move(payloadLine));
  for (const char* line : kTail) page.emplace_back(line);
}

// The payload line: the first line that begins with var Words=". Throws NotProtectedPage
// when there is none.
std::size_t PayloadLineIndex(const LineList& page) {
  for (std::size_t i = 0; i < page.size(); ++i) {
    if (page[i].starts_with(kPayloadStart)) return i;
  }
  throw NotProtectedPage("no line begins with var Words=\"");
}

bool Holds(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

bool CallsUnescape(const LineList& page, std::size_t payloadIndex) {
  // The payload line last: it is the long one, and a page calls unescape on another line.
  for (std::size_t i = 0; i < page.size(); ++i) {
    if (i != payloadIndex && Holds(page[i], kUnescapeCall)) return true;
  }
  return Holds(page[payloadIndex], kUnescapeCall);
}

// What stands between the first double quote of the line and the last one after it: all after
// a lone quote, the whole line without any.
std::string_view PayloadOf(std::string_view line) {
  const auto first = line.find('"');
  if (first == std::string_view::npos) return line;
  const auto last = line.rfind('"');
  return last == first ? line.substr(first + 1) : line.substr(first + 1, last - first - 1);
}

// The charset the decoded text asks for, from the code units of the payload's head: each
// escape stands for one unit and takes at most six bytes.
Charset PayloadCharset(std::string_view payload) {
  constexpr std::size_t kHeadBytes = 6 * 1024;
  return TextCharset(UnescapeText(payload.substr(0, kHeadBytes)));
}

// The lines joined by CR LF, as the decoder gives them back, cut after limit bytes.
Text JoinedLines(const LineList& lines, std::size_t limit) {
  Text text;
  for (std::size_t i = 0; i < lines.size() && text.size() < limit; ++i) {
    if (i > 0) text += "\r\n";
    text.append(lines[i], 0, std::min(lines[i].size(), limit - std::min(limit, text.size())));
  }
  if (text.size() > limit) text.resize(limit);
  return text;
}

// True when decoding the page that encoding the lines in the charset makes gives back the
// lines. The decoder reads the charset from the decoded text, by code units, where the
// encoder read it from the page's bytes; the two differ only for a declaration that the first
// 1,024 bytes miss and the first 1,024 code units hold, or a page in another charset that
// starts with U+FEFF. Then the page must still come back byte for byte in the charset that
// the decoder will take.
bool ComesBack(const LineList& lines, Charset charset) {
  // The first 1,024 code units come from at most four bytes each.
  constexpr std::size_t kHeadBytes = 4 * 1024 + 8;
  const Charset decoderCharset = TextCharset(ToWide(JoinedLines(lines, kHeadBytes), charset));
  if (decoderCharset == charset) return true;
  const Text whole = JoinedLines(lines, Text::npos);
  const std::optional<Text> back = ToTextExactly(ToWide(whole, charset), decoderCharset);
  return back && *back == whole;
}

// JoinedLines of the lines of a text that holds no NUL, straight from its bytes: every break
// made CR LF, none after the last line.
Text JoinedText(std::string_view bytes, std::size_t limit) {
  Text text;
  for (std::size_t i = 0; i < bytes.size() && text.size() < limit; ++i) {
    const char c = bytes[i];
    if (c != '\r' && c != '\n') {
      text += c;
      continue;
    }
    if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    if (i + 1 < bytes.size()) text += "\r\n";  // a break at the very end starts no line
  }
  if (text.size() > limit) text.resize(limit);
  return text;
}

// ComesBack for the lines of a text that holds no NUL, without its list of lines.
bool TextComesBack(std::string_view bytes, Charset charset) {
  constexpr std::size_t kHeadBytes = 4 * 1024 + 8;
  const Charset decoderCharset = TextCharset(ToWide(JoinedText(bytes, kHeadBytes), charset));
  if (decoderCharset == charset) return true;
  return ComesBack(SplitLines(bytes), charset);
}

// The text up to its first NUL, as a loaded page ends there.
std::string_view UpToNul(std::string_view bytes) {
  const void* nul = std::memchr(bytes.data(), '\0', bytes.size());
  return nul == nullptr ? bytes : bytes.substr(0, static_cast<const char*>(nul) - bytes.data());
}

}  // namespace

LineList ProtectedPageLines(std::string_view payload) {
  Text payloadLine;
  payloadLine.reserve(kPayloadStart.size() + payload.size() + 1);
  payloadLine += kPayloadStart;
  payloadLine += payload;
  payloadLine += '"';
  LineList page;
  FillPage(page, std::move(payloadLine));
  return page;
}

bool IsProtectedPage(std::string_view bytes) {
  bytes = UpToNul(bytes);
  // The payload line: var Words=" at the start of the text or of a line.
  std::size_t at = 0;
  for (;; ++at) {
    at = bytes.find(kPayloadStart, at);
    if (at == std::string_view::npos) return false;
    if (at == 0 || bytes[at - 1] == '\r' || bytes[at - 1] == '\n') break;
  }
  // The call: where the encoder puts it, after the payload line, then anywhere before.
  const std::string_view rest = bytes.substr(at);
  const void* cr = std::memchr(rest.data(), '\r', rest.size());
  const void* lf = std::memchr(
      rest.data(), '\n', cr == nullptr ? rest.size() : static_cast<const char*>(cr) - rest.data());
  const void* breakAt = lf != nullptr ? lf : cr;
  const std::size_t lineEnd =
      breakAt == nullptr ? rest.size() : static_cast<const char*>(breakAt) - rest.data();
  if (Holds(rest.substr(lineEnd), kUnescapeCall)) return true;
  return Holds(bytes.substr(0, at + lineEnd), kUnescapeCall);
}

std::string_view ExtractPayloadView(const LineList& page) {
  return PayloadOf(page[PayloadLineIndex(page)]);
}

Text ExtractPayload(const LineList& page) { return Text(ExtractPayloadView(page)); }

Text DecodePayload(const LineList& page, Charset& charset) {
  const std::size_t index = PayloadLineIndex(page);
  if (!CallsUnescape(page, index)) throw NotProtectedPage("no line calls unescape(Words)");
  const std::string_view payload = PayloadOf(page[index]);
  charset = PayloadCharset(payload);
  Text text;
  switch (UnescapeExactly(payload, charset, text)) {
    case UnescapeStatus::kDone:
      break;
    case UnescapeStatus::kNotEscapedText:
      throw NotProtectedPage("the payload is not escaped text");
    case UnescapeStatus::kUnrepresentable:
      throw UnrepresentableText(std::string("the text holds a character that ") + charset.name() +
                                " cannot write");
  }
  return text;
}

Text DecodePayload(const LineList& page) {
  Charset charset;
  return DecodePayload(page, charset);
}

namespace {

// The outcome of an exception that left a transform's work.
PageOutcome OutcomeOf(std::exception_ptr failure, PageFailure fileFailure) {
  PageOutcome outcome;
  try {
    std::rethrow_exception(failure);
  } catch (const NotProtectedPage& error) {
    outcome.failure = PageFailure::kNotProtectedPage;
    outcome.detail = error.what();
  } catch (const UnrepresentableText& error) {
    outcome.failure = PageFailure::kUnrepresentable;
    outcome.detail = error.what();
  } catch (const std::bad_alloc&) {
    outcome.failure = PageFailure::kOutOfMemory;
    outcome.detail = "out of memory";
  } catch (const FileError& error) {
    outcome.failure = fileFailure;
    outcome.error = error.error();
    outcome.detail = error.what();
  } catch (const std::exception& error) {
    outcome.failure = fileFailure;
    outcome.detail = error.what();
  } catch (...) {
    outcome.failure = fileFailure;
    outcome.detail = "unknown error";
  }
  return outcome;
}

// Empties both lists and makes the lines; an exception becomes the outcome, keeping the
// charset decided before it.
template <typename Make>
PageOutcome MakeLines(LineList& source, LineList& result, Make&& make) {
  PageOutcome outcome;
  try {
    source.clear();
    result.clear();
    make(outcome);
  } catch (...) {
    Text charset = std::move(outcome.charset);
    outcome = OutcomeOf(std::current_exception(), PageFailure::kReadFailed);
    outcome.charset = std::move(charset);
  }
  return outcome;
}

// Saves the lines; a failure becomes the outcome, keeping its charset.
bool Save(const Text& targetPath, const LineList& lines, PageOutcome& outcome) {
  try {
    SaveLineList(targetPath, lines);
    return true;
  } catch (...) {
    Text charset = std::move(outcome.charset);
    outcome = OutcomeOf(std::current_exception(), PageFailure::kWriteFailed);
    outcome.charset = std::move(charset);
    return false;
  }
}

// Loads, makes the lines, saves; each step's failure becomes the outcome.
bool RunReportedJob(LineList& source, LineList& result, const Text& sourcePath,
                    const Text& targetPath, PageOutcome& outcome,
                    PageOutcome (*make)(Text, LineList&, LineList&)) {
  Text bytes;
  try {
    bytes = ReadWholeFile(sourcePath);
  } catch (...) {
    outcome = OutcomeOf(std::current_exception(), PageFailure::kReadFailed);
    return false;
  }
  outcome = make(std::move(bytes), source, result);
  return outcome.ok() && Save(targetPath, result, outcome);
}

bool RunBytesJob(Text sourceBytes, LineList& source, LineList& result, const Text& targetPath,
                 PageOutcome (*make)(Text, LineList&, LineList&)) {
  PageOutcome outcome = make(std::move(sourceBytes), source, result);
  return outcome.ok() && Save(targetPath, result, outcome);
}

}  // namespace

PageOutcome EncodePageLines(Text sourceBytes, LineList& source, LineList& page) {
  return MakeLines(source, page, [&](PageOutcome& outcome) {
    const Charset charset = PageCharset(sourceBytes);
    // Code page 936 and UTF-8 escape the bytes line by line as they stand, without a list of
    // their lines; other charsets convert line by line.
    const std::optional<CodePage> fast = charset.codePage();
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
    outcome.charset = charset.name();
    if (fast ? !TextComesBack(sourceBytes, charset) : !ComesBack(source, charset)) {
      outcome.failure = PageFailure::kUnrepresentable;
      outcome.detail = std::string("the page's text asks for another charset than ") +
                       charset.name() + ", which would not give its bytes back";
      return;
    }
    Text payloadLine(kPayloadStart);  // the escaping leaves room for the closing quote
    if (fast) {
      EscapeTextLinesInto(sourceBytes, payloadLine, *fast);
      sourceBytes = Text();  // gone before the page is saved
    } else {
      EscapeLinesInto(source, payloadLine, charset);
    }
    payloadLine += '"';
    FillPage(page, std::move(payloadLine));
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
    }
    outcome.charset = charset.name();
    output.push_back(std::move(text));
  });
}

bool EncodeHtmlFile(LineList& source, LineList& page, const Text& sourcePath,
                    const Text& targetPath, PageOutcome& outcome) {
  return RunReportedJob(source, page, sourcePath, targetPath, outcome, EncodePageLines);
}

bool DecodeHtmlFile(LineList& source, LineList& output, const Text& sourcePath,
                    const Text& targetPath, PageOutcome& outcome) {
  return RunReportedJob(source, output, sourcePath, targetPath, outcome, DecodePageLines);
}

bool EncodeHtmlFile(LineList& source, LineList& page, const Text& sourcePath,
                    const Text& targetPath) {
  PageOutcome outcome;
  return EncodeHtmlFile(source, page, sourcePath, targetPath, outcome);
}

bool DecodeHtmlFile(LineList& source, LineList& output, const Text& sourcePath,
                    const Text& targetPath) {
  PageOutcome outcome;
  return DecodeHtmlFile(source, output, sourcePath, targetPath, outcome);
}

bool EncodeHtmlBytes(Text sourceBytes, LineList& source, LineList& page, const Text& targetPath) {
  return RunBytesJob(std::move(sourceBytes), source, page, targetPath, EncodePageLines);
}

bool DecodeHtmlBytes(Text sourceBytes, LineList& source, LineList& output, const Text& targetPath) {
  return RunBytesJob(std::move(sourceBytes), source, output, targetPath, DecodePageLines);
}

}  // namespace mirvane
