#pragma once
// What an undeclared page that is no UTF-8 is read in: the charset a detector reads from its
// bytes, as a browser's detector does, else the legacy charset that the locale's pages were
// written in, as a browser falls back to its own.
#include <optional>
#include <string_view>

#include "codec/CodePage.h"

namespace mirvane {

// The charset the detector reads from a page's bytes, when it is confident and names one we
// serve that is not UTF-8. A guess of gb18030 for bytes without four-byte sequences is GBK.
[[nodiscard]] std::optional<Charset> DetectedCharset(std::string_view bytes);

// The legacy charset of a locale's name ("zh_CN.UTF-8", "C.UTF-8", "zh-CN" on Windows): GBK for
// a Chinese locale, windows-1252 for every other one.
Charset LegacyCharsetOfLocaleName(std::string_view name);

// The legacy charset of the locale the program was started in. On POSIX systems from the
// name the environment gives (LC_ALL, else LC_CTYPE, else LANG), read from the environment so
// that a toolkit which changes LC_CTYPE as it starts does not change it; on Windows the active
// code page's (GetACP), and with the UTF-8 code page the user's locale's ANSI code page.
Charset LegacyCharsetFromLocale();

// The process-wide legacy charset of the locale (windows-1252 until set). Set it with the active
// code page at start-up.
void SetLocaleLegacyCharset(Charset charset);
Charset LocaleLegacyCharset();

// The charset an undeclared page falls back to when its bytes tell too little: the active code
// page's when that is not UTF-8, else the locale's legacy charset.
Charset FallbackCharset();

}  // namespace mirvane
