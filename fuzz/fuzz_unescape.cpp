// UnescapeText accepts any text; what it gives escapes and unescapes back to itself, every
// vector path gives what the scalar loop gives, and the one-pass conversion agrees with
// unescaping and converting.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "codec/CodePage.h"
#include "codec/Escape.h"

using namespace mirvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const WideText wide = UnescapeText(text);
  if (wide.size() > size) std::abort();
  if (UnescapeText(EscapeText(wide)) != wide) std::abort();
  using detail::CodecSimd;
  const CodecSimd widest = detail::LimitCodecSimd(CodecSimd::kScalar);
  const WideText scalar = UnescapeText(text);
  for (CodecSimd level : {CodecSimd::kSsse3, CodecSimd::kAvx2, CodecSimd::kAvx512}) {
    detail::LimitCodecSimd(level);
    if (UnescapeText(text) != scalar) std::abort();
  }
  detail::LimitCodecSimd(widest);
  for (CodePage page : {CodePage::Cp936, CodePage::Utf8}) {
    if (UnescapeToText(text, page) != ToText(wide, page)) std::abort();
  }
  HexToWord(text.substr(0, 4));
  HexToByte(text.substr(0, 2));
  return 0;
}
