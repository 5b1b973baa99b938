// The file services on Windows: the same functions and guarantees as the POSIX ones, over
// wide-character Win32 and native calls. See files/InternalWindows.h for how descriptors and
// paths are carried.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <new>
#include <random>
#include <utility>
#include <vector>

#include "files/Files.h"
#include "files/GatheredWrites.h"
#include "files/InternalWindows.h"
// After windows.h, which InternalWindows.h brings.
#include <winioctl.h>
#include "base/Memory.h"
#include "files/PathCodePage.h"

namespace mirvane {

void FileHandle::Reset(int fd) {
  if (fd_ >= 0) ::_close(fd_);
  fd_ = fd;
}

bool FileHandle::Close() {
  const int fd = Take();
  return fd < 0 || ::_close(fd) == 0;
}

namespace detail {

void Fail(const char* what, const Text& path, int error) {
  throw FileError(std::string(what) + " \"" + path + "\": " + std::strerror(error), error);
}

int ErrorOfWin32(DWORD error) {
  switch (error) {
    case ERROR_SUCCESS:
      return 0;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_DELETE_PENDING:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD:
    case ERROR_INVALID_OWNER:
      return EACCES;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_BUSY:
    case ERROR_USER_MAPPED_FILE:
      return EBUSY;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case 1295:  // ERROR_DISK_QUOTA_EXCEEDED
#ifdef EDQUOT
      return EDQUOT;
#else
      return ENOSPC;
#endif
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_INVALID_HANDLE:
      return EBADF;
    case ERROR_FILE_TOO_LARGE:
      return EFBIG;
    case ERROR_CANT_RESOLVE_FILENAME:
      return ELOOP;
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION:
      return ENOTSUP;
    case ERROR_CRC:
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT:
    case ERROR_IO_DEVICE:
    case ERROR_SECTOR_NOT_FOUND:
      return EIO;
    default:
      return EINVAL;
  }
}

namespace {

// The native calls, looked up once in ntdll (present in every Windows and in Wine).
struct NtCalls {
  using Create = NTSTATUS(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK,
                                  PLARGE_INTEGER, ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);
  using SetInformationFile = NTSTATUS(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, ULONG);
  using StatusToError = ULONG(NTAPI*)(NTSTATUS);
  using QueryObject = NTSTATUS(NTAPI*)(HANDLE, int, PVOID, ULONG, PULONG);
  Create createFile = nullptr;
  QueryObject queryObject = nullptr;
  SetInformationFile setInformationFile = nullptr;
  StatusToError statusToError = nullptr;
};

template <typename Function>
Function Lookup(HMODULE module, const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
}

const NtCalls& Nt() {
  static const NtCalls calls = [] {
    NtCalls found;
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    found.createFile = Lookup<NtCalls::Create>(ntdll, "NtCreateFile");
    found.setInformationFile = Lookup<NtCalls::SetInformationFile>(ntdll, "NtSetInformationFile");
    found.queryObject = Lookup<NtCalls::QueryObject>(ntdll, "NtQueryObject");
    found.statusToError = Lookup<NtCalls::StatusToError>(ntdll, "RtlNtStatusToDosError");
    return found;
  }();
  return calls;
}

}  // namespace

int ErrorOfStatus(NTSTATUS status) {
  if (status >= 0) return 0;
  switch (static_cast<ULONG>(status)) {
    case 0xC0000033:  // STATUS_OBJECT_NAME_INVALID
    case 0xC0000034:  // STATUS_OBJECT_NAME_NOT_FOUND
    case 0xC000003A:  // STATUS_OBJECT_PATH_NOT_FOUND
    case 0xC0000056:  // STATUS_DELETE_PENDING
      return ENOENT;
    case 0xC0000103:  // STATUS_NOT_A_DIRECTORY
      return ENOTDIR;
    case 0xC00000BA:  // STATUS_FILE_IS_A_DIRECTORY
      return EISDIR;
    case 0xC0000121:  // STATUS_CANNOT_DELETE
      return EACCES;
    default:
      break;
  }
  return Nt().statusToError ? ErrorOfWin32(Nt().statusToError(status)) : EIO;
}

HANDLE HandleOf(int fd) {
  return fd < 0 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
}

int Adopt(HANDLE raw, FileHandle& handle) {
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(raw), _O_BINARY);
  if (fd < 0) {
    ::CloseHandle(raw);
    handle.Reset();
    return EMFILE;
  }
  handle.Reset(fd);
  return 0;
}

namespace {

std::atomic<unsigned> pathCodePage{CP_ACP};

// The bytes' wide text in the paths' code page, or none when they are no whole characters
// of it.
std::optional<std::wstring> SystemWide(std::string_view text) {
  const unsigned page = pathCodePage.load(std::memory_order_relaxed);
  if (text.empty()) return std::wstring();
  if (text.size() > 0x7FFFFFFF) return std::nullopt;
  const int length = static_cast<int>(text.size());
  const int count =
      ::MultiByteToWideChar(page, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
  if (count <= 0) return std::nullopt;
  std::wstring wide(static_cast<std::size_t>(count), L'\0');
  if (::MultiByteToWideChar(page, MB_ERR_INVALID_CHARS, text.data(), length, wide.data(),
                            count) != count) {
    return std::nullopt;
  }
  return wide;
}

// The wide text's bytes in the paths' code page, or none when a unit has none (no best-fit
// stand-ins, no default character).
std::optional<Text> SystemText(std::wstring_view wide) {
  if (wide.empty()) return Text();
  if (wide.size() > 0x7FFFFFFF) return std::nullopt;
  const unsigned page = pathCodePage.load(std::memory_order_relaxed);
  const int length = static_cast<int>(wide.size());
  const bool utf8 = page == CP_UTF8 || (page == CP_ACP && ::GetACP() == CP_UTF8);
  const DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
  BOOL usedDefault = FALSE;
  BOOL* defaulted = utf8 ? nullptr : &usedDefault;
  const int count =
      ::WideCharToMultiByte(page, flags, wide.data(), length, nullptr, 0, nullptr, defaulted);
  if (count <= 0 || usedDefault) return std::nullopt;
  Text text(static_cast<std::size_t>(count), '\0');
  if (::WideCharToMultiByte(page, flags, wide.data(), length, text.data(), count, nullptr,
                            defaulted) != count ||
      usedDefault) {
    return std::nullopt;
  }
  return text;
}

}  // namespace

std::optional<std::wstring> WideOf(std::string_view text) {
  std::optional<std::wstring> wide = SystemWide(text);
  if (!wide) return std::nullopt;
  if (wide->find(L'\0') != std::wstring::npos) return std::nullopt;  // would cut the name short
  // Bytes that come back as other bytes (a sequence the code page reads loosely) would name a
  // file whose name is not these bytes.
  const std::optional<Text> back = SystemText(*wide);
  if (!back || *back != text) return std::nullopt;
  return wide;
}

std::optional<Text> TextOf(std::wstring_view wide) {
  std::optional<Text> text = SystemText(wide);
  // Bytes that read back as other wide text (a lone surrogate, a best-fit character) would
  // name another file.
  if (!text) return std::nullopt;
  const std::optional<std::wstring> back = SystemWide(*text);
  if (!back || *back != wide) return std::nullopt;
  return text;
}

Text ShownTextOf(std::wstring_view wide) {
  Text shown;
  for (std::size_t i = 0; i < wide.size();) {
    std::size_t length = 1;
    if (wide[i] >= 0xD800 && wide[i] <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 &&
        wide[i + 1] <= 0xDFFF) {
      length = 2;
    }
    const std::optional<Text> bytes = TextOf(wide.substr(i, length));
    shown += bytes ? *bytes : Text("?");
    i += length;
  }
  return shown;
}

NTSTATUS OpenRelative(HANDLE root, const std::wstring& name, ACCESS_MASK access, ULONG share,
                      ULONG disposition, ULONG options, HANDLE& opened, ULONG attributes,
                      PSECURITY_DESCRIPTOR security, ULONG_PTR* information) {
  opened = INVALID_HANDLE_VALUE;
  if (name.size() > 32000) return static_cast<NTSTATUS>(0xC0000106);  // STATUS_NAME_TOO_LONG
  UNICODE_STRING unicode;
  unicode.Buffer = const_cast<PWSTR>(name.c_str());
  unicode.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  unicode.MaximumLength = unicode.Length;
  OBJECT_ATTRIBUTES object;
  // Names are matched as the file system matches them (without case on NTFS).
  InitializeObjectAttributes(&object, &unicode, OBJ_CASE_INSENSITIVE, root, security);
  IO_STATUS_BLOCK status{};
  HANDLE handle = nullptr;
  const NTSTATUS result = Nt().createFile(&handle, access, &object, &status, nullptr, attributes,
                                          share, disposition, options, nullptr, 0);
  if (result >= 0) {
    opened = handle;
    if (information) *information = status.Information;
  }
  return result;
}

NTSTATUS SetInformation(HANDLE file, void* information, ULONG size, int informationClass) {
  IO_STATUS_BLOCK status{};
  return Nt().setInformationFile(file, &status, information, size,
                                 static_cast<ULONG>(informationClass));
}

std::optional<DWORD> AttributesOf(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(file, &info)) return std::nullopt;
  return info.dwFileAttributes;
}

ReparseKind ReparseKindOf(DWORD attributes, DWORD tag) {
  if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return ReparseKind::kOrdinary;
  // The name-surrogate bit: the point stands for another named file or folder (a symbolic
  // link, a junction, a Linux subsystem's link, a container's link...).
  // A tag of 0 or 1 is reserved, never a real one (Wine lists a link so): taken as a link.
  if ((tag & 0x20000000) || tag <= 1) return ReparseKind::kLink;
  switch (tag) {
    case 0x80000023:  // IO_REPARSE_TAG_AF_UNIX
    case 0x80000024:  // IO_REPARSE_TAG_LX_FIFO
    case 0x80000025:  // IO_REPARSE_TAG_LX_CHR
    case 0x80000026:  // IO_REPARSE_TAG_LX_BLK
      return ReparseKind::kSpecial;
    default:
      // Its content is served by a filter of the system: the file holds its bytes.
      return ReparseKind::kOrdinary;
  }
}

std::optional<ReparseKind> ReparseKindOfFile(HANDLE file) {
  FILE_ATTRIBUTE_TAG_INFO info{};
  if (!::GetFileInformationByHandleEx(file, FileAttributeTagInfo, &info, sizeof info))
    return std::nullopt;
  return ReparseKindOf(info.FileAttributes, info.ReparseTag);
}

std::time_t TimeOf(const FILETIME& time) {
  const std::uint64_t ticks =
      (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  // 100-nanosecond ticks since 1601.
  return static_cast<std::time_t>((static_cast<std::int64_t>(ticks) - 116444736000000000LL) /
                                  10000000LL);
}

std::optional<std::wstring> ObjectNameOf(HANDLE file) {
  if (!Nt().queryObject) return std::nullopt;
  constexpr int kObjectNameInformation = 1;
  // Room for the longest name there is (32767 characters) and the UNICODE_STRING before it.
  std::vector<std::uint64_t> buffer(70000 / sizeof(std::uint64_t));
  ULONG length = 0;
  if (Nt().queryObject(file, kObjectNameInformation, buffer.data(),
                       static_cast<ULONG>(buffer.size() * sizeof(std::uint64_t)), &length) < 0) {
    return std::nullopt;
  }
  const auto* name = reinterpret_cast<const UNICODE_STRING*>(buffer.data());
  if (name->Buffer == nullptr || name->Length == 0) return std::nullopt;
  return std::wstring(name->Buffer, name->Length / sizeof(wchar_t));
}

std::optional<std::wstring> FinalPathOf(HANDLE file) {
  std::wstring path(MAX_PATH, L'\0');
  for (int attempt = 0; attempt < 3; ++attempt) {
    const DWORD length = ::GetFinalPathNameByHandleW(
        file, path.data(), static_cast<DWORD>(path.size()), FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) break;
    if (length < path.size()) {
      path.resize(length);
      if (path.starts_with(L"\\\\?\\UNC\\")) return L"\\\\" + path.substr(8);
      if (path.starts_with(L"\\\\?\\")) return path.substr(4);
      return path;
    }
    path.assign(length + 1, L'\0');
  }
  // Wine 8 gives no final path longer than MAX_PATH; its object names are DOS paths
  // ("\??\C:\..."), which serve.
  if (const std::optional<std::wstring> name = ObjectNameOf(file);
      name && name->starts_with(L"\\??\\")) {
    if (name->starts_with(L"\\??\\UNC\\")) return L"\\\\" + name->substr(8);
    return name->substr(4);
  }
  return std::nullopt;
}

mode_t ModeOfAttributes(DWORD attributes) {
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return static_cast<mode_t>(S_IFDIR | 0777);
  return static_cast<mode_t>(S_IFREG | ((attributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666));
}

namespace {

void WriteAll(HANDLE file, const char* data, std::size_t size, const Text& path) {
  while (size > 0) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(file, data, chunk, &written, nullptr)) Fail("cannot write", path, LastError());
    data += written;
    size -= written;
  }
}

// The attributes that a replacing file takes from the file it replaces.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

constexpr int kFileRenameInformation = 10;
constexpr int kFileDispositionInformation = 13;
constexpr int kFileRenameInformationEx = 65;
constexpr ULONG kRenameReplaceIfExists = 0x1;
constexpr ULONG kRenamePosixSemantics = 0x2;

// Whether a status says that an information class or flag is not known to the system (Wine
// 8 knows neither FileRenameInformationEx nor FileDispositionInformationEx).
bool Unsupported(NTSTATUS status) {
  switch (static_cast<ULONG>(status)) {
    case 0xC0000002:  // STATUS_NOT_IMPLEMENTED
    case 0xC0000003:  // STATUS_INVALID_INFO_CLASS
    case 0xC000000D:  // STATUS_INVALID_PARAMETER
    case 0xC00000BB:  // STATUS_NOT_SUPPORTED
      return true;
    default:
      return false;
  }
}

// Renames the open file to name in the folder, replacing what is there. posix asks for the
// replacement of a file that is still open (Windows 10 1709 and later); without it, such a
// file cannot be replaced.
NTSTATUS RenameOpenFile(HANDLE file, HANDLE folder, const std::wstring& name, bool posix) {
  const std::size_t size = sizeof(FILE_RENAME_INFO) + name.size() * sizeof(wchar_t);
  std::vector<std::uint64_t> storage(size / sizeof(std::uint64_t) + 1, 0);
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(storage.data());
  // FILE_RENAME_INFORMATION: ReplaceIfExists (a ULONG of flags in the Ex class), the folder
  // the name is relative to, and the name.
  *reinterpret_cast<ULONG*>(info) =
      posix ? (kRenameReplaceIfExists | kRenamePosixSemantics) : kRenameReplaceIfExists;
  info->RootDirectory = folder;
  info->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
  std::memcpy(info->FileName, name.data(), name.size() * sizeof(wchar_t));
  return SetInformation(file, info, static_cast<ULONG>(size),
                        posix ? kFileRenameInformationEx : kFileRenameInformation);
}

// Removes a file that this process has open for DELETE (a read-only one too).
void DiscardOpenFile(HANDLE file) {
  FILE_BASIC_INFO basic{};
  basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  ::SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic);
  BOOLEAN remove = TRUE;
  // Best effort, on a path that fails already: a temporary file left is only clutter.
  (void)SetInformation(file, &remove, sizeof remove, kFileDispositionInformation);
}

struct Identity {
  DWORD volume = 0;
  std::uint64_t index = 0;
  bool operator==(const Identity&) const = default;
};
std::optional<Identity> IdentityOf(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(file, &info)) return std::nullopt;
  return Identity{info.dwVolumeSerialNumber,
                  (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

// A new empty file of the folder, named so that it is never taken for a page or a backup
// (".mirvane-XXXXXX.tmp"), opened for writing, attributes and renaming. 0 or the error.
int CreateTemporaryFile(HANDLE folder, PSECURITY_DESCRIPTOR security, DWORD attributes,
                        std::wstring& name, HANDLE& file) {
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937_64 random(
      std::random_device{}() ^ static_cast<std::uint64_t>(::GetCurrentProcessId()) ^
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = L".mirvane-";
    for (int i = 0; i < 6; ++i) name += static_cast<wchar_t>(kLetters[random() % 62]);
    name += L".tmp";
    const NTSTATUS status = OpenRelative(
        folder, name, FILE_GENERIC_WRITE | FILE_READ_ATTRIBUTES | DELETE | SYNCHRONIZE,
        FILE_SHARE_READ | FILE_SHARE_DELETE, FILE_CREATE,
        FILE_NON_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_REPARSE_POINT, file,
        attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes, security);
    if (status >= 0) return 0;
    if (static_cast<ULONG>(status) != 0xC0000035) return ErrorOfStatus(status);  // COLLISION
  }
  return EEXIST;
}

}  // namespace

void WriteContent(int fd, const Text& path, const std::function<void(const ByteSink&)>& produce) {
  // A hole makes the file sparse and is passed over; the file is given its length at the end
  // when it ends in one. Where the file system keeps no sparse files, the range passed over
  // reads as zeros all the same.
  const HANDLE file = HandleOf(fd);
  bool sparse = false;
  bool endsInHole = false;
  WriteGathered(produce, [&](const char* data, std::size_t size) {
    if (data == nullptr) {
      if (!sparse) {
        DWORD ignored = 0;
        ::DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &ignored, nullptr);
        sparse = true;
      }
      LARGE_INTEGER move;
      move.QuadPart = static_cast<LONGLONG>(size);
      if (!::SetFilePointerEx(file, move, nullptr, FILE_CURRENT)) {
        Fail("cannot write", path, LastError());
      }
      endsInHole = true;
      return;
    }
    if (size == 0) return;
    endsInHole = false;
    WriteAll(file, data, size, path);
  });
  if (endsInHole && !::SetEndOfFile(file)) Fail("cannot write", path, LastError());
}

int ReplaceInFolder(HANDLE folder, const std::wstring& name, FileHandle* like, mode_t mode,
                    const std::function<void(const ByteSink&)>& produce, std::time_t& modified,
                    bool* temporaryRefused) {
  if (temporaryRefused) *temporaryRefused = false;
  const HANDLE likeHandle = like && *like ? HandleOf(like->get()) : INVALID_HANDLE_VALUE;
  // The security descriptor that the new file is made with: the discretionary ACL of the file
  // it stands in for, so that it is never more open than that file, from its first byte on.
  // The owner stays this process's user, as a POSIX chown by an unprivileged process does.
  std::vector<std::uint64_t> security;
  DWORD attributes = 0;
  if (likeHandle != INVALID_HANDLE_VALUE) {
    DWORD needed = 0;
    ::GetKernelObjectSecurity(likeHandle, DACL_SECURITY_INFORMATION, nullptr, 0, &needed);
    if (needed == 0) return LastError() ? LastError() : EACCES;
    security.assign(needed / sizeof(std::uint64_t) + 1, 0);
    if (!::GetKernelObjectSecurity(likeHandle, DACL_SECURITY_INFORMATION, security.data(), needed,
                                   &needed)) {
      return LastError();
    }
    const std::optional<DWORD> likeAttributes = AttributesOf(likeHandle);
    if (!likeAttributes) return LastError();
    attributes = *likeAttributes & kKeptAttributes;
  }

  std::wstring tempName;
  HANDLE raw = INVALID_HANDLE_VALUE;
  if (const int error = CreateTemporaryFile(folder, security.empty() ? nullptr : security.data(),
                                            attributes, tempName, raw)) {
    if (temporaryRefused) *temporaryRefused = true;
    return error;
  }
  FileHandle temp;
  if (const int error = Adopt(raw, temp)) return error;
  const HANDLE tempHandle = HandleOf(temp.get());
  int error = 0;
  try {
    WriteContent(temp.get(), ShownTextOf(name), produce);
  } catch (...) {
    DiscardOpenFile(tempHandle);
    throw;
  }
  // Written: read-only now if the file it stands in for was, the rest as made.
  if ((mode & 0222) == 0) {
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = attributes | FILE_ATTRIBUTE_READONLY;
    if (!::SetFileInformationByHandle(tempHandle, FileBasicInfo, &basic, sizeof basic)) {
      error = LastError();
    }
  }
  FILETIME written;
  if (error == 0 && ::GetFileTime(tempHandle, nullptr, nullptr, &written)) {
    modified = TimeOf(written);
  }
  if (error == 0) {
    // A read-only file is not replaced (Wine run by root would let the rename through).
    HANDLE target = INVALID_HANDLE_VALUE;
    if (OpenRelative(folder, name, FILE_READ_ATTRIBUTES | SYNCHRONIZE, kShareAll, FILE_OPEN,
                     FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT, target) >= 0) {
      const std::optional<DWORD> targetAttributes = AttributesOf(target);
      ::CloseHandle(target);
      if (targetAttributes && (*targetAttributes & FILE_ATTRIBUTE_READONLY)) error = EACCES;
    }
  }
  if (error == 0) {
    NTSTATUS status = RenameOpenFile(tempHandle, folder, name, true);
    if (Unsupported(status)) {
      // A file that is still open cannot be replaced here: when like is the file replaced
      // (it was read already), it is closed first.
      if (likeHandle != INVALID_HANDLE_VALUE) {
        HANDLE target = INVALID_HANDLE_VALUE;
        if (OpenRelative(folder, name, FILE_READ_ATTRIBUTES | SYNCHRONIZE, kShareAll, FILE_OPEN,
                         FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT, target) >= 0) {
          const bool same = IdentityOf(target) == IdentityOf(likeHandle);
          ::CloseHandle(target);
          if (same) like->Reset();
        }
      }
      status = RenameOpenFile(tempHandle, folder, name, false);
    }
    error = ErrorOfStatus(status);
  }
  if (error != 0) {
    DiscardOpenFile(tempHandle);
    return error;
  }
  // The file is in place under its name: the close of the temporary handle changes nothing.
  (void)temp.Close();
  return 0;
}

// Opens path (following links) with the access given; a folder too. INVALID_HANDLE_VALUE
// with the last error set when it cannot.
HANDLE OpenPath(const std::wstring& path, DWORD access) {
  return ::CreateFileW(Win32PathOf(path).c_str(), access, kShareAll, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

std::wstring LongPathOf(const std::wstring& full) {
  if (full.starts_with(L"\\\\?\\") || full.starts_with(L"\\\\.\\")) return full;
  if (full.size() >= 3 && full[1] == L':' && full[2] == L'\\') return L"\\\\?\\" + full;
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return full;
}

std::wstring Win32PathOf(const std::wstring& path) {
  const std::optional<std::wstring> full = FullPathOf(path);
  return full ? LongPathOf(*full) : path;
}

// The full path of a path, with "." and ".." taken away (nothing is looked up).
std::optional<std::wstring> FullPathOf(const std::wstring& path) {
  std::wstring full(MAX_PATH, L'\0');
  for (int attempt = 0; attempt < 3; ++attempt) {
    const DWORD length =
        ::GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0) return std::nullopt;
    if (length < full.size()) {
      full.resize(length);
      return full;
    }
    full.assign(length + 1, L'\0');
  }
  return std::nullopt;
}

// The length of a full path's root: "C:\" or "\\server\share\".
std::size_t RootLength(const std::wstring& full) {
  if (full.size() >= 3 && full[1] == L':' && full[2] == L'\\') return 3;
  if (full.starts_with(L"\\\\")) {
    std::size_t at = full.find(L'\\', 2);
    if (at == std::wstring::npos) return full.size();
    at = full.find(L'\\', at + 1);
    return at == std::wstring::npos ? full.size() : at + 1;
  }
  return 0;
}

// Splits a full path into its folder and its last name. False for a root.
bool SplitFullPath(std::wstring full, std::wstring& folder, std::wstring& name) {
  const std::size_t root = RootLength(full);
  while (full.size() > root && full.back() == L'\\') full.pop_back();
  const std::size_t slash = full.rfind(L'\\');
  if (full.size() <= root || slash == std::wstring::npos || slash + 1 < root) return false;
  name = full.substr(slash + 1);
  folder = full.substr(0, std::max(slash, root));
  if (folder.size() < root) folder = full.substr(0, root);
  return true;
}

}  // namespace detail

void SetPathCodePage(unsigned codePage) {
  detail::pathCodePage.store(codePage, std::memory_order_relaxed);
}

namespace {

using detail::AttributesOf;
using detail::Fail;
using detail::FullPathOf;
using detail::HandleOf;
using detail::kShareAll;
using detail::LastError;
using detail::OpenPath;
using detail::SplitFullPath;
using detail::WideOf;

// A wide path, or a failure: bytes that do not convert name no real file.
std::wstring WidePathOrFail(const char* what, const Text& path) {
  std::optional<std::wstring> wide = WideOf(path);
  if (!wide || wide->empty()) Fail(what, path, ENOENT);
  return *wide;
}

struct PathInfo {
  bool exists = false;
  DWORD attributes = 0;
  DWORD type = FILE_TYPE_UNKNOWN;
};
// What path names once links are followed; errno-style error when it cannot be told.
int InfoOf(const std::wstring& path, PathInfo& info) {
  const HANDLE file = OpenPath(path, FILE_READ_ATTRIBUTES);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return 0;
    return detail::ErrorOfWin32(error);
  }
  const std::optional<DWORD> attributes = AttributesOf(file);
  info.type = ::GetFileType(file);
  ::CloseHandle(file);
  if (!attributes) return EIO;
  info.exists = true;
  info.attributes = *attributes;
  return 0;
}

bool IsRegular(const PathInfo& info) {
  return info.exists && !(info.attributes & FILE_ATTRIBUTE_DIRECTORY) &&
         info.type == FILE_TYPE_DISK;
}

}  // namespace

std::optional<Text> ResolvedPath(const Text& path) {
  if (path.empty()) return std::nullopt;
  const std::optional<std::wstring> wide = WideOf(path);
  if (!wide) return std::nullopt;
  std::optional<std::wstring> full = FullPathOf(*wide);
  if (!full) return std::nullopt;
  // The deepest part that exists is asked for its final path; the tail is kept as written.
  std::wstring tail;
  for (;;) {
    const HANDLE file = OpenPath(*full, FILE_READ_ATTRIBUTES);
    if (file != INVALID_HANDLE_VALUE) {
      std::optional<std::wstring> final = detail::FinalPathOf(file);
      ::CloseHandle(file);
      if (!final) return std::nullopt;
      if (!tail.empty() && final->ends_with(L'\\')) tail.erase(0, 1);
      return detail::TextOf(*final + tail);
    }
    const DWORD error = ::GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) return std::nullopt;
    std::wstring folder, name;
    if (!SplitFullPath(*full, folder, name)) return std::nullopt;
    tail = L"\\" + name + tail;
    full = folder;
  }
}

std::optional<Text> ResolvedPathOf(int fd) {
  const std::optional<std::wstring> final = detail::FinalPathOf(HandleOf(fd));
  if (!final) return std::nullopt;
  return detail::TextOf(*final);
}

bool IsExistingFile(const Text& path) {
  const std::optional<std::wstring> wide = WideOf(path);
  PathInfo info;
  return wide && !wide->empty() && InfoOf(*wide, info) == 0 && IsRegular(info);
}

bool IsExistingFolder(const Text& path) {
  const std::optional<std::wstring> wide = WideOf(path);
  PathInfo info;
  return wide && !wide->empty() && InfoOf(*wide, info) == 0 && info.exists &&
         (info.attributes & FILE_ATTRIBUTE_DIRECTORY);
}

PathKind KindOfPath(const Text& path, int& error) {
  error = 0;
  const std::optional<std::wstring> wide = WideOf(path);
  PathInfo info;
  if (!wide || wide->empty()) {
    error = ENOENT;
    return PathKind::kNone;
  }
  if (const int failed = InfoOf(*wide, info)) {
    error = failed;
    return PathKind::kNone;
  }
  if (!info.exists) {
    error = ENOENT;
    return PathKind::kNone;
  }
  if (info.attributes & FILE_ATTRIBUTE_DIRECTORY) return PathKind::kFolder;
  if (info.type == FILE_TYPE_PIPE) return PathKind::kPipe;
  return IsRegular(info) ? PathKind::kFile : PathKind::kOther;
}

Text ReadWholeFile(const Text& path) {
  const std::wstring wide = detail::Win32PathOf(WidePathOrFail("cannot open", path));
  const HANDLE raw =
      ::CreateFileW(wide.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
  if (raw == INVALID_HANDLE_VALUE) {
    const int error = LastError();
    Fail("cannot open", path, error == EACCES && IsExistingFolder(path) ? EISDIR : error);
  }
  FileHandle file;
  if (const int error = detail::Adopt(raw, file)) Fail("cannot open", path, error);
  const HANDLE handle = HandleOf(file.get());
  const std::optional<DWORD> attributes = AttributesOf(handle);
  if (!attributes) Fail("cannot read", path, LastError());
  if (*attributes & FILE_ATTRIBUTE_DIRECTORY) Fail("cannot read", path, EISDIR);
  if (::GetFileType(handle) != FILE_TYPE_DISK) Fail("cannot read", path, EINVAL);
  LARGE_INTEGER size;
  if (!::GetFileSizeEx(handle, &size)) Fail("cannot read", path, LastError());

  Text data;
  detail::ReserveLarge(data, static_cast<std::size_t>(size.QuadPart));
  data.resize(static_cast<std::size_t>(size.QuadPart));
  std::size_t filled = 0;
  for (;;) {
    if (filled == data.size()) data.resize(data.size() + 65536);  // it may have grown
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(data.size() - filled, 1u << 30));
    DWORD got = 0;
    if (!::ReadFile(handle, data.data() + filled, want, &got, nullptr)) {
      Fail("cannot read", path, LastError());
    }
    if (got == 0) break;
    filled += got;
  }
  data.resize(filled);
  return data;
}

void WriteFileAtomically(const Text& path, const std::function<void(const ByteSink&)>& produce) {
  const std::wstring wide = WidePathOrFail("cannot write", path);
  PathInfo info;
  if (const int error = InfoOf(wide, info)) Fail("cannot write", path, error);
  // A link is written through (the user named the file): the file it ends at is replaced.
  std::wstring target;
  FileHandle probe;
  if (info.exists) {
    if (info.attributes & FILE_ATTRIBUTE_DIRECTORY) Fail("cannot write", path, EISDIR);
    if (info.type != FILE_TYPE_DISK) Fail("cannot write", path, EINVAL);
    // The rename must not get around a target that may not be written: it is opened for
    // writing, without emptying it. The same handle gives the attributes to keep.
    if (info.attributes & FILE_ATTRIBUTE_READONLY) Fail("cannot write", path, EACCES);
    const HANDLE raw =
        ::CreateFileW(detail::Win32PathOf(wide).c_str(),
                      FILE_WRITE_DATA | FILE_READ_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE,
                      kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
    if (raw == INVALID_HANDLE_VALUE) Fail("cannot write", path, LastError());
    if (const int error = detail::Adopt(raw, probe)) Fail("cannot write", path, error);
    const std::optional<std::wstring> final = detail::FinalPathOf(HandleOf(probe.get()));
    if (!final) Fail("cannot write", path, LastError());
    target = *final;
  } else {
    const std::optional<std::wstring> full = FullPathOf(wide);
    if (!full) Fail("cannot create", path, LastError());
    target = *full;
  }
  std::wstring folderPath, name;
  if (!SplitFullPath(target, folderPath, name)) Fail("cannot write", path, EISDIR);
  // The folder's path is a full path already: taken as it is, past MAX_PATH too.
  const HANDLE folderRaw = ::CreateFileW(
      detail::LongPathOf(folderPath).c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE | SYNCHRONIZE,
      kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (folderRaw == INVALID_HANDLE_VALUE) {
    Fail(info.exists ? "cannot write" : "cannot create", path, LastError());
  }
  FileHandle folder;
  if (const int error = detail::Adopt(folderRaw, folder)) Fail("cannot write", path, error);

  // A folder that takes no temporary file fails the write: the target is never written over
  // in place, where a failure part-way would leave it half new and half old.
  std::time_t modified = 0;
  const int error = detail::ReplaceInFolder(
      HandleOf(folder.get()), name, info.exists ? &probe : nullptr,
      info.exists ? detail::ModeOfAttributes(info.attributes) : mode_t{0666}, produce, modified);
  if (error == 0) return;
  Fail(info.exists ? "cannot replace" : "cannot create", path, error);
}

bool CopyFileAtomically(const Text& source, const Text& target) {
  try {
    const std::optional<std::wstring> wide = WideOf(source);
    if (!wide || wide->empty()) return false;
    const HANDLE raw = ::CreateFileW(detail::Win32PathOf(*wide).c_str(), GENERIC_READ, kShareAll,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
    if (raw == INVALID_HANDLE_VALUE) return false;
    FileHandle in;
    if (detail::Adopt(raw, in) != 0) return false;
    const HANDLE handle = HandleOf(in.get());
    const std::optional<DWORD> attributes = AttributesOf(handle);
    if (!attributes || (*attributes & FILE_ATTRIBUTE_DIRECTORY) ||
        ::GetFileType(handle) != FILE_TYPE_DISK) {
      return false;
    }
    WriteFileAtomically(target, [&](const ByteSink& sink) {
      thread_local std::array<char, 65536> buffer;
      for (;;) {
        DWORD got = 0;
        if (!::ReadFile(handle, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
          Fail("cannot read", source, LastError());
        }
        if (got == 0) break;
        sink(std::string_view(buffer.data(), got));
      }
    });
    return true;
  } catch (...) {
    return false;
  }
}

bool RemoveFile(const Text& path) {
  const std::optional<std::wstring> wide = WideOf(path);
  if (!wide || wide->empty()) return false;
  // DeleteFileW removes a link itself and refuses a folder.
  return ::DeleteFileW(detail::Win32PathOf(*wide).c_str()) != 0;
}

std::optional<std::time_t> LastWriteTime(const Text& path) {
  const std::optional<std::wstring> wide = WideOf(path);
  if (!wide || wide->empty()) return std::nullopt;
  const HANDLE file = OpenPath(*wide, FILE_READ_ATTRIBUTES);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  FILETIME written;
  const bool ok = ::GetFileTime(file, nullptr, nullptr, &written);
  ::CloseHandle(file);
  if (!ok) return std::nullopt;
  return detail::TimeOf(written);
}

}  // namespace mirvane
