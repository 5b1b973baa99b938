#include "codec/ProtectedPage.h"

#include <array>
#include <cstring>
#include <exception>
#include <new>

#include "codec/CodePage.h"
#include "codec/Escape.h"
#include "files/Files.h"
#include "codec/LineFile.h"
#include "codec/Values.h"

namespace mirvane {
namespace {

constexpr std::string_view kPayloadStart = "var Words=\"";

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
constexpr std::array<const char*, 13> kTail = {
    "function SetNewWords()", "{", "var NewWords;", "NewWords=unescape(Words);",
    "document.write(NewWords);", "}", "SetNewWords();", "// -->", "</SCRIPT>", "</HEAD>",
    "<BODY>", "</BODY>", "</HTML>"};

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

// The line that holds the payload: the encoder's own payload line if there is one, else the
// longest line (the first of equals). Throws for an empty list.
std::size_t PayloadLineIndex(const LineList& page) {
  if (page.empty()) throw std::runtime_error("the page has no lines");
  for (std::size_t i = 0; i < page.size(); ++i) {
    if (page[i].starts_with(kPayloadStart)) return i;
  }
  std::size_t longest = 0;
  for (std::size_t i = 1; i < page.size(); ++i) {
    if (page[i].size() > page[longest].size()) longest = i;
  }
  return longest;
}

bool HoldsUnescapeCall(const LineList& page, std::size_t payloadIndex) {
  constexpr std::string_view kCall = "unescape(";
  auto holds = [&](const Text& line) {
    return ::memmem(line.data(), line.size(), kCall.data(), kCall.size()) != nullptr;
  };
  // The payload line last: it is the long one, and a page names the call on another line.
  for (std::size_t i = 0; i < page.size(); ++i) {
    if (i != payloadIndex && holds(page[i])) return true;
  }
  return holds(page[payloadIndex]);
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

namespace {

// What stands between the first double quote of the line and the last one after it: all after
// a lone quote, the whole line without any.
std::string_view PayloadOf(std::string_view line) {
  const auto first = line.find('"');
  if (first == std::string_view::npos) return line;
  const auto last = line.rfind('"');
  return last == first ? line.substr(first + 1) : line.substr(first + 1, last - first - 1);
}

}  // namespace

std::string_view ExtractPayloadView(const LineList& page) {
  return PayloadOf(page[PayloadLineIndex(page)]);
}

Text ExtractPayload(const LineList& page) { return Text(ExtractPayloadView(page)); }

Text DecodePayload(const LineList& page) {
  const std::size_t index = PayloadLineIndex(page);
  if (!HoldsUnescapeCall(page, index)) throw NotProtectedPage("no line calls unescape(");
  std::optional<Text> text = UnescapeEscapedText(PayloadOf(page[index]));
  if (!text) throw NotProtectedPage("the payload is not escaped text");
  return std::move(*text);
}

namespace {

// Encodes the loaded source into page and saves it over the target.
void EncodeLoaded(const LineList& source, LineList& page, const Text& targetPath) {
  Text payloadLine(kPayloadStart);
  EscapeLinesInto(source, payloadLine);  // leaves room for the closing quote
  payloadLine += '"';
  FillPage(page, std::move(payloadLine));
  SaveLineList(targetPath, page);
}

// Decodes the loaded page into output and saves it over the target.
void DecodeLoaded(const LineList& source, LineList& output, const Text& targetPath) {
  output.push_back(DecodePayload(source));
  SaveLineList(targetPath, output);
}

// Empties both lists, loads the source, then finishes the job; every failure is false.
template <typename Load>
bool RunPageJob(LineList& source, LineList& result, const Text& targetPath, Load&& load,
                void (*finish)(const LineList&, LineList&, const Text&)) {
  try {
    source.clear();
    result.clear();
    load();
    finish(source, result, targetPath);
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

bool EncodeHtmlFile(LineList& source, LineList& page, const Text& sourcePath, const Text& targetPath) {
  return RunPageJob(source, page, targetPath, [&] { LoadLineList(sourcePath, source); }, EncodeLoaded);
}

bool EncodeHtmlBytes(Text sourceBytes, LineList& source, LineList& page, const Text& targetPath) {
  return RunPageJob(source, page, targetPath,
                    [&] { LoadLineListFromBytes(std::move(sourceBytes), source); }, EncodeLoaded);
}

bool DecodeHtmlFile(LineList& source, LineList& output, const Text& sourcePath, const Text& targetPath) {
  return RunPageJob(source, output, targetPath, [&] { LoadLineList(sourcePath, source); }, DecodeLoaded);
}

bool DecodeHtmlBytes(Text sourceBytes, LineList& source, LineList& output, const Text& targetPath) {
  return RunPageJob(source, output, targetPath,
                    [&] { LoadLineListFromBytes(std::move(sourceBytes), source); }, DecodeLoaded);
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
  } catch (const std::bad_alloc&) {
    outcome.failure = PageFailure::kOutOfMemory;
    outcome.detail = "out of memory";
  } catch (const FileError& error) {
    outcome.failure = fileFailure;
    outcome.detail = error.what();
  } catch (const std::exception& error) {
    outcome.failure = PageFailure::kNotProtectedPage;
    outcome.detail = error.what();
  } catch (...) {
    outcome.failure = fileFailure;
    outcome.detail = "unknown error";
  }
  return outcome;
}

template <typename Make>
PageOutcome MakeLines(LineList& source, LineList& result, Make&& make) {
  try {
    source.clear();
    result.clear();
    make();
    return {};
  } catch (...) {
    return OutcomeOf(std::current_exception(), PageFailure::kReadFailed);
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
  if (!outcome.ok()) return false;
  try {
    SaveLineList(targetPath, result);
  } catch (...) {
    const Text charset = outcome.charset;
    outcome = OutcomeOf(std::current_exception(), PageFailure::kWriteFailed);
    outcome.charset = charset;
    return false;
  }
  return true;
}

}  // namespace

PageOutcome EncodePageLines(Text sourceBytes, LineList& source, LineList& page) {
  return MakeLines(source, page, [&] {
    LoadLineListFromBytes(std::move(sourceBytes), source);
    Text payloadLine(kPayloadStart);
    EscapeLinesInto(source, payloadLine);
    payloadLine += '"';
    FillPage(page, std::move(payloadLine));
  });
}

PageOutcome DecodePageLines(Text sourceBytes, LineList& source, LineList& output) {
  return MakeLines(source, output, [&] {
    LoadLineListFromBytes(std::move(sourceBytes), source);
    output.push_back(DecodePayload(source));
  });
}

bool EncodeHtmlFile(LineList& source, LineList& page, const Text& sourcePath, const Text& targetPath,
                    PageOutcome& outcome) {
  return RunReportedJob(source, page, sourcePath, targetPath, outcome, EncodePageLines);
}

bool DecodeHtmlFile(LineList& source, LineList& output, const Text& sourcePath, const Text& targetPath,
                    PageOutcome& outcome) {
  return RunReportedJob(source, output, sourcePath, targetPath, outcome, DecodePageLines);
}

}  // namespace mirvane
