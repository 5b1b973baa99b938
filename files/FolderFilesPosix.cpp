#include "files/FolderFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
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

std::optional<bool> FolderHolds(int outer, int inner) {
  const std::vector<detail::Mount> mounts = detail::ReadMountTable();
  const std::optional<detail::FileSystemPlace> around = detail::PlaceOf(outer, mounts);
  const std::optional<detail::FileSystemPlace> within = detail::PlaceOf(inner, mounts);
  if (!around || !within) return std::nullopt;
  if (around->major != within->major || around->minor != within->minor) return false;
  return detail::PathWithin(within->path, around->path);
}

}  // namespace mirvane
