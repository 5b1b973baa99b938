// The charset detector: Debian's uchardet (the universal detector that browsers grew from),
// its names read through the Encoding Standard's label table.
#include "codec/CharsetDetect.h"

#include <uchardet.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>

#include "codec/CodePageCore.h"

namespace mirvane {
namespace {

// The detector reads no more than this many bytes of a page, from a little before its first
// byte beyond ASCII: enough for any charset's statistics, and a huge page costs no more.
constexpr std::size_t kDetectLength = 64 << 10;
constexpr std::size_t kBeforeFirstNonAscii = 1024;

std::atomic<std::uint8_t> legacyCharset{CharsetFromLabel("windows-1252")->id()};

struct DetectorDeleter {
  void operator()(uchardet* detector) const { uchardet_delete(detector); }
};

// The detector's answer, lower case; empty when it is not confident or fails.
std::string DetectorAnswer(std::string_view bytes) {
  const std::unique_ptr<uchardet, DetectorDeleter> detector(uchardet_new());
  if (!detector) return {};
  const auto nonAscii = std::find_if(bytes.begin(), bytes.end(),
                                     [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
  if (nonAscii == bytes.end()) return {};
  const std::size_t first = static_cast<std::size_t>(nonAscii - bytes.begin());
  bytes.remove_prefix(first > kBeforeFirstNonAscii ? first - kBeforeFirstNonAscii : 0);
  const std::size_t length = std::min(bytes.size(), kDetectLength);
  if (uchardet_handle_data(detector.get(), bytes.data(), length) != 0) return {};
  uchardet_data_end(detector.get());
  const char* name = uchardet_get_charset(detector.get());
  std::string answer = name != nullptr ? name : "";
  for (char& c : answer) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return answer;
}

// True when the bytes hold a gb18030 four-byte sequence, which GBK does not read.
bool HoldsFourByteSequence(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (p[i] < 0x81 || p[i] == 0xFF) continue;
    if (i + 1 >= n) break;
    const unsigned second = p[i + 1];
    if (second >= 0x30 && second <= 0x39) {
      if (i + 3 < n && p[i + 2] >= 0x81 && p[i + 2] <= 0xFE && p[i + 3] >= 0x30 &&
          p[i + 3] <= 0x39)
        return true;
      continue;
    }
    ++i;  // a pair, or a lead byte and a stray byte
  }
  return false;
}

}  // namespace

std::optional<Charset> DetectedCharset(std::string_view bytes) {
  std::string answer = DetectorAnswer(bytes);
  // The detector's names that the label table does not hold.
  if (answer == "uhc") answer = "euc-kr";  // code page 949, what browsers read as EUC-KR
  if (answer == "mac-cyrillic") answer = "x-mac-cyrillic";
  if (answer.empty() || answer == "ascii") return std::nullopt;
  const std::optional<Charset> charset = CharsetFromLabel(answer);
  if (!charset || charset->kind() == Charset::Kind::kUtf8) return std::nullopt;
  if (charset == CharsetFromLabel("gb18030") && !HoldsFourByteSequence(bytes))
    return Charset::Of(CodePage::Cp936);
  return charset;
}

Charset LegacyCharsetOfLocaleName(std::string_view name) {
  const std::size_t end = name.find_first_of("_-.@");
  const std::string_view language = name.substr(0, end);
  if (language.size() == 2 && (language[0] == 'z' || language[0] == 'Z') &&
      (language[1] == 'h' || language[1] == 'H'))
    return Charset::Of(CodePage::Cp936);
  return *CharsetFromLabel("windows-1252");
}

void SetLocaleLegacyCharset(Charset charset) {
  legacyCharset.store(charset.id(), std::memory_order_relaxed);
}

Charset LocaleLegacyCharset() {
  return Charset::FromId(legacyCharset.load(std::memory_order_relaxed)).value_or(Charset());
}

Charset FallbackCharset() {
  const CodePage page = ActiveCodePage();
  if (page != CodePage::Utf8) return Charset::Of(page);
  return LocaleLegacyCharset();
}

}  // namespace mirvane
