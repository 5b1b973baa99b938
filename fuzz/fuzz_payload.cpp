// Decoding a loaded page: any lines give a text or one of the documented exceptions.
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include "codec/Escape.h"
#include "codec/LineFile.h"
#include "codec/ProtectedPage.h"

using namespace mirvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const LineList page = SplitLines(std::string_view(reinterpret_cast<const char*>(data), size));
  try {
    const Text decoded = DecodePayload(page);
    if (!IsEscapedText(ExtractPayloadView(page))) std::abort();
    if (decoded != UnescapeToText(ExtractPayload(page))) std::abort();
  } catch (const NotProtectedPage&) {
  } catch (const std::runtime_error&) {
    if (!page.empty()) std::abort();
  }
  return 0;
}
