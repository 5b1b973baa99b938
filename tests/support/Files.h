#pragma once
// Scratch folders for one test, and bytes put into files and read back. Paths are the file
// system's own bytes; on Windows those of the active code page, with "\" between names.
#include <sys/stat.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/time.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "codec/CodePage.h"
#include "base/Types.h"

namespace mirvane::test {

// A path written with "/" between names, as the program shows it: with "\" on Windows.
inline Text NativePath(Text path) {
#ifdef _WIN32
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
#endif
  return path;
}

// The path of the standard library for a path of the file system's bytes. On Windows the
// bytes are the active code page's, not the runtime's narrow paths.
inline std::filesystem::path FsPath(const Text& path) {
#ifdef _WIN32
  const WideText wide = ToWide(path);
  return std::filesystem::path(std::wstring(wide.begin(), wide.end()));
#else
  return std::filesystem::path(path);
#endif
}

// The file system's bytes of a standard library path.
inline Text BytesOf(const std::filesystem::path& path) {
#ifdef _WIN32
  const std::wstring wide = path.native();
  return ToText(std::u16string(wide.begin(), wide.end()));
#else
  return path.native();
#endif
}

// The local calendar time of a time.
inline std::tm LocalTime(std::time_t time) {
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &time);
#else
  localtime_r(&time, &local);
#endif
  return local;
}

// A new folder named from pattern, whose last six characters "XXXXXX" are replaced (mkdtemp).
inline std::string MakeTemporaryFolder(std::string pattern) {
#ifdef _WIN32
  static std::mt19937_64 random{std::random_device{}()};
  const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    for (std::size_t i = pattern.size() - 6; i < pattern.size(); ++i)
      pattern[i] = letters[random() % (sizeof letters - 1)];
    std::error_code error;
    if (std::filesystem::create_directory(FsPath(pattern), error)) return pattern;
  }
  throw std::runtime_error("cannot make a temporary folder");
#else
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
  return pattern;
#endif
}

// A fresh folder under the system's temporary folder, removed with everything in it.
// Its path ends in "/".
class TempTree {
 public:
  TempTree() {
    root_ = MakeTemporaryFolder(
                BytesOf(std::filesystem::temp_directory_path() / "mirvane-batch-XXXXXX")) +
            NativePath("/");
  }
  ~TempTree() {
    std::error_code ignored;
    std::filesystem::remove_all(FsPath(root_), ignored);
  }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const Text& root() const { return root_; }
  // The path of a relative path written with "/".
  Text operator/(const Text& relative) const { return root_ + NativePath(relative); }

  // Writes a file, making its folders first.
  Text Write(const Text& relative, const Text& bytes) const {
    const Text path = *this / relative;
    std::filesystem::create_directories(FsPath(path).parent_path());
    std::ofstream(FsPath(path), std::ios::binary) << bytes;
    return path;
  }
  Text MakeFolder(const Text& relative) const {
    std::filesystem::create_directories(FsPath(*this / relative));
    return *this / relative;
  }

 private:
  Text root_;
};

// A fresh folder under the system's temporary folder, removed with everything in it (made
// writable first). Its path has no "/" at its end.
class TempFolder {
 public:
  TempFolder() {
    path_ = MakeTemporaryFolder(
        BytesOf(std::filesystem::temp_directory_path() / "mirvane-test-XXXXXX"));
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::permissions(FsPath(path_), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(FsPath(path_), ignored);
  }
  // The full path of a name inside the folder.
  std::string operator/(const std::string& name) const { return path_ + NativePath("/" + name); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(FsPath(path), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

// The file's bytes, or "<missing>" when it cannot be read.
inline Text ReadBytes(const Text& path) {
  std::ifstream in(FsPath(path), std::ios::binary);
  if (!in) return "<missing>";
  return Text(std::istreambuf_iterator<char>(in), {});
}

inline bool Exists(const Text& path) {
#ifdef _WIN32
  std::error_code error;
  return std::filesystem::symlink_status(FsPath(path), error).type() !=
         std::filesystem::file_type::not_found;
#else
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
#endif
}

inline void SetModificationTime(const Text& path, std::time_t time) {
#ifdef _WIN32
  // The file clock of this runtime counts from the system clock's epoch.
  std::filesystem::last_write_time(FsPath(path), std::chrono::file_clock::from_sys(
                                                     std::chrono::system_clock::from_time_t(time)));
#else
  const timeval times[2] = {{time, 0}, {time, 0}};
  if (utimes(path.c_str(), times) != 0) throw std::runtime_error("utimes");
#endif
}

// Stems of names of bytes beyond ASCII that a job must keep as they are: on POSIX systems
// bytes that are no UTF-8 and the double-byte character of code page 936 whose second byte is
// "\"; on Windows names that the active code page holds (that character in 936).
inline std::vector<Text> ByteNameStems() {
#ifdef _WIN32
  if (ActiveCodePage() == CodePage::Cp936) return {"\x95\x5c", "\xd6\xd0\xce\xc4"};
  return {"bad\xff\xfe\x80"};
#else
  return {"bad\xff\xfe\x80", "\x95\x5c"};
#endif
}

#ifdef _WIN32
// Removes a scratch tree given by a wide (long) path, read-only files too. A link or junction
// is removed itself, never what it leads to.
inline void RemoveTree(const std::wstring& path) {
  WIN32_FIND_DATAW found;
  const HANDLE search = ::FindFirstFileW((path + L"\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring child = path + L"\\" + name;
      ::SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
          !(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        RemoveTree(child);
      } else if (!::DeleteFileW(child.c_str())) {
        ::RemoveDirectoryW(child.c_str());
      }
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
  }
  ::RemoveDirectoryW(path.c_str());
}

// The POSIX path of a Windows path under Wine; nothing elsewhere.
inline std::optional<Text> WinePosixPath(const Text& path) {
  using ToUnix = char*(CDECL*)(const wchar_t*);
  const auto toUnix = reinterpret_cast<ToUnix>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (toUnix == nullptr) return std::nullopt;
  char* unixPath = toUnix(FsPath(path).c_str());
  if (unixPath == nullptr) return std::nullopt;
  const Text result = unixPath;
  ::HeapFree(::GetProcessHeap(), 0, unixPath);
  return result;
}

// True when a directory listing shows the name (a dangling link too).
inline bool IsListed(const Text& path) {
  WIN32_FIND_DATAW found;
  const HANDLE search = ::FindFirstFileW(FsPath(path).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  ::FindClose(search);
  return true;
}

// Runs a POSIX program under Wine, which starts one by its path on drive Z:, and waits for it.
inline bool RunPosixProgramUnderWine(const std::vector<Text>& arguments) {
  std::wstring line;
  for (const Text& argument : arguments) {
    const WideText wide = ToWide("\"" + argument + "\" ", CodePage::Utf8);
    line.append(wide.begin(), wide.end());
  }
  const WideText program = ToWide("Z:" + NativePath(arguments[0]), CodePage::Utf8);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(std::wstring(program.begin(), program.end()).c_str(), line.data(), nullptr,
                        nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    return false;
  }
  ::WaitForSingleObject(process.hProcess, 10000);
  ::CloseHandle(process.hProcess);
  ::CloseHandle(process.hThread);
  return true;
}

// Wine 8 makes nothing on CreateSymbolicLinkW: there the link is a POSIX one, made by /bin/ln,
// which is what Wine shows as a symbolic link.
inline bool MakePosixLinkUnderWine(const Text& target, const Text& path) {
  const std::optional<Text> link = WinePosixPath(path);
  std::optional<Text> to = target;
  if (target.size() > 1 && target[1] == ':') {
    to = WinePosixPath(target);
  } else {
    for (char& c : *to) c = c == '\\' ? '/' : c;
  }
  if (!link || !to || !RunPosixProgramUnderWine({"/bin/ln", "-s", *to, *link})) return false;
  // Wine does not wait for a POSIX process: look until the link is there.
  for (int i = 0; i < 200 && !IsListed(path); ++i) ::Sleep(10);
  return IsListed(path);
}

// Removes a link made so. Not with DeleteFileW: Wine deletes a POSIX link's target.
inline void RemovePosixLinkUnderWine(const Text& path) {
  const std::optional<Text> link = WinePosixPath(path);
  if (!link) return;
  RunPosixProgramUnderWine({"/bin/rm", "-f", *link});
  for (int i = 0; i < 200 && IsListed(path); ++i) ::Sleep(10);
}
#endif

// Makes path a symbolic link to target (a folder link where folder is true). False when the
// system refuses, or cannot show what it made as a link: Wine 8 shows a link to a file as that
// file and lists a link to nothing not at all, so there such a link is taken away again and
// the test goes on without it.
inline bool MakeSymbolicLink(const Text& target, const Text& path, bool folder = false) {
#ifdef _WIN32
  const std::wstring to = FsPath(target).native();
  const std::wstring at = FsPath(path).native();
  const DWORD flags =
      SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE | (folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0);
  if (::CreateSymbolicLinkW(at.c_str(), to.c_str(), flags) && IsListed(path)) return true;
  if (!MakePosixLinkUnderWine(target, path)) {
    RemovePosixLinkUnderWine(path);  // a link to nothing, which Wine does not list
    return false;
  }
  const DWORD attributes = ::GetFileAttributesW(at.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
    return true;
  RemovePosixLinkUnderWine(path);
  return false;
#else
  (void)folder;
  return ::symlink(target.c_str(), path.c_str()) == 0;
#endif
}

}  // namespace mirvane::test
