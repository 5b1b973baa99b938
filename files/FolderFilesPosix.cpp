#include "files/FolderFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <cerrno>
#include <climits>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string_view>

#include "files/InternalPosix.h"
#include "base/Memory.h"

namespace mirvane {
namespace {

// The error of an open that was told not to follow a link: a link gives ELOOP.
std::error_code OpenError(int error) {
  return error == ELOOP ? make_error_code(FileErrc::kIsSymbolicLink) : SystemError(error);
}

// Opens name of the folder (AT_FDCWD: a path) with flags, without moving its access time
// where this process may ask so (O_NOATIME: the file's owner, or a privileged process); -1
// with errno set when it cannot be opened.
int OpenUnseen(int folder, const char* name, int flags) {
  const int fd = ::openat(folder, name, flags | O_NOATIME);
  if (fd >= 0 || errno != EPERM) return fd;
  return ::openat(folder, name, flags);
}

// Whether this process is in the group, as its effective or a supplementary group.
bool InGroup(gid_t group) {
  if (group == ::getegid()) return true;
  const int count = ::getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  const int got = ::getgroups(count, groups.data());
  return got > 0 && std::find(groups.begin(), groups.begin() + got, group) != groups.begin() + got;
}

// What an open for writing of the open file (any descriptor, O_PATH too) would meet, found
// without one: 0, or EACCES, EROFS, or EPERM for an immutable or append-only file.
int WriteErrorOf(int fd) {
  if (::faccessat(fd, "", W_OK, AT_EACCESS | AT_EMPTY_PATH) != 0) {
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A kernel without faccessat2: through the descriptor's own name, which leads to the
    // file that is open whatever its name now is.
    const Text byDescriptor = "/proc/self/fd/" + std::to_string(fd);
    if (::faccessat(AT_FDCWD, byDescriptor.c_str(), W_OK, AT_EACCESS) != 0) {
      if (errno != ENOENT) return errno;
      // No /proc: the mount, the mode and the owner tell.
      struct stat info;
      struct statvfs mount;
      if (::fstat(fd, &info) != 0) return errno;
      if (::fstatvfs(fd, &mount) == 0 && (mount.f_flag & ST_RDONLY) != 0) return EROFS;
      const uid_t self = ::geteuid();
      const mode_t bit = self == 0              ? 0
                         : info.st_uid == self  ? S_IWUSR
                         : InGroup(info.st_gid) ? S_IWGRP
                                                : S_IWOTH;
      if (bit != 0 && (info.st_mode & bit) == 0) return EACCES;
    }
  }
  // An append-only file passes the check above, but not an open for writing in place.
  struct statx attributes;
  if (::statx(fd, "", AT_EMPTY_PATH, 0, &attributes) == 0 &&
      (attributes.stx_attributes & (STATX_ATTR_APPEND | STATX_ATTR_IMMUTABLE)) != 0) {
    return EPERM;
  }
  return 0;
}

EntryKind KindOf(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::kFile;
  if (S_ISDIR(mode)) return EntryKind::kFolder;
  if (S_ISLNK(mode)) return EntryKind::kLink;
  return EntryKind::kOther;
}

// Reads the rest of an open regular file of the given size into bytes, with one read for a
// file that keeps its size. 0 or the error.
std::error_code ReadAll(int fd, std::size_t size, Text& bytes) {
  bytes.clear();
  // One byte more than the file holds, so that a single read both fills it and shows the end.
  detail::ReserveLarge(bytes, size + 1);
  bytes.resize(size + 1);
  std::size_t filled = 0;
  for (;;) {
    if (filled == bytes.size()) bytes.resize(bytes.size() * 2);  // it grew
    const ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      return SystemError(errno);
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
    // A short read that ends where the file's size said is its end; anything else reads on.
    if (filled == size && filled < bytes.size()) break;
  }
  bytes.resize(filled);
  return {};
}

}  // namespace

std::error_code OpenFolder(const Text& path, FileHandle& folder) {
  // A listing does not move the folder's access time (where the system allows it).
  folder.Reset(OpenUnseen(AT_FDCWD, path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return folder ? std::error_code() : SystemError(errno);
}

std::error_code OpenSubfolder(int parent, const Text& name, FileHandle& folder) {
  folder.Reset(OpenUnseen(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (folder) return {};
  const int error = errno;
  // A link opened as a folder may give ENOTDIR rather than ELOOP: look at the name itself.
  struct stat info;
  if (::fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode)) {
    return FileErrc::kIsSymbolicLink;
  }
  return OpenError(error);
}

std::error_code ReopenFolder(int folder, FileHandle& again) {
  again.Reset(OpenUnseen(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return again ? std::error_code() : SystemError(errno);
}

std::error_code IdentifyFolder(int folder, FolderIdentity& identity) {
  struct stat info;
  if (::fstat(folder, &info) != 0) return SystemError(errno);
  identity = {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
  return {};
}

std::error_code OpenParentFolder(int child, const FolderIdentity& expected, FileHandle& parent) {
  parent.Reset(OpenUnseen(child, "..", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!parent) return SystemError(errno);
  FolderIdentity found;
  if (const std::error_code error = IdentifyFolder(parent.get(), found)) return error;
  if (found.device != expected.device || found.inode != expected.inode) {
    parent.Reset();
    return FileErrc::kFolderMoved;
  }
  return {};
}

std::error_code FolderLiesWithin(int folder, const FolderIdentity& outer, bool& within) {
  within = false;
  // Opened as paths only: going up needs no more than the right to pass through each folder.
  constexpr int kFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
  FileHandle current(::openat(folder, ".", kFlags));
  if (!current) return SystemError(errno);
  FolderIdentity identity;
  if (const std::error_code error = IdentifyFolder(current.get(), identity)) return error;
  for (;;) {
    if (identity.device == outer.device && identity.inode == outer.inode) {
      within = true;
      return {};
    }
    FileHandle parent(::openat(current.get(), "..", kFlags));
    if (!parent) return SystemError(errno);
    FolderIdentity up;
    if (const std::error_code error = IdentifyFolder(parent.get(), up)) return error;
    if (up.device == identity.device && up.inode == identity.inode) return {};  // the root
    current = std::move(parent);
    identity = up;
  }
}

namespace {
std::error_code ListInto(int folder, std::vector<FolderEntry>& entries);
}  // namespace

std::error_code ListFolder(int folder, std::vector<FolderEntry>& entries) {
  entries.clear();
  // A listing that memory cannot hold fails like any other: the caller says so for the folder.
  try {
    return ListInto(folder, entries);
  } catch (const std::bad_alloc&) {
    std::vector<FolderEntry>().swap(entries);
    return SystemError(ENOMEM);
  } catch (const std::length_error&) {
    std::vector<FolderEntry>().swap(entries);
    return SystemError(ENOMEM);
  }
}

namespace {

std::error_code ListInto(int folder, std::vector<FolderEntry>& entries) {
  // The listing is read with getdents64 straight from the descriptor: no second descriptor
  // and no stream to allocate.
  alignas(8) char buffer[32768];
  // From the start, however far the description was listed before.
  ::lseek(folder, 0, SEEK_SET);
  for (;;) {
    const ssize_t got = ::getdents64(folder, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return SystemError(errno);
    }
    if (got == 0) break;
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
      at += entry->d_reclen;
      const char* name = entry->d_name;
      if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
      FolderEntry item{name, EntryKind::kOther};
      switch (entry->d_type) {
        case DT_REG:
          item.kind = EntryKind::kFile;
          break;
        case DT_DIR:
          item.kind = EntryKind::kFolder;
          break;
        case DT_LNK:
          item.kind = EntryKind::kLink;
          break;
        case DT_UNKNOWN: {
          // Some file systems do not say: ask, without following a link.
          struct stat info;
          if (::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) == 0)
            item.kind = KindOf(info.st_mode);
          break;
        }
        default:
          break;
      }
      entries.push_back(std::move(item));
    }
  }
  // Byte order of the names, so that every run and every machine hands them over alike.
  std::sort(entries.begin(), entries.end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  return {};
}

}  // namespace

std::optional<std::time_t> ModifiedAt(int folder, const Text& name) {
  struct stat info;
  if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  return info.st_mtime;
}

namespace {

// How a regular file is opened: for reading, for reading and writing where allowed, or for a
// look that leaves no trace (for reading only, without moving its access time).
enum class Opening { kReading, kWriting, kLooking };

std::error_code OpenFile(int folder, const Text& name, Opening opening, OpenedFile& file) {
  // Non-blocking, so that a pipe put in the file's place cannot hang the job; no link is
  // followed and no terminal is taken.
  constexpr int kFlags = O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY;
  file.writeError.clear();
  // Only a regular file is opened: opening a pipe would release a writer blocked on it, and
  // opening a device may act on it. Its type is looked at first, and again once it is open.
  struct stat before;
  if (::fstatat(folder, name.c_str(), &before, AT_SYMLINK_NOFOLLOW) != 0) return OpenError(errno);
  if (S_ISLNK(before.st_mode)) return FileErrc::kIsSymbolicLink;
  if (!S_ISREG(before.st_mode)) return FileErrc::kNotRegularFile;
  if (opening == Opening::kWriting) {
    // One open both reads the file and shows that it may be written.
    file.handle.Reset(::openat(folder, name.c_str(), O_RDWR | kFlags));
    if (!file.handle) {
      file.writeError = SystemError(errno);
      if (errno == ELOOP) return FileErrc::kIsSymbolicLink;
      if (errno == EISDIR) return FileErrc::kNotRegularFile;
      if (errno == ENOENT || errno == ENAMETOOLONG) return SystemError(errno);
    }
  }
  if (!file.handle) {
    file.handle.Reset(opening == Opening::kLooking
                          ? OpenUnseen(folder, name.c_str(), O_RDONLY | kFlags)
                          : ::openat(folder, name.c_str(), O_RDONLY | kFlags));
    if (!file.handle) return OpenError(errno);
  }
  struct stat info;
  if (::fstat(file.handle.get(), &info) != 0) return SystemError(errno);
  if (!S_ISREG(info.st_mode) || info.st_dev != before.st_dev || info.st_ino != before.st_ino) {
    file.handle.Reset();
    return FileErrc::kNotRegularFile;
  }
  file.mode = info.st_mode;
  file.owner = info.st_uid;
  file.group = info.st_gid;
  file.modified = info.st_mtime;
  file.accessedAt = info.st_atim;
  file.modifiedAt = info.st_mtim;
  file.size = static_cast<std::size_t>(info.st_size);
  return {};
}

}  // namespace

std::error_code OpenFileAt(int folder, const Text& name, bool forWriting, OpenedFile& file) {
  return OpenFile(folder, name, forWriting ? Opening::kWriting : Opening::kReading, file);
}

std::error_code ReadFileAt(int folder, const Text& name, bool forWriting, OpenedFile& file) {
  if (const std::error_code error = OpenFileAt(folder, name, forWriting, file)) return error;
  return ReadAll(file.handle.get(), file.size, file.bytes);
}

std::error_code PeekFileAt(int folder, const Text& name, bool checkWriting, OpenedFile& file) {
  if (const std::error_code error = OpenFile(folder, name, Opening::kLooking, file)) return error;
  if (checkWriting) file.writeError = SystemError(WriteErrorOf(file.handle.get()));
  return ReadAll(file.handle.get(), file.size, file.bytes);
}

std::error_code CheckReplaceableAt(int folder, const Text& name) {
  struct stat info;
  if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? std::error_code() : SystemError(errno);
  }
  if (S_ISLNK(info.st_mode)) return FileErrc::kIsSymbolicLink;
  if (!S_ISREG(info.st_mode)) return FileErrc::kNotRegularFile;
  return {};
}

std::error_code PredictReplaceAt(int folder, const Text& name, bool writable) {
  struct stat info;
  const bool exists = ::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
  if (!exists && errno != ENOENT) return SystemError(errno);
  if (exists && S_ISLNK(info.st_mode)) return FileErrc::kIsSymbolicLink;
  if (exists && !S_ISREG(info.st_mode)) return FileErrc::kNotRegularFile;
  // Looked at through a descriptor that opens nothing for reading or writing.
  FileHandle file;
  if (exists) {
    file.Reset(::openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!file) return OpenError(errno);
    // The jobs open a page for writing before they replace it.
    if (writable) {
      if (const int error = WriteErrorOf(file.get())) return SystemError(error);
    }
  }
  // The folder takes the temporary file and the rename: it must be written and searched (a
  // read-only mount and an immutable folder say so here too).
  if (::faccessat(folder, ".", W_OK | X_OK, AT_EACCESS) != 0) return SystemError(errno);
  // An append-only folder lets no name go, not even the temporary file's in the rename.
  struct statx attributes;
  if (::statx(folder, "", AT_EMPTY_PATH, 0, &attributes) == 0 &&
      (attributes.stx_attributes & STATX_ATTR_APPEND) != 0) {
    return SystemError(EPERM);
  }
  if (!exists) return {};
  // The name that is there gives way only where the folder lets it go: not in a sticky one
  // where neither it nor the folder is this user's; and an immutable or append-only file
  // stays.
  struct stat folderInfo;
  if (::fstat(folder, &folderInfo) != 0) return SystemError(errno);
  const uid_t self = ::geteuid();
  if ((folderInfo.st_mode & S_ISVTX) != 0 && self != 0 && self != info.st_uid &&
      self != folderInfo.st_uid) {
    return SystemError(EPERM);
  }
  if (::statx(file.get(), "", AT_EMPTY_PATH, 0, &attributes) == 0 &&
      (attributes.stx_attributes & (STATX_ATTR_APPEND | STATX_ATTR_IMMUTABLE)) != 0) {
    return SystemError(EPERM);
  }
  return {};
}

bool WouldKeepOwner(int folder, const OpenedFile& like) {
  const uid_t self = ::geteuid();
  if (self == 0) return true;
  if (like.owner != self) return false;
  // A new file takes the folder's group where the folder has the set-group-ID bit, else
  // this process's; it can be given any group that the process is in.
  struct stat folderInfo;
  if (::fstat(folder, &folderInfo) != 0) return false;
  const gid_t made = (folderInfo.st_mode & S_ISGID) != 0 ? folderInfo.st_gid : ::getegid();
  return like.group == made || InGroup(like.group);
}

std::error_code ReplaceFileAt(int folder, const Text& name, const OpenedFile& like, mode_t mode,
                              const ByteProducer& produce, std::time_t& modified,
                              bool* ownerChanged) {
  Text tempName;
  FileHandle temp(detail::CreateTemporaryFile(folder, Text(), tempName));
  if (!temp) return SystemError(errno);
  int error = detail::GiveMetadata(temp.get(), like.handle.get(), like.owner, like.group, mode,
                                   ownerChanged);
  if (error == 0) {
    try {
      detail::WriteContent(temp.get(), name, produce);
      error = detail::KeepWhatWritingDrops(temp.get(), like.handle.get(), mode);
    } catch (const FileError& failure) {
      error = failure.error() != 0 ? failure.error() : EIO;
    } catch (const std::bad_alloc&) {
      error = ENOMEM;
    } catch (...) {
      temp.Reset();
      ::unlinkat(folder, tempName.c_str(), 0);
      throw;
    }
  }
  if (error == 0) {
    struct stat info;
    if (::fstat(temp.get(), &info) == 0) modified = info.st_mtime;
    if (!temp.Close()) error = errno;
  }
  if (error == 0 && ::renameat(folder, tempName.c_str(), folder, name.c_str()) != 0) {
    error = errno;
  }
  if (error != 0) {
    temp.Reset();
    ::unlinkat(folder, tempName.c_str(), 0);
  }
  return SystemError(error);
}

std::error_code CopyTimesAt(int folder, const Text& name, int like) {
  struct stat info;
  if (::fstat(like, &info) != 0) return SystemError(errno);
  const timespec times[2] = {info.st_atim, info.st_mtim};
  return ::utimensat(folder, name.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0 ? std::error_code()
                                                                            : SystemError(errno);
}

std::error_code KeepTimesAt(int folder, const Text& name, const OpenedFile& like) {
  const timespec times[2] = {like.accessedAt, like.modifiedAt};
  return ::utimensat(folder, name.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0 ? std::error_code()
                                                                            : SystemError(errno);
}

namespace {

// Hands the bytes of the open file from offset at to its end to sink, in pieces of the
// buffer's size. Throws FileError when it cannot be read.
void StreamFrom(int fd, off_t at, const Text& name, const ByteSink& sink) {
  thread_local Text buffer(1 << 20, '\0');
  for (;;) {
    const ssize_t got = ::pread(fd, buffer.data(), buffer.size(), at);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw FileError("cannot read \"" + name + "\"", errno);
    if (got == 0) return;
    sink(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
    at += got;
  }
}

// The same for the bytes from at up to end (or the file's end, when it comes first).
off_t StreamRange(int fd, off_t at, off_t end, const Text& name, const ByteSink& sink) {
  thread_local Text buffer(1 << 20, '\0');
  while (at < end) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<off_t>(end - at, static_cast<off_t>(buffer.size())));
    const ssize_t got = ::pread(fd, buffer.data(), want, at);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw FileError("cannot read \"" + name + "\"", errno);
    if (got == 0) break;
    sink(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
    at += got;
  }
  return at;
}

// Hands a file's bytes to sink with its holes as holes (SEEK_DATA and SEEK_HOLE), so that a
// sparse file is copied as one: a file of terabytes of holes costs no more than its data.
// A file system that tells no holes gives the whole file as data.
void StreamKeepingHoles(int fd, off_t size, const Text& name, const ByteSink& sink) {
  off_t at = 0;
  while (at < size) {
    off_t data = ::lseek(fd, at, SEEK_DATA);
    if (data < 0) {
      if (errno != ENXIO) break;  // no holes told here: the rest as data
      data = size;                // a hole up to the end
    }
    data = std::min(data, size);
    if (data > at) {
      sink(std::string_view(nullptr, static_cast<std::size_t>(data - at)));
      at = data;
    }
    if (at >= size) return;
    off_t hole = ::lseek(fd, at, SEEK_HOLE);
    if (hole < 0 || hole > size) hole = size;
    const off_t reached = StreamRange(fd, at, hole, name, sink);
    if (reached < hole) return;  // the file shrank meanwhile
    at = hole;
  }
  // What a file system without holes holds, and what the file grew by meanwhile.
  StreamFrom(fd, at, name, sink);
}

}  // namespace

std::error_code CopyFileAt(int from, const Text& name, int to) {
  OpenedFile source;
  if (const std::error_code error = OpenFileAt(from, name, false, source)) return error;
  if (const std::error_code error = CheckReplaceableAt(to, name)) return error;
  std::time_t ignored = 0;
  const std::error_code error = ReplaceFileAt(
      to, name, source, source.mode,
      [&](const ByteSink& sink) {
        // Streamed: a large file of the site is never held whole, and its holes stay holes.
        StreamKeepingHoles(source.handle.get(), static_cast<off_t>(source.size), name, sink);
      },
      ignored);
  if (error) return error;
  return KeepTimesAt(to, name, source);
}

std::error_code OpenOrMakeSubfolder(int parent, const Text& name, FileHandle& folder,
                                    bool& created) {
  created = false;
  std::error_code error = OpenSubfolder(parent, name, folder);
  if (error != std::errc::no_such_file_or_directory) return error;
  if (::mkdirat(parent, name.c_str(), 0700) == 0) {
    created = true;
  } else if (errno != EEXIST) {
    return SystemError(errno);
  }
  error = OpenSubfolder(parent, name, folder);
  // Open to its owner alone, whatever its parent's default ACL grants.
  if (!error && created) detail::DropInheritedAcl(folder.get());
  return error;
}

std::error_code OpenOrMakeFolder(const Text& path, FileHandle& folder, bool& created) {
  created = false;
  std::error_code error = OpenFolder(path, folder);
  if (error != std::errc::no_such_file_or_directory) return error;
  // Make the missing parents first, from the top down.
  for (std::size_t slash = path.find('/', 1); slash != Text::npos;
       slash = path.find('/', slash + 1)) {
    const Text part = path.substr(0, slash);
    if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return SystemError(errno);
  }
  if (::mkdir(path.c_str(), 0700) == 0) {
    created = true;
  } else if (errno != EEXIST) {
    return SystemError(errno);
  }
  error = OpenFolder(path, folder);
  if (!error && created) detail::DropInheritedAcl(folder.get());
  return error;
}

std::optional<mode_t> ModeOf(int fd) {
  struct stat info;
  if (::fstat(fd, &info) != 0) return std::nullopt;
  return info.st_mode & 07777;
}

std::error_code SetSubfolderMode(int parent, const Text& name, mode_t mode) {
  FileHandle folder;
  if (const std::error_code error = OpenSubfolder(parent, name, folder)) return error;
  return SetFolderMode(folder.get(), mode);
}

bool MayWriteInFolder(int folder) { return ::faccessat(folder, ".", W_OK | X_OK, AT_EACCESS) == 0; }

std::error_code SetFolderMode(int folder, mode_t mode) {
  return ::fchmod(folder, mode & 07777) == 0 ? std::error_code() : SystemError(errno);
}

std::error_code ModificationTimeOf(int fd, ExactTime& time) {
  struct stat info;
  if (::fstat(fd, &info) != 0) return SystemError(errno);
  time.time = info.st_mtim;
  return {};
}

std::error_code SetFolderModificationTime(int folder, const ExactTime& time) {
  const timespec times[2] = {{0, UTIME_OMIT}, time.time};
  return ::futimens(folder, times) == 0 ? std::error_code() : SystemError(errno);
}

Text AccessAclOf(int folder) {
  static constexpr char kAccessAcl[] = "system.posix_acl_access";
  for (;;) {
    const ssize_t size = ::fgetxattr(folder, kAccessAcl, nullptr, 0);
    if (size <= 0) return Text();
    Text acl(static_cast<std::size_t>(size), '\0');
    const ssize_t got = ::fgetxattr(folder, kAccessAcl, acl.data(), acl.size());
    if (got >= 0) {
      acl.resize(static_cast<std::size_t>(got));
      return acl;
    }
    if (errno != ERANGE) return Text();  // it grew since it was looked at: read it again
  }
}

std::error_code SetFolderAccessAcl(int folder, const Text& acl) {
  if (acl.empty()) return {};
  return ::fsetxattr(folder, "system.posix_acl_access", acl.data(), acl.size(), 0) == 0
             ? std::error_code()
             : SystemError(errno);
}

std::error_code RemoveFileAt(int folder, const Text& name) {
  return ::unlinkat(folder, name.c_str(), 0) == 0 ? std::error_code() : SystemError(errno);
}

std::error_code RemoveFileAt(int folder, const Text& name, FileHandle& held) {
  if (!held) held.Reset(::openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  return RemoveFileAt(folder, name);
}

namespace {

// Undoes the octal escapes (\040 for a blank...) of a field of /proc/self/mountinfo.
Text UnescapeMountField(std::string_view field) {
  Text text;
  for (std::size_t at = 0; at < field.size(); ++at) {
    if (field[at] == '\\' && field.size() - at >= 4) {
      const auto digit = [&](std::size_t i) {
        return field[at + i] >= '0' && field[at + i] <= '7';
      };
      if (digit(1) && digit(2) && digit(3)) {
        text += static_cast<char>((field[at + 1] - '0') * 64 + (field[at + 2] - '0') * 8 +
                                  (field[at + 3] - '0'));
        at += 3;
        continue;
      }
    }
    text += field[at];
  }
  return text;
}

Text ReadProcFile(const char* path) {
  FileHandle file(::open(path, O_RDONLY | O_CLOEXEC));
  Text text;
  if (!file) return text;
  char buffer[8192];
  for (;;) {
    const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

// Where an open folder lies within its file system: the file system's device numbers (as the
// mount table gives them) and the path from its root. Nothing when the system does not say.
struct FileSystemPlace {
  Text device;
  Text path;
};
std::optional<FileSystemPlace> PlaceOf(int folder) {
  const Text number = std::to_string(folder);
  // The mount that the descriptor was opened through.
  const Text info = ReadProcFile(("/proc/self/fdinfo/" + number).c_str());
  const std::size_t mountAt = info.find("mnt_id:");
  if (mountAt == Text::npos) return std::nullopt;
  std::size_t idStart = info.find_first_not_of(" \t", mountAt + 7);
  if (idStart == Text::npos) return std::nullopt;
  const Text mountId = info.substr(idStart, info.find('\n', idStart) - idStart);
  // The folder's path as this process sees it.
  char buffer[PATH_MAX + 1];
  const ssize_t length = ::readlink(("/proc/self/fd/" + number).c_str(), buffer, sizeof buffer - 1);
  if (length <= 0 || buffer[0] != '/') return std::nullopt;
  const Text seen(buffer, static_cast<std::size_t>(length));
  if (seen.ends_with(" (deleted)")) return std::nullopt;
  const Text table = ReadProcFile("/proc/self/mountinfo");
  for (std::size_t line = 0; line < table.size();) {
    std::size_t end = table.find('\n', line);
    if (end == Text::npos) end = table.size();
    const std::string_view text(table.data() + line, end - line);
    line = end + 1;
    // mount-id parent-id major:minor root mount-point ...
    std::vector<std::string_view> fields;
    for (std::size_t at = 0; at < text.size() && fields.size() < 5;) {
      const std::size_t blank = std::min(text.find(' ', at), text.size());
      fields.push_back(text.substr(at, blank - at));
      at = blank + 1;
    }
    if (fields.size() < 5 || fields[0] != mountId) continue;
    const Text root = UnescapeMountField(fields[3]);
    const Text mountPoint = UnescapeMountField(fields[4]);
    Text below;
    if (mountPoint == "/") {
      below = seen;
    } else if (seen == mountPoint) {
      below.clear();
    } else if (seen.starts_with(mountPoint) && seen[mountPoint.size()] == '/') {
      below = seen.substr(mountPoint.size());
    } else {
      return std::nullopt;
    }
    // The root's own path is "/"; below it, a path never ends in "/".
    Text path = root == "/" ? below : root + below;
    if (path.empty()) path.push_back('/');
    return FileSystemPlace{Text(fields[2]), std::move(path)};
  }
  return std::nullopt;
}

}  // namespace

std::optional<bool> FolderHolds(int outer, int inner) {
  const std::optional<FileSystemPlace> around = PlaceOf(outer);
  const std::optional<FileSystemPlace> within = PlaceOf(inner);
  if (!around || !within) return std::nullopt;
  if (around->device != within->device) return false;
  const Text& a = around->path;
  const Text& b = within->path;
  if (a == b || a == "/") return true;
  return b.size() > a.size() && b.starts_with(a) && b[a.size()] == '/';
}

namespace {

// This process's holds, by folder: the descriptor each keeps, through which its marker is put
// back. Taking, releasing and putting back happen under the mutex.
std::mutex& HoldsMutex() {
  static std::mutex mutex;
  return mutex;
}
std::map<std::pair<std::uint64_t, std::uint64_t>, int>& Holds() {
  static std::map<std::pair<std::uint64_t, std::uint64_t>, int> holds;
  return holds;
}
std::pair<std::uint64_t, std::uint64_t> KeyOf(const FolderIdentity& identity) {
  return {identity.device, identity.inode};
}

// The second marker: a POSIX read lock on the whole folder.
bool PlaceMarker(int folder) {
  struct flock marker {};
  marker.l_type = F_RDLCK;
  marker.l_whence = SEEK_SET;
  while (::fcntl(folder, F_SETLK, &marker) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// A lock that /proc/locks shows (one that is only waited for is left out).
struct LockLine {
  bool flock = false;  // else a POSIX lock
  bool exclusive = false;
  long pid = 0;  // 0 or less: no process this one can see
  unsigned major = 0;
  unsigned minor = 0;
  std::uint64_t inode = 0;
};

// The flocks and POSIX locks of the system; nothing when /proc/locks cannot be read.
std::optional<std::vector<LockLine>> ReadLocks() {
  FileHandle file(::open("/proc/locks", O_RDONLY | O_CLOEXEC));
  if (!file) return std::nullopt;
  Text text;
  char buffer[16384];
  for (;;) {
    const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  std::vector<LockLine> locks;
  for (std::size_t line = 0; line < text.size();) {
    std::size_t end = text.find('\n', line);
    if (end == Text::npos) end = text.size();
    // "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"; a waiter has "->" after the number.
    std::vector<std::string_view> fields;
    const std::string_view row(text.data() + line, end - line);
    line = end + 1;
    for (std::size_t at = 0; at < row.size();) {
      const std::size_t start = row.find_first_not_of(' ', at);
      if (start == std::string_view::npos) break;
      const std::size_t stop = std::min(row.find(' ', start), row.size());
      fields.push_back(row.substr(start, stop - start));
      at = stop;
    }
    if (fields.size() < 6 || fields[1] == "->") continue;
    LockLine lock;
    if (fields[1] == "FLOCK") {
      lock.flock = true;
    } else if (fields[1] != "POSIX") {
      continue;  // an OFD lock names no process; a lease is no folder's
    }
    lock.exclusive = fields[3] == "WRITE";
    const Text pid(fields[4]);
    const Text place(fields[5]);
    unsigned long long inode = 0;
    if (std::sscanf(pid.c_str(), "%ld", &lock.pid) != 1 ||
        std::sscanf(place.c_str(), "%x:%x:%llu", &lock.major, &lock.minor, &inode) != 3) {
      continue;
    }
    lock.inode = inode;
    locks.push_back(lock);
  }
  return locks;
}

bool LockIsOn(const LockLine& lock, const struct stat& folder) {
  return lock.inode == folder.st_ino && lock.major == major(folder.st_dev) &&
         lock.minor == minor(folder.st_dev);
}

// The file system credentials of a process, as /proc/PID/status gives them.
struct Credentials {
  unsigned long uid = 0;
  std::vector<unsigned long> groups;  // the file system group first
};
std::optional<Credentials> CredentialsOf(long pid) {
  const Text text = ReadProcFile(("/proc/" + std::to_string(pid) + "/status").c_str());
  Credentials credentials;
  bool uid = false;
  bool gid = false;
  for (std::size_t line = 0; line < text.size();) {
    std::size_t end = text.find('\n', line);
    if (end == Text::npos) end = text.size();
    const Text row = text.substr(line, end - line);
    line = end + 1;
    unsigned long real = 0, effective = 0, saved = 0, files = 0;
    if (row.starts_with("Uid:")) {
      uid = std::sscanf(row.c_str() + 4, "%lu %lu %lu %lu", &real, &effective, &saved, &files) == 4;
      credentials.uid = files;
    } else if (row.starts_with("Gid:")) {
      gid = std::sscanf(row.c_str() + 4, "%lu %lu %lu %lu", &real, &effective, &saved, &files) == 4;
      credentials.groups.insert(credentials.groups.begin(), files);
    } else if (row.starts_with("Groups:")) {
      const char* at = row.c_str() + 7;
      for (;;) {
        char* after = nullptr;
        const unsigned long group = std::strtoul(at, &after, 10);
        if (after == at) break;
        credentials.groups.push_back(group);
        at = after;
      }
    }
  }
  if (!uid || !gid) return std::nullopt;
  return credentials;
}

// Whether the access ACL of a folder (its extended attribute's bytes) lets these credentials
// make names in it (write and search); nothing when the folder has no such ACL.
std::optional<bool> AclLetsWrite(const Text& acl, const Credentials& who, const struct stat& folder) {
  constexpr unsigned kUserObject = 0x01, kUser = 0x02, kGroupObject = 0x04, kGroup = 0x08,
                     kMask = 0x10, kOther = 0x20;
  constexpr unsigned kWriteSearch = 03;
  if (acl.size() < 4 || (acl.size() - 4) % 8 != 0) return std::nullopt;
  const auto byte = [&](std::size_t at) -> unsigned { return static_cast<unsigned char>(acl[at]); };
  struct Entry {
    unsigned tag, perm;
    unsigned long id;
  };
  std::vector<Entry> entries;
  for (std::size_t at = 4; at < acl.size(); at += 8) {
    entries.push_back({byte(at) | byte(at + 1) << 8, byte(at + 2) | byte(at + 3) << 8,
                       byte(at + 4) | byte(at + 5) << 8 | byte(at + 6) << 16 |
                           static_cast<unsigned long>(byte(at + 7)) << 24});
  }
  unsigned mask = 07;
  for (const Entry& e : entries) {
    if (e.tag == kMask) mask = e.perm;
  }
  const auto grants = [](unsigned perm) { return (perm & kWriteSearch) == kWriteSearch; };
  if (who.uid == folder.st_uid) {
    for (const Entry& e : entries) {
      if (e.tag == kUserObject) return grants(e.perm);
    }
    return false;
  }
  for (const Entry& e : entries) {
    if (e.tag == kUser && e.id == who.uid) return grants(e.perm & mask);
  }
  bool inAGroup = false;
  for (const Entry& e : entries) {
    const bool member =
        (e.tag == kGroupObject &&
         std::find(who.groups.begin(), who.groups.end(), folder.st_gid) != who.groups.end()) ||
        (e.tag == kGroup && std::find(who.groups.begin(), who.groups.end(), e.id) != who.groups.end());
    if (!member) continue;
    inAGroup = true;
    if (grants(e.perm & mask)) return true;
  }
  if (inAGroup) return false;
  for (const Entry& e : entries) {
    if (e.tag == kOther) return grants(e.perm);
  }
  return false;
}

// Whether the process pid could make names in the folder (write and search it).
bool ProcessMayWrite(long pid, int folder, const struct stat& info) {
  if (pid <= 0) return false;
  const std::optional<Credentials> who = CredentialsOf(pid);
  if (!who) return false;  // gone, or hidden from this process
  if (who->uid == 0) return true;
  if (const std::optional<bool> acl = AclLetsWrite(AccessAclOf(folder), *who, info)) return *acl;
  const mode_t mode = info.st_mode;
  if (who->uid == info.st_uid) return (mode & 0300) == 0300;
  if (std::find(who->groups.begin(), who->groups.end(), info.st_gid) != who->groups.end()) {
    return (mode & 030) == 030;
  }
  return (mode & 03) == 03;
}

// Whether a process other than this one has a POSIX lock on the open file (or it cannot be
// told): one whose lock would stand in the way of a write lock.
bool OtherProcessLocks(int fd) {
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  while (::fcntl(fd, F_GETLK, &probe) != 0) {
    if (errno != EINTR) return true;
  }
  return probe.l_type != F_UNLCK;
}

// Whether a process other than this one holds the folder (a flock, or a marker) and could
// write the folder judged; nothing when /proc/locks cannot be read.
// A flock of this process's own is another part of it than the holds (which are known): it
// counts when ownFlocks is set.
std::optional<bool> HeldByAWriter(const struct stat& folder, int judged,
                                  const struct stat& judgedInfo, bool onlyHolds, bool ownFlocks) {
  const std::optional<std::vector<LockLine>> locks = ReadLocks();
  if (!locks) return std::nullopt;
  const long self = ::getpid();
  for (const LockLine& lock : *locks) {
    if (!LockIsOn(lock, folder) || (lock.pid == self && !(ownFlocks && lock.flock))) continue;
    // Above a job's folder only a hold counts, not the shared flocks of a walk.
    if (onlyHolds && lock.flock && !lock.exclusive) continue;
    if (ProcessMayWrite(lock.pid, judged, judgedInfo)) return true;
  }
  return false;
}

}  // namespace

FolderHold::FolderHold(FolderHold&& other) noexcept
    : folder_(std::move(other.folder_)), identity_(other.identity_) {}

FolderHold& FolderHold::operator=(FolderHold&& other) noexcept {
  if (this != &other) {
    Release();
    folder_ = std::move(other.folder_);
    identity_ = other.identity_;
  }
  return *this;
}

void FolderHold::Mark() const {
  if (folder_) PlaceMarker(folder_.get());
}

void FolderHold::Release() {
  if (!folder_) return;
  std::lock_guard guard(HoldsMutex());
  const auto found = Holds().find(KeyOf(identity_));
  if (found != Holds().end() && found->second == folder_.get()) Holds().erase(found);
  // Closing the hold's only descriptor ends its flock and its marker.
  folder_.Reset();
}

void CloseFolder(FileHandle& folder) {
  if (!folder) return;
  struct stat info;
  const bool known = ::fstat(folder.get(), &info) == 0;
  std::lock_guard guard(HoldsMutex());
  folder.Reset();
  if (!known) return;
  const auto found =
      Holds().find({static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)});
  if (found != Holds().end()) PlaceMarker(found->second);
}

std::error_code HoldFolder(FileHandle& folder, FolderHold& hold) {
  hold.Release();
  struct stat info;
  if (::fstat(folder.get(), &info) != 0) return SystemError(errno);
  const FolderIdentity identity{static_cast<std::uint64_t>(info.st_dev),
                                static_cast<std::uint64_t>(info.st_ino)};
  std::unique_lock guard(HoldsMutex());
  const auto refuse = [&](std::error_code error) {
    // The close may drop the marker of this process's own hold of the folder.
    folder.Reset();
    const auto found = Holds().find(KeyOf(identity));
    if (found != Holds().end()) PlaceMarker(found->second);
    return error;
  };
  if (Holds().contains(KeyOf(identity))) return refuse(FileErrc::kFolderBusy);
  bool locked = false;
  while (!(locked = ::flock(folder.get(), LOCK_EX | LOCK_NB) == 0)) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return refuse(SystemError(errno));
    break;
  }
  // The marker first, then the look at the others: of two jobs that do so at once, the later
  // one sees the earlier one's marker.
  const bool marked = PlaceMarker(folder.get());
  // With the flock ours and no POSIX lock of another process on the folder, no one else
  // holds it: /proc/locks, whose reading costs the square of its length (anyone can fill it
  // with locks of their own files), is read only when a lock of someone else is there.
  const std::optional<bool> held = locked && marked && !OtherProcessLocks(folder.get())
                                       ? std::optional<bool>(false)
                                       : HeldByAWriter(info, folder.get(), info, false, !locked);
  // Not knowing who holds it, a flock in the way is honoured; so is one when no marker of
  // ours could keep other jobs off.
  if (held.value_or(!locked) || (!locked && !marked)) return refuse(FileErrc::kFolderBusy);
  Holds()[KeyOf(identity)] = folder.get();
  hold.folder_ = std::move(folder);
  hold.identity_ = identity;
  return {};
}

bool HeldByAJob(int folder) {
  struct stat info;
  if (::fstat(folder, &info) != 0) return false;
  {
    std::lock_guard guard(HoldsMutex());
    if (Holds().contains({static_cast<std::uint64_t>(info.st_dev),
                          static_cast<std::uint64_t>(info.st_ino)})) {
      return true;
    }
  }
  // A job's hold has its marker on the folder: with no POSIX lock of another process there,
  // no job of another process holds it, and /proc/locks is not read.
  if (!OtherProcessLocks(folder)) return false;
  return HeldByAWriter(info, folder, info, true, true).value_or(false);
}

bool HeldAbove(int folder) {
  struct stat judged;
  if (::fstat(folder, &judged) != 0) return false;
  // Opened as paths only: going up needs no more than the right to pass through each folder.
  constexpr int kFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
  FileHandle current(::openat(folder, ".", kFlags));
  struct stat at = judged;
  for (std::size_t steps = 0; current && steps < 100000; ++steps) {
    FileHandle parent(::openat(current.get(), "..", kFlags));
    struct stat up;
    // A folder above that may not be passed ends the look.
    if (!parent || ::fstat(parent.get(), &up) != 0) return false;
    if (up.st_dev == at.st_dev && up.st_ino == at.st_ino) return false;  // the root
    {
      std::lock_guard guard(HoldsMutex());
      if (Holds().contains({static_cast<std::uint64_t>(up.st_dev),
                            static_cast<std::uint64_t>(up.st_ino)})) {
        return true;
      }
    }
    if (HeldByAWriter(up, folder, judged, true, false).value_or(false)) return true;
    current = std::move(parent);
    at = up;
  }
  return false;
}

}  // namespace mirvane
