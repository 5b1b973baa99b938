// Finding the doctype: what the reader finds is what a plain reading by the tokenizer's rules
// finds (comments ended by the first "-->" or "--!>", searched for afresh each time), and the
// head words for crawlers stay on one line.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "codec/Doctype.h"

using namespace mirvane;

namespace {

bool IsSpace(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The prefix must be given in lower case, since only the text is folded. `at` must not exceed the
// text's size, or the subtraction would wrap.
bool StartsNoCase(std::string_view text, std::size_t at, std::string_view prefix) {
  if (text.size() - at < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[at + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// Gives npos when no ">" follows, which also ends the loop in PlainFindDoctype, as npos is never
// below the size.
std::size_t AfterClose(std::string_view text, std::size_t from) {
  const std::size_t close = text.find('>', from);
  return close == std::string_view::npos ? close : close + 1;
}

std::size_t AfterComment(std::string_view text, std::size_t p) {
  // The search starts after the four characters of "<!--", so the opening dashes cannot serve as
  // the closing ones. The two short forms are therefore tested apart: "<!-->" ends at 5 and
  // "<!--->" at 6.
  const std::size_t q = p + 4;
  if (q < text.size() && text[q] == '>') return q + 1;
  if (text.substr(q).starts_with("->")) return q + 2;
  const std::size_t dashes = text.find("-->", q);
  const std::size_t bang = text.find("--!>", q);
  if (dashes == std::string_view::npos && bang == std::string_view::npos) return bang;
  // npos is the largest value, so an ending that is missing loses the comparison to the one found.
  return dashes <= bang ? dashes + 3 : bang + 4;
}

std::string_view PlainFindDoctype(std::string_view bytes) {
  std::size_t p = bytes.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  while (p < bytes.size()) {
    if (IsSpace(bytes[p])) {
      ++p;
    } else if (bytes.substr(p).starts_with("<!--")) {
      p = AfterComment(bytes, p);
    } else if (StartsNoCase(bytes, p, "<!doctype")) {
      const std::size_t end = AfterClose(bytes, p);
      // An unclosed doctype runs to the end of the bytes.
      return bytes.substr(p, end == std::string_view::npos ? end : end - p);
    } else if (bytes.substr(p).starts_with("<!") || bytes.substr(p).starts_with("<?")) {
      p = AfterClose(bytes, p + 2);
    } else if (bytes.substr(p).starts_with("</>")) {
      p += 3;
    } else if (bytes.substr(p).starts_with("</") && p + 2 < bytes.size() &&
               !IsLetter(bytes[p + 2])) {
      p = AfterClose(bytes, p + 2);
    } else {
      // Other text or a tag comes first, so a later doctype does not count.
      return {};
    }
  }
  return {};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string_view found = FindDoctype(bytes);
  const std::string_view plain = PlainFindDoctype(bytes);
  // Comparing the pointers too catches equal bytes found at another place. Empty results are
  // exempt, as they need not point anywhere in particular.
  if (found != plain || (!found.empty() && found.data() != plain.data())) std::abort();
  const PageHead head = ReadPageHead(bytes);
  if (head.doctype != CarriedDoctype(bytes) || head.words != CrawlerHead(bytes)) std::abort();
  if (head.doctype.find_first_of("\r\n") != Text::npos) std::abort();
  if (head.words.find_first_of("\r\n") != Text::npos) std::abort();
  return 0;
}
