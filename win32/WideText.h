#pragma once
// The Win32 windows' conversions: the windows hold UTF-16, the heart takes UTF-8 texts and the
// file system's bytes, which on Windows are the active (ANSI) code page.
#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

#include "base/Types.h"

namespace mirvane::win32 {

std::wstring WideOfUtf8(std::string_view text);
std::string Utf8OfWide(std::wstring_view text);
// A path as the windows show it: the code page's bytes read with MultiByteToWideChar(CP_ACP).
std::wstring WideOfPath(const Text& path);
std::u16string U16OfPath(const Text& path);
// A typed or chosen path as the file system's bytes. Nothing when a character has no bytes in
// the code page: it would otherwise become a look-alike or "?", and so name another file.
std::optional<Text> PathOfWide(std::wstring_view wide);

inline std::wstring_view AsWide(const std::u16string& text) {
  return {reinterpret_cast<const wchar_t*>(text.data()), text.size()};
}
std::wstring WindowText(HWND window);

}  // namespace mirvane::win32
