#include "codec/CodePage.h"

#include <atomic>

#include "codec/CodePageCore.h"
#include "files/Memory.h"

namespace mirvane {
namespace {

std::atomic<CodePage> activePage{CodePage::Cp936};

// The two code pages of our own tables; every other number goes through its charset.
bool HasOwnTables(CodePage page) { return page == CodePage::Cp936 || page == CodePage::Utf8; }

}  // namespace

void SetActiveCodePage(CodePage page) { activePage.store(page, std::memory_order_relaxed); }

CodePage ActiveCodePage() { return activePage.load(std::memory_order_relaxed); }

WideText ToWide(std::string_view text, CodePage page) {
  if (!HasOwnTables(page)) return ToWide(text, Charset::Of(page));
  WideText wide;
  detail::ReserveLarge(wide, text.size());  // never more code units than bytes
  detail::ChunkedAppender<WideText> out(wide);
  auto emit = [&](char16_t u) { out.Put(u); };
  if (page == CodePage::Utf8) {
    detail::DecodeUtf8(text, emit);
  } else {
    detail::DecodeCp936(text, emit);
  }
  out.Flush();
  return wide;
}

Text ToText(std::u16string_view wide, CodePage page) {
  if (!HasOwnTables(page)) return ToText(wide, Charset::Of(page));
  Text text;
  detail::ReserveLarge(text, wide.size() * (page == CodePage::Utf8 ? 3 : 2));
  detail::ChunkedAppender<Text> out(text);
  auto put = [&](char c) { out.Put(c); };
  if (page == CodePage::Utf8) {
    detail::EncodeUtf8(wide, put);
  } else {
    detail::EncodeCp936(wide, put);
  }
  out.Flush();
  return text;
}

bool IsLeadByte(unsigned char byte, CodePage page) {
  switch (static_cast<unsigned>(page)) {
    case 932:  // Shift_JIS
      return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
    case 936:
    case 949:  // EUC-KR
    case 950:  // Big5
    case 54936:  // gb18030: the lead byte of its pairs and of its four-byte sequences
      return byte >= 0x81 && byte <= 0xFE;
    default:
      return false;
  }
}

}  // namespace mirvane
