// Decoding a loaded page: any lines give a text or one of the documented exceptions, and
// exactly the protected pages give a text or a refusal of their charset or characters.
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include "codec/CodePage.h"
#include "codec/Escape.h"
#include "codec/LineFile.h"
#include "codec/ProtectedPage.h"

using namespace mirvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const LineList page = SplitLines(bytes);
  try {
    Charset charset;
    const Text decoded = DecodePayload(page, charset);
    if (!IsProtectedPage(bytes)) std::abort();
    if (!IsEscapedText(ExtractPayloadView(page))) std::abort();
    if (decoded != ToText(UnescapeText(ExtractPayload(page)), charset)) std::abort();
  } catch (const NotProtectedPage&) {
    // One test for both: what the decoder refuses as no protected page is none.
    if (IsProtectedPage(bytes)) std::abort();
  } catch (const UnrepresentableText&) {
    if (!IsProtectedPage(bytes)) std::abort();
  } catch (const UnservedCharset&) {
    if (!IsProtectedPage(bytes)) std::abort();
  }
  return 0;
}
