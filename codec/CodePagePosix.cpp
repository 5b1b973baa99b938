// What the code-page layer takes from a POSIX system: the table of code page 936, built once
// from glibc's iconv, and the active code page that the locale's codeset asks for.
#include <iconv.h>
#include <langinfo.h>

#include <cctype>
#include <clocale>
#include <memory>
#include <string>

#include "codec/CodePage.h"
#include "codec/CodePageCore.h"

namespace mirvane {
namespace detail {
namespace {

// Converts one short sequence with iconv; returns the number of output bytes, or 0 when iconv
// does not convert the whole input.
std::size_t ConvertOnce(iconv_t cd, const char* in, std::size_t inLength, char* out,
                        std::size_t outRoom) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* inPtr = const_cast<char*>(in);
  char* outPtr = out;
  std::size_t inLeft = inLength;
  std::size_t outLeft = outRoom;
  if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1) || inLeft != 0)
    return 0;
  if (iconv(cd, nullptr, nullptr, &outPtr, &outLeft) == static_cast<std::size_t>(-1)) return 0;
  return outRoom - outLeft;
}

struct IconvHandle {
  explicit IconvHandle(const char* to, const char* from) : cd(iconv_open(to, from)) {}
  ~IconvHandle() {
    if (ok()) iconv_close(cd);
  }
  bool ok() const { return cd != reinterpret_cast<iconv_t>(-1); }
  iconv_t cd;
};

std::unique_ptr<Cp936Tables> BuildCp936Tables() {
  auto t = std::make_unique<Cp936Tables>();
  t->encode.fill(kNoBytes);
  for (unsigned b = 0; b < 0x80; ++b) t->encode[b] = static_cast<std::uint16_t>(b);
  IconvHandle decoder("UTF-16LE", "CP936");
  IconvHandle encoder("CP936", "UTF-16LE");
  if (!decoder.ok() || !encoder.ok()) return t;  // ASCII only; every other byte is a stray byte

  char out[16];
  auto unitOf = [&](const char* in, std::size_t length) -> char16_t {
    if (ConvertOnce(decoder.cd, in, length, out, sizeof out) != 2) return 0;
    return static_cast<char16_t>(static_cast<unsigned char>(out[0]) |
                                 (static_cast<unsigned char>(out[1]) << 8));
  };
  const char single80 = static_cast<char>(0x80);
  t->byte80 = unitOf(&single80, 1);
  for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
    for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
      const char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
      t->pair[(lead - 0x81) * Cp936Tables::kTrailCount + (trail - 0x40)] = unitOf(in, 2);
    }
  }
  // The encoder table comes from iconv's own encoder, so that its choice wins wherever two
  // byte sequences would decode to the same code unit.
  for (unsigned u = 0x80; u < 0x10000; ++u) {
    if (u >= 0xD800 && u <= 0xDFFF) continue;
    const char in[2] = {static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
    const std::size_t length = ConvertOnce(encoder.cd, in, 2, out, sizeof out);
    const auto b0 = static_cast<unsigned char>(out[0]);
    const auto b1 = static_cast<unsigned char>(out[1]);
    if (length == 1 && b0 >= 0x80) {
      t->encode[u] = b0;
    } else if (length == 2 && b0 >= 0x81) {
      t->encode[u] = static_cast<std::uint16_t>((b0 << 8) | b1);
    }
  }
  return t;
}

}  // namespace

const Cp936Tables& Cp936() {
  static const std::unique_ptr<Cp936Tables> tables = BuildCp936Tables();
  return *tables;
}

}  // namespace detail

namespace {

bool IsUtf8Codeset(const char* codeset) {
  if (codeset == nullptr) return false;
  std::string folded;
  for (const char* p = codeset; *p != '\0'; ++p) {
    if (*p != '-' && *p != '_')
      folded += static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
  }
  return folded == "utf8";
}

}  // namespace

CodePage CodePageFromLocale() {
  // The program's start-up has not set a locale yet: take the one the environment names.
  std::setlocale(LC_ALL, "");
  return IsUtf8Codeset(nl_langinfo(CODESET)) ? CodePage::Utf8 : CodePage::Cp936;
}


}  // namespace mirvane
