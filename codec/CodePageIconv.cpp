// The charsets beyond the two code pages, through glibc's iconv, with the contract of the
// code page tables: a byte sequence that the charset does not define, or that would not come
// back as the same bytes, becomes U+DC00 + byte per byte, and such a unit turns back into its
// byte, so every byte string converts to wide text and back unchanged.
#include <errno.h>
#include <iconv.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <mutex>

#include "codec/CodePageCore.h"

namespace mirvane::detail {
namespace {

static_assert(std::endian::native == std::endian::little,
              "wide text is handed to iconv as UTF-16LE");

const iconv_t kClosed = reinterpret_cast<iconv_t>(-1);
constexpr std::size_t kFailed = static_cast<std::size_t>(-1);

// The two converters of one charset: its bytes to UTF-16LE and back.
struct Converters {
  iconv_t toWide = kClosed;
  iconv_t fromWide = kClosed;
  Converters() = default;
  Converters(const Converters&) = delete;
  Converters& operator=(const Converters&) = delete;
  ~Converters() {
    if (toWide != kClosed) iconv_close(toWide);
    if (fromWide != kClosed) iconv_close(fromWide);
  }
  void Open(const char* name) {
    toWide = iconv_open("UTF-16LE", name);
    fromWide = iconv_open(name, "UTF-16LE");
  }
  bool ok() const { return toWide != kClosed && fromWide != kClosed; }
};

// The calling thread's converters of a charset, opened on first use and closed when the
// thread ends: iconv's converters hold state and must not be shared between threads.
Converters& ThreadConverters(std::uint8_t charsetId) {
  struct Opened {
    std::array<Converters, kMostCharsets> charsets;
    std::array<bool, kMostCharsets> tried{};
  };
  thread_local Opened opened;
  if (!opened.tried[charsetId]) {
    opened.tried[charsetId] = true;
    opened.charsets[charsetId].Open(IconvNameOf(charsetId));
  }
  return opened.charsets[charsetId];
}

void AppendUtf16Le(WideText& wide, const char* bytes, std::size_t length) {
  const std::size_t units = length / 2;
  const std::size_t at = wide.size();
  wide.resize(at + units);
  std::memcpy(wide.data() + at, bytes, units * 2);
}

// Converts the whole text; a byte at which iconv finds no character becomes a byte unit and
// conversion goes on at the next byte.
void BulkToWide(iconv_t cd, std::string_view text, WideText& wide) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* in = const_cast<char*>(text.data());
  std::size_t inLeft = text.size();
  char buffer[16384];
  while (inLeft > 0) {
    char* out = buffer;
    std::size_t outLeft = sizeof buffer;
    const std::size_t result = iconv(cd, &in, &inLeft, &out, &outLeft);
    const int error = errno;
    AppendUtf16Le(wide, buffer, static_cast<std::size_t>(out - buffer));
    if (result != kFailed || error == E2BIG) continue;
    // EILSEQ, or EINVAL for a sequence that the end cuts short.
    wide.push_back(static_cast<char16_t>(kByteUnitBase + static_cast<unsigned char>(*in)));
    ++in;
    --inLeft;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
}

// Converts a run of code units that holds no byte unit; false when a "?" stood in for a unit
// the charset cannot write, or iconv wrote a stand-in of its own.
[[nodiscard]] bool RunToText(iconv_t cd, std::u16string_view run, Text& text) {
  bool exact = true;
  char* in = reinterpret_cast<char*>(const_cast<char16_t*>(run.data()));
  std::size_t inLeft = run.size() * 2;
  char buffer[16384];
  auto flush = [&] {
    char* out = buffer;
    std::size_t outLeft = sizeof buffer;
    iconv(cd, nullptr, nullptr, &out, &outLeft);  // a character held back, and the initial state
    text.append(buffer, static_cast<std::size_t>(out - buffer));
  };
  while (inLeft > 0) {
    char* out = buffer;
    std::size_t outLeft = sizeof buffer;
    const std::size_t result = iconv(cd, &in, &inLeft, &out, &outLeft);
    const int error = errno;
    text.append(buffer, static_cast<std::size_t>(out - buffer));
    if (result != kFailed) {
      if (result > 0) exact = false;  // irreversible: iconv wrote a stand-in
      continue;
    }
    if (error == E2BIG) continue;
    // A unit the charset cannot write, or a lone surrogate: one "?", a pair too.
    flush();
    exact = false;
    text += '?';
    char16_t unit;
    std::memcpy(&unit, in, 2);
    std::size_t skip = 2;
    if (IsHighSurrogate(unit) && inLeft >= 4) {
      char16_t next;
      std::memcpy(&next, in + 2, 2);
      if (IsLowSurrogate(next)) skip = 4;
    }
    in += skip;
    inLeft -= std::min(skip, inLeft);
  }
  flush();
  return exact;
}

// Converts code units: runs of characters through iconv, each byte unit as its byte. A unit
// that follows a high surrogate is that surrogate's partner, not a byte.
[[nodiscard]] bool UnitsToText(iconv_t cd, std::u16string_view wide, Text& text) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  bool exact = true;
  std::size_t i = 0;
  const std::size_t n = wide.size();
  while (i < n) {
    std::size_t j = i;
    while (j < n) {
      if (IsHighSurrogate(wide[j]) && j + 1 < n && IsLowSurrogate(wide[j + 1])) {
        j += 2;
      } else if (IsByteUnit(wide[j])) {
        break;
      } else {
        ++j;
      }
    }
    if (j > i) exact = RunToText(cd, wide.substr(i, j - i), text) && exact;
    if (j < n) text += static_cast<char>(wide[j++] - kByteUnitBase);
    i = j;
  }
  return exact;
}

// Character by character: the shortest sequence at each position that iconv reads as
// characters which convert back to the same bytes, else a byte unit.
void CarefulToWide(Converters& c, std::string_view text, WideText& wide) {
  constexpr std::size_t kLongest = 4;
  Text back;
  std::size_t p = 0;
  while (p < text.size()) {
    bool done = false;
    for (std::size_t length = 1; length <= std::min(kLongest, text.size() - p); ++length) {
      iconv(c.toWide, nullptr, nullptr, nullptr, nullptr);
      char* in = const_cast<char*>(text.data() + p);
      std::size_t inLeft = length;
      char buffer[32];
      char* out = buffer;
      std::size_t outLeft = sizeof buffer;
      const std::size_t result = iconv(c.toWide, &in, &inLeft, &out, &outLeft);
      if (result == kFailed && errno == EINVAL) continue;  // cut short: try one byte more
      if (result == kFailed || out == buffer) break;
      WideText units;
      AppendUtf16Le(units, buffer, static_cast<std::size_t>(out - buffer));
      back.clear();
      if (UnitsToText(c.fromWide, units, back) && back == text.substr(p, length)) {
        wide += units;
        p += length;
        done = true;
      }
      break;
    }
    if (!done) {
      wide.push_back(static_cast<char16_t>(kByteUnitBase + static_cast<unsigned char>(text[p])));
      ++p;
    }
  }
}

}  // namespace

std::function<char16_t(unsigned char)> SystemByteReader(std::uint8_t charsetId) {
  auto c = std::make_shared<Converters>();
  c->Open(IconvNameOf(charsetId));
  return [c](unsigned char b) -> char16_t {
    if (!c->ok()) return 0;
    WideText wide;
    const char byte = static_cast<char>(b);
    BulkToWide(c->toWide, std::string_view(&byte, 1), wide);
    Text back;
    if (wide.size() == 1 && !IsByteUnit(wide[0]) && UnitsToText(c->fromWide, wide, back) &&
        back == std::string_view(&byte, 1)) {
      return wide[0];
    }
    return 0;
  };
}

void IconvToWide(std::string_view text, std::uint8_t charsetId, WideText& wide) {
  Converters& c = ThreadConverters(charsetId);
  if (!c.ok()) {
    // The system lacks the charset: every byte above 0x7F stays a byte.
    for (const char byte : text) {
      const auto b = static_cast<unsigned char>(byte);
      wide.push_back(static_cast<char16_t>(b < 0x80 ? b : kByteUnitBase + b));
    }
    return;
  }
  const std::size_t start = wide.size();
  BulkToWide(c.toWide, text, wide);
  // Almost every text comes back as it was; a sequence that the charset defines twice (and
  // writes only one way) or that iconv reads irreversibly does not, and then the text is
  // read again one character at a time.
  Text back;
  back.reserve(text.size());
  if (UnitsToText(c.fromWide, std::u16string_view(wide).substr(start), back) && back == text)
    return;
  wide.resize(start);
  CarefulToWide(c, text, wide);
}

bool IconvToText(std::u16string_view wide, std::uint8_t charsetId, Text& text) {
  Converters& c = ThreadConverters(charsetId);
  if (!c.ok()) {
    bool exact = true;
    for (const char16_t u : wide) {
      if (u < 0x80) {
        text += static_cast<char>(u);
      } else if (IsByteUnit(u)) {
        text += static_cast<char>(u - kByteUnitBase);
      } else {
        text += '?';
        exact = false;
      }
    }
    return exact;
  }
  return UnitsToText(c.fromWide, wide, text);
}

}  // namespace mirvane::detail
