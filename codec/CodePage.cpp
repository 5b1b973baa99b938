/*
 * Keeps the process-wide code page and converts text to and from wide text. Code page 936 and
 * UTF-8 are decoded and encoded here, while a page with any other number is handed to the overload
 * that takes its Charset. The table builders ask a converter about bytes, pairs or code units and
 * store the answers as lookup tables. Those of single-byte charsets are made on first use and kept
 * by charset id.
 */
#include "codec/CodePage.h"

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>

#include "codec/CodePageCore.h"
#include "base/Memory.h"

namespace mirvane {
namespace {

std::atomic<CodePage> activePage{CodePage::Cp936};

// The two code pages of our own tables; every other number goes through its charset.
bool HasOwnTables(CodePage page) { return page == CodePage::Cp936 || page == CodePage::Utf8; }

}  // namespace

namespace detail {

std::unique_ptr<Cp936Tables> BuildCp936Tables(
    const std::function<char16_t(const char*, std::size_t)>& decode,
    const std::function<std::size_t(char16_t, char*)>& encode) {
  auto t = std::make_unique<Cp936Tables>();
  // Whatever the steps below do not fill stays kNoBytes, the surrogates among them.
  t->encode.fill(kNoBytes);
  for (unsigned b = 0; b < 0x80; ++b) t->encode[b] = static_cast<std::uint16_t>(b);
  const char single80 = static_cast<char>(0x80);
  t->byte80 = decode(&single80, 1);
  for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
    for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
      const char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
      // One row per lead byte: 0x82 0x41 lands in cell kTrailCount + 1.
      t->pair[(lead - 0x81) * Cp936Tables::kTrailCount + (trail - 0x40)] = decode(in, 2);
    }
  }
  for (unsigned u = 0x80; u < 0x10000; ++u) {
    if (u >= 0xD800 && u <= 0xDFFF) continue;
    char out[8] = {};
    const std::size_t length = encode(static_cast<char16_t>(u), out);
    const auto b0 = static_cast<unsigned char>(out[0]);
    const auto b1 = static_cast<unsigned char>(out[1]);
    // An ASCII answer to a unit beyond ASCII, such as a substituted "?", is passed over, so the
    // unit stays kNoBytes. A pair is packed lead byte first: 0xB0 0xA1 becomes 0xB0A1.
    if (length == 1 && b0 >= 0x80) {
      t->encode[u] = b0;
    } else if (length == 2 && b0 >= 0x81) {
      t->encode[u] = static_cast<std::uint16_t>((b0 << 8) | b1);
    }
  }
  return t;
}

namespace {

std::unique_ptr<SingleByteTables> BuildSingleByteTables(std::uint8_t charsetId) {
  auto t = std::make_unique<SingleByteTables>();
  t->encode.fill(kNoBytes);
  for (unsigned b = 0; b < 0x100; ++b)
    t->decode[b] = static_cast<char16_t>(b < 0x80 ? b : kByteUnitBase + b);
  const std::function<char16_t(unsigned char)> unitOf = SystemByteReader(charsetId);
  const bool windows1252 = std::string_view(IconvNameOf(charsetId)) == "CP1252";
  for (unsigned b = 0x80; b < 0x100; ++b) {
    char16_t unit = unitOf(static_cast<unsigned char>(b));
    // Browsers read the five bytes that windows-1252 leaves undefined as the C1 controls.
    if (unit == 0 && windows1252 && b < 0xA0) unit = static_cast<char16_t>(b);
    // The first byte that decodes to a unit keeps it. A later byte with the same unit, or one with
    // none, keeps kByteUnitBase + b, so no two high bytes share a unit taken from the reader.
    if (unit != 0 && t->encode[unit] == kNoBytes) {
      t->decode[b] = unit;
      t->encode[unit] = static_cast<std::uint16_t>(b);
    }
  }
  return t;
}

}  // namespace

// Null for an id out of range or a charset that is not single-byte, checked before the id indexes
// the arrays. call_once lets threads ask at the same time; the tables stay owned here until the
// program ends.
const SingleByteTables* SingleByteTablesOf(std::uint8_t charsetId) {
  if (charsetId >= kMostCharsets || !IsSingleByteCharset(charsetId)) return nullptr;
  static std::array<std::once_flag, kMostCharsets> once;
  static std::array<std::unique_ptr<SingleByteTables>, kMostCharsets> tables;
  std::call_once(once[charsetId], [&] { tables[charsetId] = BuildSingleByteTables(charsetId); });
  return tables[charsetId].get();
}

}  // namespace detail

void SetActiveCodePage(CodePage page) {
  activePage.store(page, std::memory_order_relaxed);
}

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
  // The most that can be needed: a unit takes up to three bytes in UTF-8, and a surrogate pair
  // four for its two units; code page 936 takes at most two.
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
  // Switches on the number because the enum names just two of the pages. UTF-8 and single-byte
  // pages fall to false, even for bytes that start a UTF-8 sequence.
  switch (static_cast<unsigned>(page)) {
    case 932:  // Shift_JIS
      return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
    case 936:
    case 949:    // EUC-KR
    case 950:    // Big5
    case 54936:  // gb18030: the lead byte of its pairs and of its four-byte sequences
      return byte >= 0x81 && byte <= 0xFE;
    default:
      return false;
  }
}

}  // namespace mirvane
