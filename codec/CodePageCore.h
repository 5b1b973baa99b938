#pragma once
// The conversion loops behind codec/CodePage.h, as templates over what is done with each
// code unit or byte, so that the escaper and the decoder can convert and escape in one pass
// without building a whole wide text. Only codec/ includes this header.
//
// What the conversions make of input that the code page does not define:
// - Text to wide text: a byte that does not start a defined sequence (a lone or cut-short lead
//   byte, a lead byte followed by a byte that makes no defined pair, 0xFF in code page 936, a
//   byte of malformed UTF-8) becomes the lone low surrogate U+DC00 + byte (U+DC80 to U+DCFF),
//   and conversion goes on at the next byte, so the following byte is read again on its own
//   and ASCII markup after a stray byte is never swallowed.
// - Wide text to text: a lone surrogate U+DC80 to U+DCFF becomes that byte again, so every
//   byte string converts to wide text and back unchanged. A code unit that the code page
//   cannot represent becomes "?", the default character of code page 936: in code page 936
//   that is every character beyond U+FFFF (a surrogate pair gives one "?") and any other lone
//   surrogate; in UTF-8 only the other lone surrogates. The encoders tell when that happened,
//   so that a caller that must not write "?" (decoding a page) can refuse instead.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "base/Types.h"

namespace mirvane::detail {

inline constexpr char16_t kByteUnitBase = 0xDC00;  // U+DC80..U+DCFF stand for stray bytes
inline constexpr std::uint16_t kNoBytes = 0xFFFF;  // code unit with no code page 936 bytes

inline bool IsHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
inline bool IsLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }
inline bool IsByteUnit(char16_t u) { return u >= 0xDC80 && u <= 0xDCFF; }

// Code page 936 as lookup tables, built once from iconv's "CP936".
struct Cp936Tables {
  static constexpr unsigned kTrailCount = 0xFE - 0x40 + 1;
  // (lead - 0x81) * kTrailCount + (trail - 0x40) -> code unit; 0 where the pair is undefined.
  std::array<char16_t, 126 * kTrailCount> pair{};
  char16_t byte80 = 0;  // the one single byte above 0x7F that code page 936 defines
  // code unit -> bytes: a value up to 0xFF is one byte, above it lead << 8 | trail;
  // kNoBytes when the code page cannot represent the code unit.
  std::array<std::uint16_t, 0x10000> encode{};
};
const Cp936Tables& Cp936();

// Builds the tables from a system converter (iconv, or Windows' code page 936):
// decode(bytes, length) gives the one code unit that the sequence reads as, or 0 for none;
// encode(unit, out) writes the unit's bytes to out (room for 8) and gives their number, or 0
// for none. The encoder's own choice wins wherever two byte sequences read as the same unit.
std::unique_ptr<Cp936Tables> BuildCp936Tables(
    const std::function<char16_t(const char*, std::size_t)>& decode,
    const std::function<std::size_t(char16_t, char*)>& encode);

// Decodes the character that starts at p (p < end) in code page 936, calling emit(char16_t)
// for its code unit; returns the position after it.
template <class Emit>
inline const unsigned char* DecodeCp936One(const unsigned char* p, const unsigned char* end,
                                           const Cp936Tables& t, Emit&& emit) {
  const unsigned b = *p;
  if (b < 0x80) {
    emit(static_cast<char16_t>(b));
    return p + 1;
  }
  if (b >= 0x81 && b <= 0xFE && end - p >= 2) {
    const unsigned trail = p[1];
    if (trail >= 0x40 && trail <= 0xFE) {
      const char16_t u = t.pair[(b - 0x81) * Cp936Tables::kTrailCount + (trail - 0x40)];
      if (u != 0) {
        emit(u);
        return p + 2;
      }
    }
  }
  emit(b == 0x80 && t.byte80 != 0 ? t.byte80 : static_cast<char16_t>(kByteUnitBase + b));
  return p + 1;
}

// Calls emit(char16_t) for every code unit of the code page 936 bytes.
template <class Emit>
inline void DecodeCp936(std::string_view text, Emit&& emit) {
  const Cp936Tables& t = Cp936();
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) p = DecodeCp936One(p, end, t, emit);
}

// Decodes the character that starts at p (p < end) in UTF-8, calling emit(char16_t) for its
// code unit, or for both halves of a surrogate pair beyond U+FFFF; returns the position after it.
template <class Emit>
inline const unsigned char* DecodeUtf8One(const unsigned char* p, const unsigned char* end,
                                          Emit&& emit) {
  const unsigned b = *p;
  if (b < 0x80) {
    emit(static_cast<char16_t>(b));
    return p + 1;
  }
  auto cont = [&](std::ptrdiff_t k) { return k < end - p && (p[k] & 0xC0) == 0x80; };
  if (b >= 0xC2 && b <= 0xDF && cont(1)) {
    emit(static_cast<char16_t>(((b & 0x1F) << 6) | (p[1] & 0x3F)));
    return p + 2;
  }
  if (b >= 0xE0 && b <= 0xEF && cont(1) && cont(2)) {
    const unsigned b1 = p[1];
    const bool ok = (b == 0xE0) ? b1 >= 0xA0 : (b == 0xED) ? b1 <= 0x9F : true;
    if (ok) {
      emit(static_cast<char16_t>(((b & 0x0F) << 12) | ((b1 & 0x3F) << 6) | (p[2] & 0x3F)));
      return p + 3;
    }
  }
  if (b >= 0xF0 && b <= 0xF4 && cont(1) && cont(2) && cont(3)) {
    const unsigned b1 = p[1];
    const bool ok = (b == 0xF0) ? b1 >= 0x90 : (b == 0xF4) ? b1 <= 0x8F : true;
    if (ok) {
      const std::uint32_t c =
          ((b & 0x07) << 18) | ((b1 & 0x3F) << 12) | ((p[2] & 0x3F) << 6) | (p[3] & 0x3F);
      emit(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      emit(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
      return p + 4;
    }
  }
  emit(static_cast<char16_t>(kByteUnitBase + b));
  return p + 1;
}

// Calls emit(char16_t) for every code unit of the UTF-8 bytes; characters beyond U+FFFF
// give a surrogate pair.
template <class Emit>
inline void DecodeUtf8(std::string_view text, Emit&& emit) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) p = DecodeUtf8One(p, end, emit);
}

// Converts code units to code page 936 one at a time, calling put(char) for every byte. A high
// surrogate waits for the next unit (its partner may come then); call Finish() after the last.
// lossy() tells whether a "?" stood in for a code unit.
class Cp936UnitEncoder {
 public:
  template <class Put>
  void Unit(char16_t u, Put&& put) {
    if (high_) [[unlikely]] {
      high_ = false;
      lossy_ = true;
      put('?');
      if (IsLowSurrogate(u)) return;  // the pair gives one "?"
    }
    const std::uint16_t bytes = t_.encode[u];  // ASCII included
    if (bytes <= 0xFF) {
      put(static_cast<char>(bytes));
    } else if (bytes != kNoBytes) {
      put(static_cast<char>(bytes >> 8));
      put(static_cast<char>(bytes & 0xFF));
    } else if (IsHighSurrogate(u)) {
      high_ = true;
    } else if (IsByteUnit(u)) {
      put(static_cast<char>(u - kByteUnitBase));
    } else {
      lossy_ = true;
      put('?');
    }
  }
  template <class Put>
  void Finish(Put&& put) {
    if (high_) {
      lossy_ = true;
      put('?');
    }
    high_ = false;
  }
  bool lossy() const { return lossy_; }

 private:
  const Cp936Tables& t_ = Cp936();
  bool high_ = false;
  bool lossy_ = false;
};

// As Cp936UnitEncoder, in UTF-8.
class Utf8UnitEncoder {
 public:
  template <class Put>
  void Unit(char16_t u, Put&& put) {
    if (high_ != 0) [[unlikely]] {
      const char16_t high = high_;
      high_ = 0;
      if (IsLowSurrogate(u)) {
        const std::uint32_t c = 0x10000 + ((std::uint32_t(high) - 0xD800) << 10) + (u - 0xDC00);
        put(static_cast<char>(0xF0 | (c >> 18)));
        put(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        put(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        put(static_cast<char>(0x80 | (c & 0x3F)));
        return;
      }
      lossy_ = true;
      put('?');
    }
    if (u < 0x80) {
      put(static_cast<char>(u));
    } else if (u < 0x800) {
      put(static_cast<char>(0xC0 | (u >> 6)));
      put(static_cast<char>(0x80 | (u & 0x3F)));
    } else if (IsHighSurrogate(u)) {
      high_ = u;
    } else if (IsByteUnit(u)) {
      put(static_cast<char>(u - kByteUnitBase));
    } else if (IsLowSurrogate(u)) {
      lossy_ = true;
      put('?');
    } else {
      put(static_cast<char>(0xE0 | (u >> 12)));
      put(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
      put(static_cast<char>(0x80 | (u & 0x3F)));
    }
  }
  template <class Put>
  void Finish(Put&& put) {
    if (high_ != 0) {
      lossy_ = true;
      put('?');
    }
    high_ = 0;
  }
  bool lossy() const { return lossy_; }

 private:
  char16_t high_ = 0;  // a high surrogate waiting for its partner
  bool lossy_ = false;
};

// ---- charsets beyond the two code pages (codec/CodePageIconv.cpp) ----

// A single-byte charset as tables, built once from iconv. Every byte below 0x80 is ASCII.
struct SingleByteTables {
  std::array<char16_t, 256> decode{};  // U+DC00 + byte where the charset defines no character
  // code unit -> byte, for the units above 0x7F that the charset writes
  std::array<std::uint16_t, 0x10000> encode{};  // kNoBytes where it writes none
};
// The tables of a single-byte charset; nullptr for the others.
const SingleByteTables* SingleByteTablesOf(std::uint8_t charsetId);
// A reader of the single bytes of a single-byte charset through the system's converter: the
// code unit a byte reads as when it comes back as the same byte, else 0 (always 0 where the
// system lacks the charset). Each system gives its own; the tables above are built from it.
std::function<char16_t(unsigned char)> SystemByteReader(std::uint8_t charsetId);
// More than the number of charsets, for arrays indexed by a charset's id.
inline constexpr std::size_t kMostCharsets = 64;
// Converts a multi-byte charset's bytes through the calling thread's iconv converter,
// appending to wide.
void IconvToWide(std::string_view text, std::uint8_t charsetId, WideText& wide);
// Converts code units into a multi-byte charset, appending to text; false when a code unit
// had no bytes and a "?" stood in for it.
[[nodiscard]] bool IconvToText(std::u16string_view wide, std::uint8_t charsetId, Text& text);
// The iconv name of a charset that iconv serves.
const char* IconvNameOf(std::uint8_t charsetId);
bool IsSingleByteCharset(std::uint8_t charsetId);

// Calls put(char) for every byte of the code units in code page 936.
template <class Put>
inline void EncodeCp936(std::u16string_view wide, Put&& put) {
  Cp936UnitEncoder encoder;
  for (char16_t u : wide) encoder.Unit(u, put);
  encoder.Finish(put);
}

// As EncodeCp936, in UTF-8.
template <class Put>
inline void EncodeUtf8(std::u16string_view wide, Put&& put) {
  Utf8UnitEncoder encoder;
  for (char16_t u : wide) encoder.Unit(u, put);
  encoder.Finish(put);
}

// Appends to a string through a small buffer, so that a string reserved once never grows
// and no output is held twice. Call Flush() at the end.
template <class String, std::size_t kSize = 8192>
class ChunkedAppender {
 public:
  using Unit = typename String::value_type;
  explicit ChunkedAppender(String& out) : out_(out) {}
  ChunkedAppender(const ChunkedAppender&) = delete;
  ChunkedAppender& operator=(const ChunkedAppender&) = delete;
  void Put(Unit u) {
    buffer_[length_++] = u;
    if (length_ == kSize) Flush();
  }
  // Room for up to kSlack units at Tail(); Advance says how many were written.
  static constexpr std::size_t kSlack = 8;
  Unit* Tail() {
    if (length_ + kSlack > kSize) Flush();
    return buffer_.data() + length_;
  }
  void Advance(std::size_t count) { length_ += count; }
  void Flush() {
    out_.append(buffer_.data(), length_);
    length_ = 0;
  }

 private:
  String& out_;
  std::array<Unit, kSize> buffer_;
  std::size_t length_ = 0;
};

}  // namespace mirvane::detail
