// Loading a line list: lines hold no break and nothing after the first NUL, and joining them
// again gives the text with its breaks made CR LF. Every line converts to wide text and back
// unchanged, and escapes to a payload that unescapes to the same code units. Escaping the
// bytes straight gives what escaping their lines gives, on every vector path as in the scalar
// loop.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "codec/CodePage.h"
#include "codec/Escape.h"
#include "codec/LineFile.h"

using namespace mirvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  const LineList lines = SplitLines(text);
  text = text.substr(0, text.find('\0'));
  Text joined;
  Text normalized;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    normalized += (text[i] == '\r' || text[i] == '\n') ? '\n' : text[i];
  }
  for (const Text& line : lines) {
    if (line.find_first_of(std::string_view("\r\n\0", 3)) != Text::npos) std::abort();
    joined += line;
    joined += '\n';
  }
  if (!normalized.empty() && normalized.back() != '\n') normalized += '\n';
  if (joined != normalized) std::abort();

  for (CodePage page : {CodePage::Cp936, CodePage::Utf8}) {
    for (const Text& line : lines) {
      const WideText wide = ToWide(line, page);
      if (ToText(wide, page) != line) std::abort();
      if (UnescapeText(EscapeText(wide)) != wide) std::abort();
    }
  }
  using detail::CodecSimd;
  const CodecSimd widest = detail::LimitCodecSimd(CodecSimd::kScalar);
  for (CodePage page : {CodePage::Cp936, CodePage::Utf8}) {
    Text scalar;
    EscapeLinesInto(lines, scalar, page);
    for (CodecSimd level : {CodecSimd::kSsse3, CodecSimd::kAvx2, CodecSimd::kAvx512}) {
      detail::LimitCodecSimd(level);
      Text fromLines;
      EscapeLinesInto(lines, fromLines, page);
      Text fromBytes;
      EscapeTextLinesInto(std::string_view(reinterpret_cast<const char*>(data), size), fromBytes,
                          page);
      if (fromLines != scalar || fromBytes != scalar) std::abort();
    }
    detail::LimitCodecSimd(CodecSimd::kScalar);
  }
  detail::LimitCodecSimd(widest);
  SetActiveCodePage(CodePage::Cp936);
  const Text payload = EscapeLines(lines);
  if (payload.find_first_not_of(
          "%0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") != Text::npos) {
    std::abort();
  }
  return 0;
}
