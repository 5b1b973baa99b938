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
//   surrogate; in UTF-8 only the other lone surrogates.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace mirvane::detail {

inline constexpr char16_t kByteUnitBase = 0xDC00;  // U+DC80..U+DCFF stand for stray bytes
inline constexpr std::uint16_t kNoBytes = 0xFFFF;   // code unit with no code page 936 bytes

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

// Calls emit(char16_t) for every code unit of the code page 936 bytes.
template <class Emit>
inline void DecodeCp936(std::string_view text, Emit&& emit) {
  const Cp936Tables& t = Cp936();
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned b = p[i];
    if (b < 0x80) {
      emit(static_cast<char16_t>(b));
      ++i;
      continue;
    }
    if (b >= 0x81 && b <= 0xFE && i + 1 < n) {
      const unsigned trail = p[i + 1];
      if (trail >= 0x40 && trail <= 0xFE) {
        const char16_t u = t.pair[(b - 0x81) * Cp936Tables::kTrailCount + (trail - 0x40)];
        if (u != 0) {
          emit(u);
          i += 2;
          continue;
        }
      }
    }
    emit(b == 0x80 && t.byte80 != 0 ? t.byte80 : static_cast<char16_t>(kByteUnitBase + b));
    ++i;
  }
}

// Calls emit(char16_t) for every code unit of the UTF-8 bytes; characters beyond U+FFFF
// give a surrogate pair.
template <class Emit>
inline void DecodeUtf8(std::string_view text, Emit&& emit) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  auto cont = [&](std::size_t k) { return i + k < n && (p[i + k] & 0xC0) == 0x80; };
  while (i < n) {
    const unsigned b = p[i];
    if (b < 0x80) {
      emit(static_cast<char16_t>(b));
      ++i;
      continue;
    }
    if (b >= 0xC2 && b <= 0xDF && cont(1)) {
      emit(static_cast<char16_t>(((b & 0x1F) << 6) | (p[i + 1] & 0x3F)));
      i += 2;
      continue;
    }
    if (b >= 0xE0 && b <= 0xEF && cont(1) && cont(2)) {
      const unsigned b1 = p[i + 1];
      const bool ok = (b == 0xE0) ? b1 >= 0xA0 : (b == 0xED) ? b1 <= 0x9F : true;
      if (ok) {
        emit(static_cast<char16_t>(((b & 0x0F) << 12) | ((b1 & 0x3F) << 6) | (p[i + 2] & 0x3F)));
        i += 3;
        continue;
      }
    }
    if (b >= 0xF0 && b <= 0xF4 && cont(1) && cont(2) && cont(3)) {
      const unsigned b1 = p[i + 1];
      const bool ok = (b == 0xF0) ? b1 >= 0x90 : (b == 0xF4) ? b1 <= 0x8F : true;
      if (ok) {
        const std::uint32_t c = ((b & 0x07) << 18) | ((b1 & 0x3F) << 12) |
                                ((p[i + 2] & 0x3F) << 6) | (p[i + 3] & 0x3F);
        emit(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
        emit(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        i += 4;
        continue;
      }
    }
    emit(static_cast<char16_t>(kByteUnitBase + b));
    ++i;
  }
}

// Calls put(char) for every byte of the code units in code page 936. When final is false
// and the last unit is a high surrogate, it is left for the next call (its partner may come
// then). Returns the number of units consumed.
template <class Put>
inline std::size_t EncodeCp936(std::u16string_view wide, bool final, Put&& put) {
  const Cp936Tables& t = Cp936();
  const std::size_t n = wide.size();
  std::size_t i = 0;
  while (i < n) {
    const char16_t u = wide[i];
    if (u < 0x80) {
      put(static_cast<char>(u));
      ++i;
      continue;
    }
    const std::uint16_t bytes = t.encode[u];
    if (bytes != kNoBytes) {
      if (bytes > 0xFF) put(static_cast<char>(bytes >> 8));
      put(static_cast<char>(bytes & 0xFF));
      ++i;
      continue;
    }
    if (IsHighSurrogate(u)) {
      if (i + 1 == n && !final) return i;
      put('?');
      i += (i + 1 < n && IsLowSurrogate(wide[i + 1])) ? 2 : 1;
      continue;
    }
    put(IsByteUnit(u) ? static_cast<char>(u - kByteUnitBase) : '?');
    ++i;
  }
  return n;
}

// As EncodeCp936, in UTF-8.
template <class Put>
inline std::size_t EncodeUtf8(std::u16string_view wide, bool final, Put&& put) {
  const std::size_t n = wide.size();
  std::size_t i = 0;
  while (i < n) {
    const char16_t u = wide[i];
    if (u < 0x80) {
      put(static_cast<char>(u));
      ++i;
    } else if (u < 0x800) {
      put(static_cast<char>(0xC0 | (u >> 6)));
      put(static_cast<char>(0x80 | (u & 0x3F)));
      ++i;
    } else if (IsHighSurrogate(u)) {
      if (i + 1 == n && !final) return i;
      if (i + 1 < n && IsLowSurrogate(wide[i + 1])) {
        const std::uint32_t c = 0x10000 + ((std::uint32_t(u) - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
        put(static_cast<char>(0xF0 | (c >> 18)));
        put(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        put(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        put(static_cast<char>(0x80 | (c & 0x3F)));
        i += 2;
      } else {
        put('?');
        ++i;
      }
    } else if (IsLowSurrogate(u)) {
      put(IsByteUnit(u) ? static_cast<char>(u - kByteUnitBase) : '?');
      ++i;
    } else {
      put(static_cast<char>(0xE0 | (u >> 12)));
      put(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
      put(static_cast<char>(0x80 | (u & 0x3F)));
      ++i;
    }
  }
  return n;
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
