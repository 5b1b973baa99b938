/*
 * Converts between the windows' UTF-16, UTF-8 and the active code page, measuring with a first
 * call and filling with a second. PathOfWide is the strict one and returns nothing for a path that
 * would not survive the way back; the others substitute what they cannot convert.
 */
#include "win32/WideText.h"

namespace mirvane::win32 {
namespace {

std::wstring WideOf(UINT codePage, std::string_view text) {
  // The system call treats a length of 0 as an error, so empty text is answered here.
  if (text.empty()) return {};
  const int length = static_cast<int>(text.size());
  const int units = MultiByteToWideChar(codePage, 0, text.data(), length, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(units), L'\0');
  MultiByteToWideChar(codePage, 0, text.data(), length, wide.data(), units);
  return wide;
}

}  // namespace

std::wstring WideOfUtf8(std::string_view text) { return WideOf(CP_UTF8, text); }

std::string Utf8OfWide(std::wstring_view text) {
  if (text.empty()) return {};
  const int length = static_cast<int>(text.size());
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr,
                                        nullptr);
  std::string out(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), length, out.data(), bytes, nullptr, nullptr);
  return out;
}

std::wstring WideOfPath(const Text& path) { return WideOf(CP_ACP, path); }

std::u16string U16OfPath(const Text& path) {
  const std::wstring wide = WideOfPath(path);
  // wchar_t has 16 bits on Windows, so the units can be taken over as they are.
  return std::u16string(reinterpret_cast<const char16_t*>(wide.data()), wide.size());
}

std::optional<Text> PathOfWide(std::wstring_view wide) {
  if (wide.empty()) return Text();
  const int length = static_cast<int>(wide.size());
  // A UTF-8 code page carries every character; it takes neither flag nor default.
  const bool utf8 = GetACP() == CP_UTF8;
  // Without this flag a look-alike could be chosen without usedDefault being set.
  const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
  BOOL usedDefault = FALSE;
  // For UTF-8 the call fails if it is given this pointer.
  BOOL* used = utf8 ? nullptr : &usedDefault;
  const int bytes = WideCharToMultiByte(CP_ACP, flags, wide.data(), length, nullptr, 0, nullptr,
                                        used);
  if (bytes <= 0 || usedDefault) return std::nullopt;
  Text out(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_ACP, flags, wide.data(), length, out.data(), bytes, nullptr, used);
  if (usedDefault) return std::nullopt;
  // Lone surrogates have no bytes in any code page, and some systems say so only this way.
  if (WideOfPath(out) != wide) return std::nullopt;
  return out;
}

std::wstring WindowText(HWND window) {
  const int length = GetWindowTextLengthW(window);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const int copied = GetWindowTextW(window, text.data(), length + 1);
  // The length asked for beforehand may exceed the real one, so the count actually copied decides.
  text.resize(static_cast<std::size_t>(copied < 0 ? 0 : copied));
  return text;
}

}  // namespace mirvane::win32
