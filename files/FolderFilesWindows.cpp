// The folder jobs' file services on Windows. Every name is opened relative to an open folder
// (NtCreateFile with RootDirectory) with FILE_OPEN_REPARSE_POINT: a symbolic link or a
// junction is opened as itself and refused, never followed. Other reparse points (cloud
// placeholders, deduplicated or compressed files) are told apart by their tag
// (detail::ReparseKindOf) and are ordinary files: a page of them is read through the system's
// filter, opened again without FILE_OPEN_REPARSE_POINT, and only while it is the same file.
//
// What Wine 8 does, measured, and what was chosen for it:
// - CreateSymbolicLinkW reports success and makes nothing. A Unix symbolic link to a file is
//   shown as the file itself (no reparse attribute) and followed by every open: Wine gives no
//   way to tell it, so under Wine a link to a file is followed. A Unix link to a folder is
//   listed with FILE_ATTRIBUTE_REPARSE_POINT but still followed by FILE_OPEN_REPARSE_POINT;
//   so a subfolder is also looked up in its parent's listing and refused when listed so.
// - NtCreateFile relative to a folder with the name ".." fails (STATUS_OBJECT_NAME_INVALID):
//   a parent is opened again by the final path of its child (GetFinalPathNameByHandleW) and
//   checked by its identity (volume serial number and file index), which is the same
//   guarantee.
// - FileRenameInformationEx and FileDispositionInformationEx are not implemented: the plain
//   classes are used when they are missing (see ReplaceInFolder).
// - Named objects work as on Windows: the folder holds are named objects (see FolderHold).
#include <sys/stat.h>
#include <algorithm>
#include <cerrno>
#include <functional>
#include <mutex>
#include <new>
#include <set>
#include <cwchar>
#include <optional>
#include <utility>
#include <vector>

#include "files/FolderFiles.h"
#include "files/InternalWindows.h"
// After windows.h, which InternalWindows.h brings.
#include <winioctl.h>
#include "base/Memory.h"

namespace mirvane {
namespace {

using detail::AttributesOf;
using detail::ErrorOfStatus;
using detail::HandleOf;
using detail::kShareAll;
using detail::LastError;
using detail::OpenRelative;
using detail::ReparseKind;
using detail::ReparseKindOf;
using detail::ReparseKindOfFile;

// What a folder is opened with: listing, its attributes, and opening names below it.
constexpr ACCESS_MASK kFolderAccess =
    FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | FILE_TRAVERSE | SYNCHRONIZE;
constexpr ULONG kFolderOptions =
    FILE_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_REPARSE_POINT;
constexpr ULONG kFileOptions =
    FILE_NON_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_REPARSE_POINT;
// An open of a name whatever it is (a file, a folder, a link), for its attributes and times.
constexpr ULONG kAnyOptions = FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_REPARSE_POINT;

constexpr int kFileDispositionInformation = 13;
constexpr int kFileDispositionInformationEx = 64;
constexpr ULONG kDispositionDelete = 0x1;
constexpr ULONG kDispositionPosixSemantics = 0x2;
constexpr NTSTATUS kNoMoreFiles = static_cast<NTSTATUS>(0x80000006);
constexpr NTSTATUS kNoMoreEntries = static_cast<NTSTATUS>(0x8000001A);
constexpr NTSTATUS kFileIsADirectory = static_cast<NTSTATUS>(0xC00000BA);
constexpr NTSTATUS kNotADirectory = static_cast<NTSTATUS>(0xC0000103);
constexpr ULONG_PTR kFileCreated = 2;

using QueryDirectoryFile = NTSTATUS(NTAPI*)(HANDLE, HANDLE, PVOID, PVOID, PIO_STATUS_BLOCK, PVOID,
                                            ULONG, ULONG, BOOLEAN, PUNICODE_STRING, BOOLEAN);
QueryDirectoryFile QueryDirectory() {
  static const auto query = reinterpret_cast<QueryDirectoryFile>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtQueryDirectoryFile")));
  return query;
}

// A name of a folder as wide text: one name, not a path. Nothing when it is none.
std::optional<std::wstring> NameOf(const Text& name) {
  std::optional<std::wstring> wide = detail::WideOf(name);
  if (!wide || wide->empty() || *wide == L"." || *wide == L".." ||
      wide->find_first_of(L"\\/") != std::wstring::npos) {
    return std::nullopt;
  }
  return wide;
}

// A name that does not convert, or is no single name, names no file of the folder.
constexpr int kNoSuchName = ENOENT;

std::error_code Adopted(HANDLE raw, FileHandle& handle) {
  return SystemError(detail::Adopt(raw, handle));
}

// What a name of the folder is, a link's own kind. Empty or the error.
std::error_code ReparseKindAt(HANDLE folder, const std::wstring& name, ReparseKind& kind) {
  HANDLE file = INVALID_HANDLE_VALUE;
  const NTSTATUS status = OpenRelative(folder, name, FILE_READ_ATTRIBUTES | SYNCHRONIZE, kShareAll,
                                       FILE_OPEN, kAnyOptions, file);
  if (status < 0) return SystemError(ErrorOfStatus(status));
  const std::optional<ReparseKind> found = ReparseKindOfFile(file);
  ::CloseHandle(file);
  if (!found) return SystemError(LastError());
  kind = *found;
  return {};
}

// The error that a file or folder of this kind is refused with; empty for an ordinary one.
std::error_code RefusalOf(ReparseKind kind) {
  return kind == ReparseKind::kLink      ? make_error_code(FileErrc::kIsSymbolicLink)
         : kind == ReparseKind::kSpecial ? make_error_code(FileErrc::kNotRegularFile)
                                         : std::error_code();
}

// One entry of a FileIdFullDirectoryInformation listing.
struct IdFullEntry {
  ULONG NextEntryOffset;
  ULONG FileIndex;
  LARGE_INTEGER CreationTime, LastAccessTime, LastWriteTime, ChangeTime, EndOfFile, AllocationSize;
  ULONG FileAttributes;
  ULONG FileNameLength;
  ULONG EaSize;
  LARGE_INTEGER FileId;
  WCHAR FileName[1];
};
constexpr int kFileIdFullDirectoryInformation = 38;

// One entry of a FileFullDirectoryInformation listing.
struct FullEntry {
  ULONG NextEntryOffset;
  ULONG FileIndex;
  LARGE_INTEGER CreationTime, LastAccessTime, LastWriteTime, ChangeTime, EndOfFile, AllocationSize;
  ULONG FileAttributes;
  ULONG FileNameLength;
  ULONG EaSize;
  WCHAR FileName[1];
};
constexpr int kFileFullDirectoryInformation = 2;

// Whether the subfolder opened by name is what the folder's own listing shows by that name:
// empty when it is a folder and the same file; kIsSymbolicLink when the listing shows a reparse
// point or another file (Wine follows a link to a folder even when asked not to; it lists the
// link as a reparse point with the id of where it leads, and the name may have been swapped
// back for a folder since the open); kFolderMoved when the name is no longer listed.
std::error_code CheckListedAsOpened(HANDLE folder, const std::wstring& name, HANDLE opened) {
  // A fresh description: a search pattern stays with the description that it was given to.
  HANDLE again = INVALID_HANDLE_VALUE;
  NTSTATUS status =
      OpenRelative(folder, L"", FILE_LIST_DIRECTORY | SYNCHRONIZE, kShareAll, FILE_OPEN,
                   FILE_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT, again);
  if (status < 0) return SystemError(ErrorOfStatus(status));
  alignas(8) char buffer[sizeof(IdFullEntry) + 1024 * sizeof(wchar_t)];
  UNICODE_STRING pattern;
  pattern.Buffer = const_cast<PWSTR>(name.c_str());
  pattern.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  pattern.MaximumLength = pattern.Length;
  IO_STATUS_BLOCK io{};
  status = QueryDirectory()(again, nullptr, nullptr, nullptr, &io, buffer, sizeof buffer,
                            kFileIdFullDirectoryInformation, TRUE, &pattern, TRUE);
  ::CloseHandle(again);
  if (status < 0) return FileErrc::kFolderMoved;
  const auto* entry = reinterpret_cast<const IdFullEntry*>(buffer);
  if (::CompareStringOrdinal(entry->FileName, static_cast<int>(entry->FileNameLength / 2),
                             name.c_str(), static_cast<int>(name.size()), TRUE) != CSTR_EQUAL) {
    return FileErrc::kFolderMoved;
  }
  // For a reparse point the listing's EaSize is its tag.
  if (ReparseKindOf(entry->FileAttributes, entry->EaSize) != ReparseKind::kOrdinary)
    return FileErrc::kIsSymbolicLink;
  // An id that the file system does not keep (0, or all ones) tells nothing.
  const auto listed = static_cast<std::uint64_t>(entry->FileId.QuadPart);
  BY_HANDLE_FILE_INFORMATION info;
  if (listed != 0 && listed != ~std::uint64_t{0} && ::GetFileInformationByHandle(opened, &info) &&
      ((static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow) != listed) {
    return FileErrc::kIsSymbolicLink;
  }
  return {};
}

// The error of an open that failed because of what name is: kIsSymbolicLink for a link,
// kNotRegularFile for a folder opened as a file.
std::error_code OpenErrorAt(HANDLE folder, const std::wstring& name, NTSTATUS status) {
  if (status == kFileIsADirectory || status == kNotADirectory) {
    ReparseKind kind = ReparseKind::kOrdinary;
    if (!ReparseKindAt(folder, name, kind) && kind == ReparseKind::kLink)
      return FileErrc::kIsSymbolicLink;
    return status == kFileIsADirectory ? make_error_code(FileErrc::kNotRegularFile)
                                       : SystemError(ENOTDIR);
  }
  return SystemError(ErrorOfStatus(status));
}

// Opens (or makes, with FILE_OPEN_IF) the subfolder name of parent without following a link.
std::function<void(const Text&)>& SubfolderOpenedHook() {
  static std::function<void(const Text&)> hook;
  return hook;
}

std::error_code OpenFolderAt(int parent, const Text& name, ULONG disposition, FileHandle& folder,
                             bool& created) {
  created = false;
  folder.Reset();
  const std::optional<std::wstring> wide = NameOf(name);
  if (!wide) return SystemError(kNoSuchName);
  const HANDLE parentHandle = HandleOf(parent);
  HANDLE raw = INVALID_HANDLE_VALUE;
  ULONG_PTR information = 0;
  const NTSTATUS status = OpenRelative(parentHandle, *wide, kFolderAccess, kShareAll, disposition,
                                       kFolderOptions, raw, 0, nullptr, &information);
  if (status < 0) return OpenErrorAt(parentHandle, *wide, status);
  created = information == kFileCreated;
  if (SubfolderOpenedHook()) SubfolderOpenedHook()(name);
  const std::optional<ReparseKind> kind = ReparseKindOfFile(raw);
  // A folder that is a reparse point of another kind than a link (a cloud folder) is a folder.
  const std::error_code error = !kind ? SystemError(LastError())
                                : *kind != ReparseKind::kOrdinary
                                    ? make_error_code(FileErrc::kIsSymbolicLink)
                                : created ? std::error_code()
                                          : CheckListedAsOpened(parentHandle, *wide, raw);
  if (error) {
    ::CloseHandle(raw);
    return error;
  }
  return Adopted(raw, folder);
}

// Opens a folder by its path (links in it followed) with the access and share mode given.
std::error_code OpenFolderPath(const std::wstring& path, ACCESS_MASK access, DWORD share,
                               FileHandle& folder) {
  folder.Reset();
  const HANDLE raw = ::CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (raw == INVALID_HANDLE_VALUE) return SystemError(LastError());
  const std::optional<DWORD> attributes = AttributesOf(raw);
  if (!attributes || !(*attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    const int error = attributes ? ENOTDIR : LastError();
    ::CloseHandle(raw);
    return SystemError(error);
  }
  return Adopted(raw, folder);
}

std::error_code IdentityOf(HANDLE handle, FolderIdentity& identity) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(handle, &info)) return SystemError(LastError());
  identity.device = info.dwVolumeSerialNumber;
  identity.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return {};
}

bool operator==(const FolderIdentity& a, const FolderIdentity& b) {
  return a.device == b.device && a.inode == b.inode;
}

// Opens the folder that holds the open file or folder, by its final path taken as it is
// ("\\?\"): no length limit, device name or trailing dot gets in the way. Empty, kFolderMoved for
// a root, or the error.
std::error_code OpenParentByPath(HANDLE of, ACCESS_MASK access, FileHandle& parent) {
  parent.Reset();
  const std::optional<std::wstring> path = detail::FinalPathOf(of);
  if (!path) return SystemError(LastError() ? LastError() : EIO);
  std::wstring up, name;
  if (!detail::SplitFullPath(*path, up, name))
    return FileErrc::kFolderMoved;  // a root has no parent
  return OpenFolderPath(detail::LongPathOf(up), access, kShareAll, parent);
}

// Reads the rest of an open file into bytes. Empty or the error.
std::error_code ReadAll(HANDLE file, std::size_t size, Text& bytes) {
  bytes.clear();
  detail::ReserveLarge(bytes, size + 1);
  bytes.resize(size + 1);
  std::size_t filled = 0;
  for (;;) {
    if (filled == bytes.size()) bytes.resize(bytes.size() * 2);  // it grew
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - filled, 1u << 30));
    DWORD got = 0;
    if (!::ReadFile(file, bytes.data() + filled, want, &got, nullptr))
      return SystemError(LastError());
    if (got == 0) break;
    filled += got;
    if (filled == size && filled < bytes.size()) {
      // Where the size said; one more read shows whether it is the end.
      continue;
    }
  }
  bytes.resize(filled);
  return {};
}

}  // namespace

void SetSubfolderOpenedHookForTests(std::function<void(const Text&)> hook) {
  SubfolderOpenedHook() = std::move(hook);
}

std::error_code OpenFolder(const Text& path, FileHandle& folder) {
  const std::optional<std::wstring> wide = detail::WideOf(path);
  if (!wide || wide->empty()) return SystemError(ENOENT);
  return OpenFolderPath(detail::Win32PathOf(*wide), kFolderAccess, kShareAll, folder);
}

std::error_code OpenSubfolder(int parent, const Text& name, FileHandle& folder) {
  bool created = false;
  return OpenFolderAt(parent, name, FILE_OPEN, folder, created);
}

std::error_code ReopenFolder(int folder, FileHandle& again) {
  again.Reset();
  HANDLE raw = INVALID_HANDLE_VALUE;
  const NTSTATUS status = OpenRelative(HandleOf(folder), L"", kFolderAccess, kShareAll, FILE_OPEN,
                                       FILE_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT, raw);
  if (status < 0) return SystemError(ErrorOfStatus(status));
  return Adopted(raw, again);
}

std::error_code IdentifyFolder(int folder, FolderIdentity& identity) {
  return IdentityOf(HandleOf(folder), identity);
}

std::error_code OpenParentFolder(int child, const FolderIdentity& expected, FileHandle& parent) {
  parent.Reset();
  FileHandle up;
  if (const std::error_code error = OpenParentByPath(HandleOf(child), kFolderAccess, up))
    return error;
  FolderIdentity found;
  if (const std::error_code error = IdentifyFolder(up.get(), found)) return error;
  if (!(found == expected)) return FileErrc::kFolderMoved;
  parent = std::move(up);
  return {};
}

std::error_code FolderLiesWithin(int folder, const FolderIdentity& outer, bool& within) {
  within = false;
  FolderIdentity identity;
  if (const std::error_code error = IdentifyFolder(folder, identity)) return error;
  // A final path has no link left in it: its folders are the folder's ancestors.
  FileHandle current;
  HANDLE at = HandleOf(folder);
  for (;;) {
    if (identity == outer) {
      within = true;
      return {};
    }
    FileHandle up;
    const std::error_code error = OpenParentByPath(at, FILE_READ_ATTRIBUTES | SYNCHRONIZE, up);
    if (error == FileErrc::kFolderMoved) {
      // A root of final paths: a volume's top, or under Wine a drive's folder in the Unix tree
      // (what is above one found nowhere cannot be told).
      const detail::AboveRoot above = detail::OpenAboveRoot(at, up);
      if (above == detail::AboveRoot::kNothing) return {};
      if (above == detail::AboveRoot::kUnknown) return SystemError(EXDEV);
    } else if (error) {
      return error;
    }
    if (const std::error_code identified = IdentifyFolder(up.get(), identity)) return identified;
    current = std::move(up);
    at = HandleOf(current.get());
  }
}

std::error_code ListFolder(int folder, std::vector<FolderEntry>& entries) {
  entries.clear();
  const HANDLE handle = HandleOf(folder);
  alignas(8) static thread_local char buffer[65536];
  for (bool first = true;; first = false) {
    IO_STATUS_BLOCK io{};
    const NTSTATUS status =
        QueryDirectory()(handle, nullptr, nullptr, nullptr, &io, buffer, sizeof buffer,
                         kFileFullDirectoryInformation, FALSE, nullptr, first ? TRUE : FALSE);
    if (status == kNoMoreFiles) break;
    if (status < 0) return SystemError(ErrorOfStatus(status));
    if (io.Information == 0) break;
    for (std::size_t at = 0;;) {
      const auto* entry = reinterpret_cast<const FullEntry*>(buffer + at);
      const std::wstring_view name(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
      if (name != L"." && name != L"..") {
        const DWORD attributes = entry->FileAttributes;
        // For a reparse point the listing's EaSize is its tag.
        const ReparseKind reparse = ReparseKindOf(attributes, entry->EaSize);
        const bool folderEntry =
            (attributes & FILE_ATTRIBUTE_DIRECTORY) && reparse == ReparseKind::kOrdinary;
        FolderEntry item;
        if (std::optional<Text> bytes = detail::TextOf(name)) {
          item.name = std::move(*bytes);
          item.kind = reparse == ReparseKind::kLink      ? EntryKind::kLink
                      : reparse == ReparseKind::kSpecial ? EntryKind::kOther
                      : folderEntry                      ? EntryKind::kFolder
                                                         : EntryKind::kFile;
        } else {
          // Bytes that stand in for the name would name another file, or none: the entry is
          // shown, and its work fails, by a name that names nothing.
          item.name = detail::ShownTextOf(name);
          item.kind = folderEntry ? EntryKind::kUnnamedFolder : EntryKind::kUnnamed;
        }
        entries.push_back(std::move(item));
      }
      if (entry->NextEntryOffset == 0) break;
      at += entry->NextEntryOffset;
    }
  }
  // Byte order of the names in the code page, so that every run hands them over alike.
  std::sort(entries.begin(), entries.end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  return {};
}

std::optional<std::time_t> ModifiedAt(int folder, const Text& name) {
  const std::optional<std::wstring> wide = NameOf(name);
  if (!wide) return std::nullopt;
  HANDLE file = INVALID_HANDLE_VALUE;
  if (OpenRelative(HandleOf(folder), *wide, FILE_READ_ATTRIBUTES | SYNCHRONIZE, kShareAll,
                   FILE_OPEN, kAnyOptions, file) < 0) {
    return std::nullopt;
  }
  FILETIME written;
  const bool ok = ::GetFileTime(file, nullptr, nullptr, &written);
  ::CloseHandle(file);
  if (!ok) return std::nullopt;
  return detail::TimeOf(written);
}

std::error_code OpenFileAt(int folder, const Text& name, bool forWriting, OpenedFile& file) {
  file.writeError.clear();
  file.handle.Reset();
  const std::optional<std::wstring> wide = NameOf(name);
  if (!wide) return SystemError(kNoSuchName);
  const HANDLE folderHandle = HandleOf(folder);
  // Shared for deleting: the file may be replaced while it is open.
  constexpr ACCESS_MASK kRead = FILE_READ_DATA | FILE_READ_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE;
  HANDLE raw = INVALID_HANDLE_VALUE;
  ACCESS_MASK access = kRead;
  if (forWriting) {
    access = kRead | FILE_WRITE_DATA;
    const NTSTATUS status =
        OpenRelative(folderHandle, *wide, access, kShareAll, FILE_OPEN, kFileOptions, raw);
    if (status < 0) {
      const std::error_code error = OpenErrorAt(folderHandle, *wide, status);
      file.writeError = error;
      if (error == FileErrc::kIsSymbolicLink || error == FileErrc::kNotRegularFile ||
          error == SystemError(ENOENT) || error == SystemError(ENAMETOOLONG)) {
        return error;
      }
    }
  }
  if (raw == INVALID_HANDLE_VALUE) {
    access = kRead;
    NTSTATUS status =
        OpenRelative(folderHandle, *wide, access, kShareAll, FILE_OPEN, kFileOptions, raw);
    if (status < 0) return OpenErrorAt(folderHandle, *wide, status);
  }
  if (const std::error_code error = Adopted(raw, file.handle)) return error;
  HANDLE handle = HandleOf(file.handle.get());
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(handle, &info)) return SystemError(LastError());
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    const std::optional<ReparseKind> kind = ReparseKindOfFile(handle);
    if (!kind || *kind != ReparseKind::kOrdinary) {
      file.handle.Reset();
      return kind ? RefusalOf(*kind) : SystemError(LastError());
    }
    // A file whose content a filter serves (cloud, deduplicated, compressed): opened as the
    // reparse point it would read as the filter's stub, so it is opened again through the
    // filter, and kept only while that is the same file (a name swapped for a link since
    // would lead elsewhere).
    HANDLE again = INVALID_HANDLE_VALUE;
    const NTSTATUS status =
        OpenRelative(folderHandle, *wide, access, kShareAll, FILE_OPEN,
                     FILE_NON_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT, again);
    if (status < 0) {
      file.handle.Reset();
      return OpenErrorAt(folderHandle, *wide, status);
    }
    BY_HANDLE_FILE_INFORMATION through;
    const bool same = ::GetFileInformationByHandle(again, &through) &&
                      through.dwVolumeSerialNumber == info.dwVolumeSerialNumber &&
                      through.nFileIndexHigh == info.nFileIndexHigh &&
                      through.nFileIndexLow == info.nFileIndexLow;
    file.handle.Reset();
    if (!same) {
      ::CloseHandle(again);
      return FileErrc::kIsSymbolicLink;
    }
    if (const std::error_code error = Adopted(again, file.handle)) return error;
    handle = HandleOf(file.handle.get());
    info = through;
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
      ::GetFileType(handle) != FILE_TYPE_DISK) {
    file.handle.Reset();
    return FileErrc::kNotRegularFile;
  }
  // A read-only file may not be written, whatever an open for writing allowed (Wine run by
  // root lets it be opened so).
  if (forWriting && !file.writeError && (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY)) {
    file.writeError = SystemError(EACCES);
  }
  file.mode = detail::ModeOfAttributes(info.dwFileAttributes);
  file.owner = 0;
  file.group = 0;
  file.modified = detail::TimeOf(info.ftLastWriteTime);
  file.size = static_cast<std::size_t>((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) |
                                       info.nFileSizeLow);
  return {};
}

std::error_code ReadFileAt(int folder, const Text& name, bool forWriting, OpenedFile& file) {
  if (const std::error_code error = OpenFileAt(folder, name, forWriting, file)) return error;
  return ReadAll(HandleOf(file.handle.get()), file.size, file.bytes);
}

std::error_code CheckReplaceableAt(int folder, const Text& name) {
  const std::optional<std::wstring> wide = NameOf(name);
  if (!wide) return SystemError(kNoSuchName);
  HANDLE file = INVALID_HANDLE_VALUE;
  const NTSTATUS status = OpenRelative(HandleOf(folder), *wide, FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                       kShareAll, FILE_OPEN, kAnyOptions, file);
  if (status < 0) {
    const int error = ErrorOfStatus(status);
    return error == ENOENT ? std::error_code() : SystemError(error);
  }
  const std::optional<DWORD> attributes = AttributesOf(file);
  const std::optional<ReparseKind> kind = ReparseKindOfFile(file);
  const DWORD type = ::GetFileType(file);
  ::CloseHandle(file);
  if (!attributes || !kind) return SystemError(EIO);
  if (const std::error_code refused = RefusalOf(*kind)) return refused;
  if ((*attributes & FILE_ATTRIBUTE_DIRECTORY) || type != FILE_TYPE_DISK)
    return FileErrc::kNotRegularFile;
  return {};
}

std::error_code PeekFileAt(int folder, const Text& name, bool checkWriting, OpenedFile& file) {
  // Opened for reading only, with no access that could write it.
  if (const std::error_code error = ReadFileAt(folder, name, false, file)) return error;
  // A read-only file may not be written (OpenFileAt says so of one opened for writing).
  if (checkWriting && (file.mode & 0222) == 0) file.writeError = SystemError(EACCES);
  return {};
}

std::error_code PredictReplaceAt(int folder, const Text& name, bool) {
  const std::optional<std::wstring> wide = NameOf(name);
  if (!wide) return SystemError(kNoSuchName);
  // A name longer than the volume takes is found missing, and then cannot be made.
  DWORD longest = 0;
  if (::GetVolumeInformationByHandleW(HandleOf(folder), nullptr, 0, nullptr, &longest, nullptr,
                                      nullptr, 0) &&
      wide->size() > longest) {
    return SystemError(ENAMETOOLONG);
  }
  if (const std::error_code error = CheckReplaceableAt(folder, name)) return error;
  HANDLE file = INVALID_HANDLE_VALUE;
  if (OpenRelative(HandleOf(folder), *wide, FILE_READ_ATTRIBUTES | SYNCHRONIZE, kShareAll,
                   FILE_OPEN, kAnyOptions, file) < 0) {
    return {};  // missing: a new file is made
  }
  const std::optional<DWORD> attributes = AttributesOf(file);
  ::CloseHandle(file);
  // A read-only file is not replaced (ReplaceFileAt refuses it).
  if (attributes && (*attributes & FILE_ATTRIBUTE_READONLY)) return SystemError(EACCES);
  return {};
}

bool WouldKeepOwner(int, const OpenedFile&) { return true; }

std::error_code ReplaceFileAt(int folder, const Text& name, const OpenedFile& like, mode_t mode,
                              const ByteProducer& produce, std::time_t& modified,
                              bool* ownerChanged) {
  // The new file takes the security descriptor of like whole, its owner included.
  if (ownerChanged) *ownerChanged = false;
  const std::optional<std::wstring> wide = NameOf(name);
  if (!wide) return SystemError(kNoSuchName);
  // like's handle is closed first where it is the file replaced and the system cannot replace
  // an open file (see ReplaceInFolder).
  FileHandle* likeHandle = const_cast<FileHandle*>(&like.handle);
  try {
    return SystemError(
        detail::ReplaceInFolder(HandleOf(folder), *wide, likeHandle, mode, produce, modified));
  } catch (const FileError& failure) {
    return SystemError(failure.error() != 0 ? failure.error() : EIO);
  } catch (const std::bad_alloc&) {
    return SystemError(ENOMEM);
  }
}

std::error_code CopyTimesAt(int folder, const Text& name, int like) {
  FILETIME accessed, written;
  if (!::GetFileTime(HandleOf(like), nullptr, &accessed, &written)) return SystemError(LastError());
  const std::optional<std::wstring> wide = NameOf(name);
  if (!wide) return SystemError(kNoSuchName);
  HANDLE file = INVALID_HANDLE_VALUE;
  const NTSTATUS status = OpenRelative(HandleOf(folder), *wide, FILE_WRITE_ATTRIBUTES | SYNCHRONIZE,
                                       kShareAll, FILE_OPEN, kAnyOptions, file);
  if (status < 0) return SystemError(ErrorOfStatus(status));
  const bool ok = ::SetFileTime(file, nullptr, &accessed, &written);
  const int error = ok ? 0 : LastError();
  ::CloseHandle(file);
  return SystemError(error);
}

std::error_code KeepTimesAt(int folder, const Text& name, const OpenedFile& like) {
  // A read does not move a file's access time on here: its times now are those it was
  // opened with.
  return CopyTimesAt(folder, name, like.handle.get());
}

namespace {

// Hands the bytes of the file from offset at up to end (or its end, when it comes first) to
// sink; end < 0 reads to the end. The offset reached. Throws FileError.
LONGLONG StreamRange(HANDLE in, LONGLONG at, LONGLONG end, const Text& name, const ByteSink& sink) {
  thread_local Text buffer(1 << 20, '\0');
  LARGE_INTEGER position;
  position.QuadPart = at;
  if (!::SetFilePointerEx(in, position, nullptr, FILE_BEGIN)) {
    throw FileError("cannot read \"" + name + "\"", LastError());
  }
  while (end < 0 || at < end) {
    const LONGLONG left = end < 0 ? static_cast<LONGLONG>(buffer.size()) : end - at;
    const DWORD want = static_cast<DWORD>(std::min<LONGLONG>(left, buffer.size()));
    DWORD got = 0;
    if (!::ReadFile(in, buffer.data(), want, &got, nullptr)) {
      throw FileError("cannot read \"" + name + "\"", LastError());
    }
    if (got == 0) break;
    sink(std::string_view(buffer.data(), got));
    at += got;
  }
  return at;
}

// The allocated ranges of a sparse file up to size, in order; false when the system does not
// tell them (the file is then copied whole).
bool AllocatedRanges(HANDLE in, LONGLONG size, std::vector<FILE_ALLOCATED_RANGE_BUFFER>& ranges) {
  FILE_ALLOCATED_RANGE_BUFFER query;
  query.FileOffset.QuadPart = 0;
  query.Length.QuadPart = size;
  for (;;) {
    FILE_ALLOCATED_RANGE_BUFFER found[64];
    DWORD bytes = 0;
    const bool ok = ::DeviceIoControl(in, FSCTL_QUERY_ALLOCATED_RANGES, &query, sizeof query,
                                      found, sizeof found, &bytes, nullptr);
    const bool more = !ok && ::GetLastError() == ERROR_MORE_DATA;
    if (!ok && !more) return false;
    const std::size_t count = bytes / sizeof found[0];
    ranges.insert(ranges.end(), found, found + count);
    if (!more) return true;
    if (count == 0) return false;
    const LONGLONG next = found[count - 1].FileOffset.QuadPart + found[count - 1].Length.QuadPart;
    query.FileOffset.QuadPart = next;
    query.Length.QuadPart = size - next;
    if (query.Length.QuadPart <= 0) return true;
  }
}

// Hands a file's bytes to sink, a sparse file's unallocated ranges as holes, so that the copy
// is sparse as well and a file of terabytes of holes costs no more than its data.
void StreamKeepingHoles(HANDLE in, LONGLONG size, const Text& name, const ByteSink& sink) {
  const std::optional<DWORD> attributes = AttributesOf(in);
  std::vector<FILE_ALLOCATED_RANGE_BUFFER> ranges;
  LONGLONG at = 0;
  if (attributes && (*attributes & FILE_ATTRIBUTE_SPARSE_FILE) &&
      AllocatedRanges(in, size, ranges)) {
    for (const FILE_ALLOCATED_RANGE_BUFFER& range : ranges) {
      const LONGLONG start = std::max(range.FileOffset.QuadPart, at);
      const LONGLONG end = std::min(range.FileOffset.QuadPart + range.Length.QuadPart, size);
      if (end <= start) continue;
      if (start > at) sink(std::string_view(nullptr, static_cast<std::size_t>(start - at)));
      at = StreamRange(in, start, end, name, sink);
      if (at < end) return;  // the file shrank meanwhile
    }
    if (size > at) {
      sink(std::string_view(nullptr, static_cast<std::size_t>(size - at)));
      at = size;
    }
  }
  // A file that is not sparse, and what the file grew by meanwhile.
  StreamRange(in, at, -1, name, sink);
}

}  // namespace

std::error_code CopyFileAt(int from, const Text& name, int to) {
  OpenedFile source;
  if (const std::error_code error = OpenFileAt(from, name, false, source)) return error;
  if (const std::error_code error = CheckReplaceableAt(to, name)) return error;
  std::time_t ignored = 0;
  const HANDLE in = HandleOf(source.handle.get());
  const std::error_code error = ReplaceFileAt(
      to, name, source, source.mode,
      [&](const ByteSink& sink) {
        // Streamed: a large file of the site is never held whole, and its holes stay holes.
        StreamKeepingHoles(in, static_cast<LONGLONG>(source.size), name, sink);
      },
      ignored);
  if (error) return error;
  return KeepTimesAt(to, name, source);
}

std::error_code OpenOrMakeSubfolder(int parent, const Text& name, FileHandle& folder,
                                    bool& created) {
  // A folder made here takes the ACL that its parent passes on, as every new folder does on
  // Windows.
  return OpenFolderAt(parent, name, FILE_OPEN_IF, folder, created);
}

std::error_code OpenOrMakeFolder(const Text& path, FileHandle& folder, bool& created) {
  created = false;
  const std::error_code error = OpenFolder(path, folder);
  if (error != std::errc::no_such_file_or_directory) return error;
  const std::optional<std::wstring> wide = detail::WideOf(path);
  if (!wide) return SystemError(ENOENT);
  const std::optional<std::wstring> full = detail::FullPathOf(*wide);
  if (!full) return SystemError(LastError());
  // The missing parents first, from the top down.
  std::vector<std::wstring> missing;
  std::wstring up = *full, name;
  while (detail::SplitFullPath(up, up, name)) {
    if (::GetFileAttributesW(detail::LongPathOf(up).c_str()) != INVALID_FILE_ATTRIBUTES) break;
    missing.push_back(up);
  }
  for (auto part = missing.rbegin(); part != missing.rend(); ++part) {
    if (!::CreateDirectoryW(detail::LongPathOf(*part).c_str(), nullptr) &&
        ::GetLastError() != ERROR_ALREADY_EXISTS) {
      return SystemError(LastError());
    }
  }
  if (::CreateDirectoryW(detail::LongPathOf(*full).c_str(), nullptr)) {
    created = true;
  } else if (::GetLastError() != ERROR_ALREADY_EXISTS) {
    return SystemError(LastError());
  }
  return OpenFolder(path, folder);
}

std::optional<mode_t> ModeOf(int fd) {
  const std::optional<DWORD> attributes = AttributesOf(HandleOf(fd));
  if (!attributes) return std::nullopt;
  return static_cast<mode_t>(detail::ModeOfAttributes(*attributes) & 07777);
}

// A Windows folder has no mode: who may make names in it is its ACL's business, which the
// jobs leave as the system made it.
std::error_code SetSubfolderMode(int parent, const Text& name, mode_t) {
  FileHandle folder;
  return OpenSubfolder(parent, name, folder);
}
std::error_code SetFolderMode(int, mode_t) { return {}; }

std::error_code ModificationTimeOf(int fd, ExactTime& time) {
  FILETIME written;
  if (!::GetFileTime(HandleOf(fd), nullptr, nullptr, &written)) return SystemError(LastError());
  time.ticks = (static_cast<std::uint64_t>(written.dwHighDateTime) << 32) | written.dwLowDateTime;
  return {};
}

std::error_code SetFolderModificationTime(int folder, const ExactTime& time) {
  // The folder's own handle may not write its attributes: a second one that may.
  HANDLE raw = INVALID_HANDLE_VALUE;
  const NTSTATUS status =
      OpenRelative(HandleOf(folder), L"", FILE_WRITE_ATTRIBUTES | SYNCHRONIZE, kShareAll,
                   FILE_OPEN, FILE_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT, raw);
  if (status < 0) return SystemError(ErrorOfStatus(status));
  FILETIME written;
  written.dwLowDateTime = static_cast<DWORD>(time.ticks & 0xFFFFFFFFu);
  written.dwHighDateTime = static_cast<DWORD>(time.ticks >> 32);
  const bool ok = ::SetFileTime(raw, nullptr, nullptr, &written);
  const int error = ok ? 0 : LastError();
  ::CloseHandle(raw);
  return SystemError(error);
}
Text AccessAclOf(int) { return Text(); }
std::error_code SetFolderAccessAcl(int, const Text&) { return {}; }
bool MayWriteInFolder(int) { return true; }

std::error_code RemoveFileAt(int folder, const Text& name) {
  FileHandle held;
  return RemoveFileAt(folder, name, held);
}

std::error_code RemoveFileAt(int folder, const Text& name, FileHandle& held) {
  const std::optional<std::wstring> wide = NameOf(name);
  if (!wide) return SystemError(kNoSuchName);
  HANDLE raw = INVALID_HANDLE_VALUE;
  const NTSTATUS status =
      OpenRelative(HandleOf(folder), *wide, DELETE | FILE_READ_ATTRIBUTES | SYNCHRONIZE, kShareAll,
                   FILE_OPEN, kFileOptions, raw);
  if (status < 0) return SystemError(status == kFileIsADirectory ? EISDIR : ErrorOfStatus(status));
  // The name goes at once where the system can (POSIX semantics); else when the last handle
  // of the file closes.
  ULONG flags = kDispositionDelete | kDispositionPosixSemantics;
  NTSTATUS removed =
      detail::SetInformation(raw, &flags, sizeof flags, kFileDispositionInformationEx);
  if (removed < 0) {
    BOOLEAN remove = TRUE;
    removed = detail::SetInformation(raw, &remove, sizeof remove, kFileDispositionInformation);
  }
  if (removed < 0) {
    ::CloseHandle(raw);
    return SystemError(ErrorOfStatus(removed));
  }
  if (held) {
    ::CloseHandle(raw);
    return {};
  }
  return Adopted(raw, held);
}

// Windows has no second place for a folder that its final path would not show (its junctions
// are links, which the walk never follows): the way up tells all (FolderLiesWithin).
std::optional<bool> FolderHolds(int, int) { return std::nullopt; }

namespace {

// The name of the named object that stands for a hold of the folder, in a namespace ("Local"
// or "Global").
std::wstring HoldName(const wchar_t* space, const FolderIdentity& identity) {
  wchar_t name[96];
  // The namespace is in the name as well: Wine shows both namespaces as one.
  std::swprintf(name, sizeof name / sizeof name[0], L"%ls\\Mirvane.Folder.%ls.%016llx.%016llx",
                space, space,
                static_cast<unsigned long long>(identity.device),
                static_cast<unsigned long long>(identity.inode));
  return name;
}

// Whether the named object of a hold exists in the namespace: one that may not be opened
// exists too.
bool HoldExists(const wchar_t* space, const FolderIdentity& identity) {
  const HANDLE found = ::OpenMutexW(SYNCHRONIZE, FALSE, HoldName(space, identity).c_str());
  if (found != nullptr) {
    ::CloseHandle(found);
    return true;
  }
  return ::GetLastError() == ERROR_ACCESS_DENIED;
}

// Makes the named object of a hold: empty with made null where the namespace may not be written
// to (Global, without the right), kFolderBusy when it exists, or the error.
std::error_code MakeHoldObject(const wchar_t* space, const FolderIdentity& identity, HANDLE& made) {
  made = ::CreateMutexW(nullptr, FALSE, HoldName(space, identity).c_str());
  const DWORD error = ::GetLastError();
  if (made == nullptr) {
    if (error != ERROR_ACCESS_DENIED) return SystemError(detail::ErrorOfWin32(error));
    // Denied: it exists and is another's, or (Global) this process may not make names there.
    return HoldExists(space, identity) ? make_error_code(FileErrc::kFolderBusy) : std::error_code();
  }
  if (error == ERROR_ALREADY_EXISTS) {
    ::CloseHandle(made);
    made = nullptr;
    return FileErrc::kFolderBusy;
  }
  return {};
}

// The folders that this process holds (a folder once for each hold of it).
std::mutex& OwnHoldsMutex() {
  static std::mutex mutex;
  return mutex;
}
std::multiset<std::pair<std::uint64_t, std::uint64_t>>& OwnHolds() {
  static std::multiset<std::pair<std::uint64_t, std::uint64_t>> holds;
  return holds;
}

// The folders whose holds' named objects are in the object directory (a namespace's),
// as "Mirvane.Folder.<space>.<serial>.<index>"; false when it cannot be listed.
bool ListHolds(const std::wstring& directory, const wchar_t* space,
               std::vector<FolderIdentity>& holds) {
  using OpenDirectory = NTSTATUS(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES);
  using QueryDirectory = NTSTATUS(NTAPI*)(HANDLE, PVOID, ULONG, BOOLEAN, BOOLEAN, PULONG, PULONG);
  struct DirectoryEntry {
    UNICODE_STRING name;
    UNICODE_STRING type;
  };
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  const auto open = reinterpret_cast<OpenDirectory>(
      reinterpret_cast<void*>(::GetProcAddress(ntdll, "NtOpenDirectoryObject")));
  const auto query = reinterpret_cast<QueryDirectory>(
      reinterpret_cast<void*>(::GetProcAddress(ntdll, "NtQueryDirectoryObject")));
  if (open == nullptr || query == nullptr) return false;
  UNICODE_STRING name;
  name.Buffer = const_cast<PWSTR>(directory.c_str());
  name.Length = static_cast<USHORT>(directory.size() * sizeof(wchar_t));
  name.MaximumLength = name.Length;
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &name, 0, nullptr, nullptr);
  HANDLE listing = nullptr;
  constexpr ACCESS_MASK kDirectoryQuery = 0x0001;
  if (open(&listing, kDirectoryQuery, &attributes) < 0) return false;
  const std::wstring prefix = std::wstring(L"Mirvane.Folder.") + space + L".";
  alignas(8) static thread_local unsigned char buffer[4096];
  ULONG context = 0;
  bool listed = true;
  for (bool first = true;; first = false) {
    ULONG length = 0;
    const NTSTATUS status = query(listing, buffer, sizeof buffer, TRUE, first, &context, &length);
    if (status == kNoMoreEntries) break;
    if (status < 0) {
      listed = false;
      break;
    }
    const auto* entry = reinterpret_cast<const DirectoryEntry*>(buffer);
    const std::wstring found(entry->name.Buffer, entry->name.Length / sizeof(wchar_t));
    if (!found.starts_with(prefix)) continue;
    // "<serial>.<index>" in hexadecimal digits
    const wchar_t* at = found.c_str() + prefix.size();
    wchar_t* end = nullptr;
    const unsigned long long serial = std::wcstoull(at, &end, 16);
    if (end == at || *end != L'.') continue;
    at = end + 1;
    const unsigned long long index = std::wcstoull(at, &end, 16);
    if (end != at && *end == L'\0') {
      holds.push_back({serial, index});
    }
  }
  ::CloseHandle(listing);
  return listed;
}

// Whether a hold of a folder not among those given, and not one of this process's, exists
// in the namespaces this process sees (or they cannot be listed).
bool AnyOtherHold(const std::vector<FolderIdentity>& known) {
  DWORD session = 0;
  std::vector<FolderIdentity> holds;
  if (!::ProcessIdToSessionId(::GetCurrentProcessId(), &session)) return true;
  const std::wstring local = session == 0 ? std::wstring(L"\\BaseNamedObjects")
                                          : L"\\Sessions\\" + std::to_wstring(session) +
                                                L"\\BaseNamedObjects";
  if (!ListHolds(local, L"Local", holds)) return true;
  ListHolds(L"\\BaseNamedObjects", L"Global", holds);
  std::multiset<std::pair<std::uint64_t, std::uint64_t>> own;
  {
    std::lock_guard guard(OwnHoldsMutex());
    own = OwnHolds();
  }
  for (const FolderIdentity& hold : holds) {
    if (std::any_of(known.begin(), known.end(), [&](const FolderIdentity& k) {
          return k.device == hold.device && k.inode == hold.inode;
        })) {
      continue;
    }
    // Each of this process's holds has an object in each namespace where it could be made.
    const auto mine = own.find({hold.device, hold.inode});
    if (mine != own.end()) continue;
    return true;
  }
  return false;
}

}  // namespace

FolderHold::FolderHold(FolderHold&& other) noexcept
    : folder_(std::move(other.folder_)),
      identity_(other.identity_),
      local_(std::exchange(other.local_, nullptr)),
      global_(std::exchange(other.global_, nullptr)) {}

FolderHold& FolderHold::operator=(FolderHold&& other) noexcept {
  if (this != &other) {
    Release();
    folder_ = std::move(other.folder_);
    identity_ = other.identity_;
    local_ = std::exchange(other.local_, nullptr);
    global_ = std::exchange(other.global_, nullptr);
  }
  return *this;
}

void FolderHold::Mark() const {}

void FolderHold::Release() {
  if (folder_) {
    std::lock_guard guard(OwnHoldsMutex());
    const auto mine = OwnHolds().find({identity_.device, identity_.inode});
    if (mine != OwnHolds().end()) OwnHolds().erase(mine);
  }
  // The last handle of a named object ends it.
  if (local_ != nullptr) ::CloseHandle(local_);
  if (global_ != nullptr) ::CloseHandle(global_);
  local_ = global_ = nullptr;
  folder_.Reset();
}

void CloseFolder(FileHandle& folder) { folder.Reset(); }

std::error_code HoldFolder(FileHandle& folder, FolderHold& hold) {
  hold.Release();
  FolderIdentity identity;
  if (const std::error_code error = IdentifyFolder(folder.get(), identity)) {
    folder.Reset();
    return error;
  }
  // Its own names first, then the look at the others', so that of two jobs taking the folder
  // at once at least one sees the other.
  HANDLE global = nullptr;
  HANDLE local = nullptr;
  std::error_code error = MakeHoldObject(L"Global", identity, global);
  if (!error) error = MakeHoldObject(L"Local", identity, local);
  if (!error && global == nullptr && HoldExists(L"Global", identity)) error = FileErrc::kFolderBusy;
  if (error) {
    if (global != nullptr) ::CloseHandle(global);
    if (local != nullptr) ::CloseHandle(local);
    folder.Reset();
    return error;
  }
  {
    std::lock_guard guard(OwnHoldsMutex());
    OwnHolds().insert({identity.device, identity.inode});
  }
  hold.folder_ = std::move(folder);
  hold.identity_ = identity;
  hold.local_ = local;
  hold.global_ = global;
  return {};
}

bool HeldByAJob(int folder) {
  FolderIdentity identity;
  return !IdentifyFolder(folder, identity) &&
         (HoldExists(L"Local", identity) || HoldExists(L"Global", identity));
}

bool HeldAbove(int folder) {
  FolderIdentity identity;
  if (IdentifyFolder(folder, identity)) return false;
  std::vector<FolderIdentity> met{identity};
  FileHandle current;
  HANDLE at = HandleOf(folder);
  for (std::size_t steps = 0; steps < 100000; ++steps) {
    FileHandle up;
    const std::error_code error = OpenParentByPath(at, FILE_READ_ATTRIBUTES | SYNCHRONIZE, up);
    if (error == FileErrc::kFolderMoved) {
      // A root of final paths: a volume's top, or under Wine a drive's folder in the Unix tree.
      const detail::AboveRoot above = detail::OpenAboveRoot(at, up);
      if (above == detail::AboveRoot::kNothing) return false;
      // Its folders above are not known: a hold of a folder not met, anywhere, counts.
      if (above == detail::AboveRoot::kUnknown) return AnyOtherHold(met);
    } else if (error) {
      return false;  // a folder above that may not be looked at ends the look
    }
    if (IdentifyFolder(up.get(), identity)) return false;
    if (HoldExists(L"Local", identity) || HoldExists(L"Global", identity)) return true;
    met.push_back(identity);
    current = std::move(up);
    at = HandleOf(current.get());
  }
  return false;
}

}  // namespace mirvane
