// Where a drive's root lies in the Unix tree under Wine. A drive letter is a link in the Wine
// prefix's dosdevices folder to any Unix folder (drive_c for C:, "/" for Z:); Wine names a
// file by the drive of the deepest such root that holds it, so the final path of a folder on
// a drive mapped onto a subfolder stops at that drive's root, and ".." may not be opened.
// Wine 8 shows no link's target, and a drive's folder is found among the places it may be:
// the Unix root, the prefix's drive_<letter>, and each mount point.
#include <algorithm>
#include <string>
#include <vector>

#include "files/InternalWindows.h"

namespace mirvane::detail {
namespace {

using UnixFileName = char*(CDECL*)(const WCHAR*);
using DosFileName = WCHAR*(CDECL*)(const char*);

UnixFileName UnixNameCall() {
  static const auto call = reinterpret_cast<UnixFileName>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  return call;
}
DosFileName DosNameCall() {
  static const auto call = reinterpret_cast<DosFileName>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name")));
  return call;
}

// The Unix name that Wine gives a path (links in it not followed); nothing when it gives none.
std::optional<std::string> UnixNameOf(const std::wstring& path) {
  char* name = UnixNameCall()(path.c_str());
  if (name == nullptr) return std::nullopt;
  std::string text = name;
  ::HeapFree(::GetProcessHeap(), 0, name);
  return text;
}

// Opens the Unix folder at path as Wine names it (by the drive of the deepest root that holds
// it), for its identity and its final path.
HANDLE OpenUnixFolder(const std::string& path) {
  WCHAR* name = DosNameCall()(path.c_str());
  if (name == nullptr) return INVALID_HANDLE_VALUE;
  const std::wstring dos = name;
  ::HeapFree(::GetProcessHeap(), 0, name);
  return ::CreateFileW(LongPathOf(dos).c_str(), FILE_READ_ATTRIBUTES | SYNCHRONIZE, kShareAll,
                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

bool SameFile(HANDLE a, HANDLE b) {
  BY_HANDLE_FILE_INFORMATION first;
  BY_HANDLE_FILE_INFORMATION second;
  return ::GetFileInformationByHandle(a, &first) && ::GetFileInformationByHandle(b, &second) &&
         first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
         first.nFileIndexHigh == second.nFileIndexHigh &&
         first.nFileIndexLow == second.nFileIndexLow;
}

// The whole of a Unix file, read through Wine; empty when it cannot be read.
std::string ReadUnixFile(const std::string& path) {
  std::string text;
  WCHAR* name = DosNameCall()(path.c_str());
  if (name == nullptr) return text;
  const HANDLE file = ::CreateFileW(LongPathOf(name).c_str(), GENERIC_READ, kShareAll, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
  ::HeapFree(::GetProcessHeap(), 0, name);
  if (file == INVALID_HANDLE_VALUE) return text;
  char buffer[16384];
  DWORD got = 0;
  while (::ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
    text.append(buffer, got);
  ::CloseHandle(file);
  return text;
}

// The mount points of the mount table, with the octal escapes (\040 for a blank) undone.
std::vector<std::string> MountPoints() {
  std::vector<std::string> points;
  const std::string table = ReadUnixFile("/proc/self/mountinfo");
  for (std::size_t line = 0; line < table.size();) {
    std::size_t end = table.find('\n', line);
    if (end == std::string::npos) end = table.size();
    // mount-id parent-id major:minor root mount-point ...
    std::size_t at = line;
    for (int field = 0; field < 4 && at < end; ++field) at = table.find(' ', at) + 1;
    const std::size_t stop = std::min(table.find(' ', at), end);
    std::string point;
    for (std::size_t i = at; i < stop; ++i) {
      if (table[i] == '\\' && i + 3 < stop && table[i + 1] >= '0' && table[i + 1] <= '3') {
        point += static_cast<char>((table[i + 1] - '0') * 64 + (table[i + 2] - '0') * 8 +
                                   (table[i + 3] - '0'));
        i += 3;
      } else {
        point += table[i];
      }
    }
    if (!point.empty() && point[0] == '/') points.push_back(point);
    line = end + 1;
  }
  return points;
}

}  // namespace

bool UnderWine() {
  return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr &&
         UnixNameCall() != nullptr && DosNameCall() != nullptr;
}

AboveRoot OpenAboveRoot(HANDLE root, FileHandle& above) {
  above.Reset();
  // On Windows a root of a final path is a volume's top (a substituted drive's folder is
  // shown by its true path).
  if (!UnderWine()) return AboveRoot::kNothing;
  const std::optional<std::wstring> final = FinalPathOf(root);
  if (!final || final->size() < 2 || (*final)[1] != L':') return AboveRoot::kUnknown;
  wchar_t letter = (*final)[0];
  if (letter >= L'A' && letter <= L'Z') letter = static_cast<wchar_t>(letter - L'A' + L'a');
  // Whether the drive's folder is at place: then what is above it is known.
  std::optional<AboveRoot> result;
  const auto at = [&](const std::string& place) {
    const HANDLE opened = OpenUnixFolder(place);
    if (opened == INVALID_HANDLE_VALUE) return false;
    const bool found = SameFile(opened, root);
    ::CloseHandle(opened);
    if (!found) return false;
    if (place == "/") {
      result = AboveRoot::kNothing;
      return true;
    }
    const HANDLE up = OpenUnixFolder(place.substr(0, std::max<std::size_t>(place.rfind('/'), 1)));
    result = up != INVALID_HANDLE_VALUE && Adopt(up, above) == 0 ? AboveRoot::kFound
                                                                 : AboveRoot::kUnknown;
    return true;
  };
  if (at("/")) return *result;
  // "PREFIX/dosdevices/x:/" for a drive whose link Wine does not follow.
  if (const std::optional<std::string> unix = UnixNameOf(final->substr(0, 2) + L"\\")) {
    const std::size_t devices = unix->rfind("/dosdevices/");
    if (devices != std::string::npos &&
        at(unix->substr(0, devices) + "/drive_" + static_cast<char>(letter))) {
      return *result;
    }
  }
  for (const std::string& point : MountPoints()) {
    if (point != "/" && at(point)) return *result;
  }
  return AboveRoot::kUnknown;
}

}  // namespace mirvane::detail
