#pragma once
// What the two halves of the Windows file services share; not for use outside files/.
//
// Descriptors are C runtime descriptors made with _open_osfhandle over a HANDLE, so that
// the rest of the program keeps its int descriptors; HandleOf gives the HANDLE back.
// Paths and names are the active code page's bytes; they become wide text here, at this one
// boundary, and every call below is a wide-character one.
//
// The folder jobs' calls open names relative to an open folder with NtCreateFile
// (OBJECT_ATTRIBUTES.RootDirectory) and FILE_OPEN_REPARSE_POINT, so that a name swapped
// for a symbolic link or a junction is opened as the link itself and refused. What Wine 8
// does differently is written where it matters.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <winternl.h>

#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/Types.h"
#include "files/Files.h"

namespace mirvane::detail {

[[noreturn]] void Fail(const char* what, const Text& path, int error);
void WriteContent(int fd, const Text& path, const std::function<void(const ByteSink&)>& produce);

inline constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Opens path (following links) with the access given; a folder too. INVALID_HANDLE_VALUE
// with the last error set when it cannot. path is read as a typed path (Win32PathOf).
HANDLE OpenPath(const std::wstring& path, DWORD access);
// The full path of a path, with "." and ".." taken away (nothing is looked up).
std::optional<std::wstring> FullPathOf(const std::wstring& path);
// A full path ("C:\a", "\\server\share\a") in the form that the system takes past MAX_PATH
// and without changing a name ("\\?\C:\a", "\\?\UNC\server\share\a"): for paths that name
// exactly what they say (a final path, a full path already read). Any other path as it is.
std::wstring LongPathOf(const std::wstring& full);
// A path as the user typed it, read as Windows reads a typed path (relative to the current
// folder; "." and "..", a device name, trailing dots and spaces as Windows takes them), in
// the long form, so that a long path works like a short one.
std::wstring Win32PathOf(const std::wstring& path);
// The object name of an open file or folder ("\Device\HarddiskVolume1\site\a", under Wine
// "\??\C:\site\a"): it opens the same file again with NtCreateFile whatever its length and
// whatever its names are; a root's ends in "\". Nothing when it cannot be had.
std::optional<std::wstring> ObjectNameOf(HANDLE file);
// Splits a full path into its folder and its last name. False for a root ("C:",
// "\server\share").
[[nodiscard]] bool SplitFullPath(std::wstring full, std::wstring& folder, std::wstring& name);

// The error number that a Win32 error or an NTSTATUS stands for.
int ErrorOfWin32(DWORD error);
int ErrorOfStatus(NTSTATUS status);
inline int LastError() { return ErrorOfWin32(::GetLastError()); }

// The HANDLE under a descriptor (INVALID_HANDLE_VALUE for none).
HANDLE HandleOf(int fd);
// Wraps a HANDLE in a descriptor that handle then holds; on failure closes the HANDLE.
// 0 or the error.
[[nodiscard]] int Adopt(HANDLE raw, FileHandle& handle);

// Text in the paths' code page (files/PathCodePage.h: the system's, CP_ACP, unless the program
// chose another) to wide text, or nothing when the bytes are no
// whole characters of it or would not come back as the same bytes: such a path names no
// real file.
std::optional<std::wstring> WideOf(std::string_view text);
// Wide text to the paths' code page's bytes, or nothing when a character has none (or the
// bytes would not turn back into the same wide text).
std::optional<Text> TextOf(std::wstring_view wide);
// The bytes of wide text for showing only: every character that has no bytes is "?".
Text ShownTextOf(std::wstring_view wide);

// NtCreateFile of name relative to the open folder root (an empty name opens root again).
[[nodiscard]] NTSTATUS OpenRelative(HANDLE root, const std::wstring& name, ACCESS_MASK access,
                                    ULONG share, ULONG disposition, ULONG options, HANDLE& opened,
                                    ULONG attributes = 0, PSECURITY_DESCRIPTOR security = nullptr,
                                    ULONG_PTR* information = nullptr);
[[nodiscard]] NTSTATUS SetInformation(HANDLE file, void* information, ULONG size,
                                      int informationClass);

// The file's attributes, or nothing.
std::optional<DWORD> AttributesOf(HANDLE file);

// What a file is to the folder jobs by its attributes and, for a reparse point, its tag
// alone: a link (a symbolic link, a junction, and every tag that the system marks as standing
// for another name), something that holds no page (a socket, FIFO or device of the Linux
// subsystem), or an ordinary file or folder (no reparse point, or one whose content a filter
// of the system serves: a cloud placeholder, a deduplicated or a compressed file...).
enum class ReparseKind { kOrdinary, kLink, kSpecial };
ReparseKind ReparseKindOf(DWORD attributes, DWORD tag);
// The same for an open file (FILE_ATTRIBUTE_TAG_INFO); nothing when it cannot be read.
std::optional<ReparseKind> ReparseKindOfFile(HANDLE file);
// FILETIME to seconds since 1970.
std::time_t TimeOf(const FILETIME& time);
// The final path of an open file or folder with "\\?\" (or "\\?\UNC\") taken off.
std::optional<std::wstring> FinalPathOf(HANDLE file);

// Whether the program runs under Wine, with its calls for Unix names.
bool UnderWine();
// What is above a folder that is the root of its final path: nothing (a volume's top, or
// under Wine the Unix root), the folder above it (under Wine, a drive's root is a Unix
// folder, found among the places a drive's folder may be: opened into above), or what
// cannot be known (under Wine, a drive's folder found nowhere).
enum class AboveRoot { kNothing, kFound, kUnknown };
AboveRoot OpenAboveRoot(HANDLE root, FileHandle& above);

// The synthesised POSIX mode of a file with these attributes (Windows has no modes: a
// read-only file is 0444, any other 0666; a folder 0777).
mode_t ModeOfAttributes(DWORD attributes);

// Writes the content made by produce as name in the open folder, in place of what is there:
// a temporary file of the folder (".mirvane-XXXXXX.tmp") made with the discretionary ACL of
// like (when like is open; else the folder's inherited one) and the hidden, system,
// not-indexed and archive attributes of like, written, made read-only when mode has no write
// bit, and renamed over name last. like may be the very file that is replaced: where the
// system cannot replace a file that is still open it is closed before the rename. On failure
// the temporary file is gone and name is as it was. 0 or the error; temporaryRefused (when
// given) tells whether the folder refused the temporary file. An exception from produce
// goes on, the temporary file removed.
[[nodiscard]] int ReplaceInFolder(HANDLE folder, const std::wstring& name, FileHandle* like,
                                  mode_t mode, const std::function<void(const ByteSink&)>& produce,
                                  std::time_t& modified, bool* temporaryRefused = nullptr);

}  // namespace mirvane::detail
