// What the code-page layer takes from a POSIX system: the table of code page 936, built once
// from glibc's iconv, and the active code page that the locale's codeset asks for.
#include <iconv.h>
#include <langinfo.h>

#include <cctype>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "codec/CharsetDetect.h"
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

std::unique_ptr<Cp936Tables> BuildTables() {
  IconvHandle decoder("UTF-16LE", "CP936");
  IconvHandle encoder("CP936", "UTF-16LE");
  if (!decoder.ok() || !encoder.ok()) {
    // ASCII only; every other byte is a stray byte.
    return BuildCp936Tables([](const char*, std::size_t) -> char16_t { return 0; },
                            [](char16_t, char*) -> std::size_t { return 0; });
  }
  return BuildCp936Tables(
      [&](const char* in, std::size_t length) -> char16_t {
        char out[16];
        if (ConvertOnce(decoder.cd, in, length, out, sizeof out) != 2) return 0;
        return static_cast<char16_t>(static_cast<unsigned char>(out[0]) |
                                     (static_cast<unsigned char>(out[1]) << 8));
      },
      [&](char16_t unit, char* out) -> std::size_t {
        const char in[2] = {static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8)};
        char bytes[16];
        const std::size_t length = ConvertOnce(encoder.cd, in, 2, bytes, sizeof bytes);
        if (length > 8) return 0;
        std::memcpy(out, bytes, length);
        return length;
      });
}

}  // namespace

const Cp936Tables& Cp936() {
  static const std::unique_ptr<Cp936Tables> tables = BuildTables();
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

Charset LegacyCharsetFromLocale() {
  // The locale's name as setlocale(LC_CTYPE, "") takes it; a toolkit may have switched the
  // C library's LC_CTYPE since.
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* name = std::getenv(variable);
    if (name != nullptr && *name != '\0') return LegacyCharsetOfLocaleName(name);
  }
  return LegacyCharsetOfLocaleName("C");
}

}  // namespace mirvane
