#include "files/Files.h"

#include <attr/error_context.h>
#include <attr/libattr.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <utility>

#include "files/GatheredWrites.h"
#include "files/InternalPosix.h"
#include "base/Memory.h"

namespace mirvane {

void FileHandle::Reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

bool FileHandle::Close() {
  const int fd = Take();
  return fd < 0 || ::close(fd) == 0;
}

namespace detail {

void Fail(const char* what, const Text& path, int error) {
  throw FileError(std::string(what) + " \"" + path + "\": " + std::strerror(error), error);
}

}  // namespace detail

namespace {

using detail::Fail;

// The part of a path up to and including its last "/", or nothing.
Text FolderPrefix(const Text& path) {
  const auto slash = path.rfind('/');
  return slash == Text::npos ? Text() : path.substr(0, slash + 1);
}

// The file that a path finally names once every symbolic link is followed; the file need not
// exist yet (a link may point at a file still to be made). When the final file exists, info
// holds its status and exists is set; when it does not, exists is clear and errno tells why.
Text ResolveLinks(Text path, struct stat& info, bool& exists) {
  for (int hop = 0; hop < 40; ++hop) {
    if (::lstat(path.c_str(), &info) != 0) {
      exists = false;
      return path;
    }
    if (!S_ISLNK(info.st_mode)) {
      exists = true;
      return path;
    }
    std::array<char, 4096> buffer;
    const ssize_t length = ::readlink(path.c_str(), buffer.data(), buffer.size());
    if (length < 0) Fail("cannot read the link", path, errno);
    if (static_cast<std::size_t>(length) == buffer.size())
      Fail("cannot read the link", path, ENAMETOOLONG);
    Text target(buffer.data(), static_cast<std::size_t>(length));
    path = target.starts_with('/') ? target : FolderPrefix(path) + target;
  }
  Fail("cannot follow the link", path, ELOOP);
}

void WriteAll(int fd, const char* data, std::size_t size, const Text& path) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      Fail("cannot write", path, errno);
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
}

// The attribute that holds a file's POSIX ACL.
constexpr char kAccessAcl[] = "system.posix_acl_access";
// The attribute that holds a file's capabilities.
constexpr char kCapability[] = "security.capability";

// Which extended attributes go with a copy: all but those that the system's attribute
// table (/etc/xattr.conf) tells to skip. ACLs are copied too (the table marks them as
// permissions, which libattr's own check leaves out).
int CopiedAttribute(const char* name, struct error_context* context) {
  return attr_copy_action(name, context) != ATTR_ACTION_SKIP;
}

// Empties the permissions of the owning group's entry in the file's ACL when the ACL has a
// mask (entries beyond the owner, the owning group and others). True when it did so; false
// when the file has no such ACL, and its group bits then are the owning group's.
bool EmptyOwningGroupEntry(int fd) {
  // The attribute's layout: a 4-byte version, then 8-byte entries of a 2-byte tag, 2-byte
  // permissions and a 4-byte id, little-endian.
  constexpr std::uint16_t kGroupObject = 0x04;
  constexpr std::uint16_t kMask = 0x10;
  std::array<unsigned char, 4 + 8 * 64> acl;
  const ssize_t size = ::fgetxattr(fd, kAccessAcl, acl.data(), acl.size());
  if (size < 4 || (size - 4) % 8 != 0) return false;
  auto field = [&](std::size_t at) {
    return static_cast<std::uint16_t>(acl[at] | (acl[at + 1] << 8));
  };
  bool masked = false;
  std::size_t groupEntry = 0;
  for (std::size_t at = 4; at + 8 <= static_cast<std::size_t>(size); at += 8) {
    if (field(at) == kMask) masked = true;
    if (field(at) == kGroupObject) groupEntry = at;
  }
  if (!masked || groupEntry == 0) return false;
  acl[groupEntry + 2] = 0;
  acl[groupEntry + 3] = 0;
  return ::fsetxattr(fd, kAccessAcl, acl.data(), static_cast<std::size_t>(size), 0) == 0;
}

// The mode that a new file gets from the umask, read without changing the umask (which
// another thread may be relying on).
mode_t NewFileMode() {
  FileHandle status(::open("/proc/self/status", O_RDONLY | O_CLOEXEC));
  if (status) {
    char buffer[4096];
    const ssize_t got = ::read(status.get(), buffer, sizeof buffer - 1);
    if (got > 0) {
      buffer[got] = '\0';
      if (const char* line = std::strstr(buffer, "\nUmask:")) {
        return 0666 & ~static_cast<mode_t>(std::strtoul(line + 8, nullptr, 8) & 0777);
      }
    }
  }
  return 0644;
}

}  // namespace

namespace detail {

void WriteContent(int fd, const Text& path, const std::function<void(const ByteSink&)>& produce) {
  // A hole is passed over with a seek, and the file is given its length at the end when it
  // ends in one: the system leaves it unallocated.
  bool endsInHole = false;
  WriteGathered(produce, [&](const char* data, std::size_t size) {
    if (data == nullptr) {
      if (::lseek(fd, static_cast<off_t>(size), SEEK_CUR) < 0) {
        throw FileError("cannot write \"" + path + "\": " + std::strerror(errno), errno);
      }
      endsInHole = true;
      return;
    }
    if (size == 0) return;
    endsInHole = false;
    WriteAll(fd, data, size, path);
  });
  if (endsInHole) {
    const off_t end = ::lseek(fd, 0, SEEK_CUR);
    if (end < 0 || ::ftruncate(fd, end) != 0) {
      throw FileError("cannot write \"" + path + "\": " + std::strerror(errno), errno);
    }
  }
}

Text TemporaryName(const Text& prefix) {
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937_64 random(
      std::random_device{}() ^ static_cast<std::uint64_t>(::getpid()) ^
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
  Text name = prefix;
  name += ".mirvane-";
  for (int i = 0; i < 6; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
  name += ".tmp";
  return name;
}

int CreateTemporaryFile(int folder, const Text& prefix, Text& name) {
  // An append-only folder takes a new name but lets none go: the temporary file could be
  // neither renamed over its target nor removed, and would stay there with its content.
  struct statx attributes;
  if (::statx(folder, prefix.c_str(), prefix.empty() ? AT_EMPTY_PATH : 0, 0, &attributes) == 0 &&
      (attributes.stx_attributes & STATX_ATTR_APPEND) != 0) {
    errno = EPERM;
    return -1;
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = TemporaryName(prefix);
    const int fd =
        ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

int GiveMetadata(int fd, int likeFd, OwnerId owner, GroupId group, mode_t& mode,
                 bool* ownerChanged) {
  // A new file belongs to this process's user and group, or to its folder's group where the
  // folder has the set-group-ID bit.
  struct stat given;
  if (::fstat(fd, &given) != 0) return errno;
  if (given.st_uid != owner || given.st_gid != group) {
    // Only a privileged process may give a file away; others may still give it the group.
    if (::fchown(fd, owner, group) != 0 && given.st_gid != group) {
      if (::fchown(fd, static_cast<uid_t>(-1), group) != 0) { /* the group stays */
      }
    }
    if (::fstat(fd, &given) != 0) return errno;
  }
  const bool groupKept = given.st_gid == group;
  if (ownerChanged) *ownerChanged = given.st_uid != owner || !groupKept;
  // A new file takes its folder's default ACL, which the file it replaces need not have
  // (and which may grant what that file does not): only the file's own ACL stays.
  DropInheritedAcl(fd);
  // An attribute that the file system refuses is left out; the write goes on.
  attr_copy_fd("", likeFd, "", fd, CopiedAttribute, nullptr);
  // The set-ID bits would lend their powers to another holder.
  if (given.st_uid != owner) mode &= ~mode_t{S_ISUID};
  if (!groupKept) {
    // The group's permissions were given to the page's own group, not to the one the new
    // file has: it gets none of them, nor the set-group-ID bit. With an ACL, the group
    // bits are its mask, which the named entries need (their holders stay who they were):
    // the owning group's own entry is emptied instead.
    mode &= ~mode_t{S_ISGID};
    if (!EmptyOwningGroupEntry(fd)) mode &= ~mode_t{0070};
  }
  if (::fchmod(fd, mode & 07777) != 0) return errno;
  return 0;
}

void DropInheritedAcl(int fd) {
  if (::fremovexattr(fd, kAccessAcl) != 0) { /* none was inherited, or none can be */
  }
}

int KeepWhatWritingDrops(int fd, int likeFd, mode_t mode) {
  if (likeFd >= 0) {
    std::array<char, 64> capability;
    const ssize_t size = ::fgetxattr(likeFd, kCapability, capability.data(), capability.size());
    if (size > 0 &&
        ::fsetxattr(fd, kCapability, capability.data(), static_cast<std::size_t>(size), 0) != 0) {
      /* only a privileged process may give them; the write goes on */
    }
  }
  if ((mode & (S_ISUID | S_ISGID)) == 0) return 0;
  return ::fchmod(fd, mode & 07777) == 0 ? 0 : errno;
}

}  // namespace detail

namespace {

using detail::CreateTemporaryFile;
using detail::WriteContent;

}  // namespace

std::optional<Text> ResolvedPath(const Text& path) {
  if (path.empty()) return std::nullopt;
  if (char* real = ::realpath(path.c_str(), nullptr)) {
    Text resolved(real);
    std::free(real);
    return resolved;
  }
  if (errno != ENOENT) return std::nullopt;
  // Resolve the parent, then add the missing name.
  Text trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  const auto slash = trimmed.rfind('/');
  const Text name = slash == Text::npos ? trimmed : trimmed.substr(slash + 1);
  const Text parent = slash == Text::npos ? Text(".")
                      : slash == 0        ? Text("/")
                                          : trimmed.substr(0, slash);
  if (parent == trimmed) return std::nullopt;
  std::optional<Text> resolved = ResolvedPath(parent);
  if (!resolved) return std::nullopt;
  if (name == "." || name.empty()) return resolved;
  if (name == "..") {
    const auto up = resolved->rfind('/');
    return up == 0 || up == Text::npos ? Text("/") : resolved->substr(0, up);
  }
  return (*resolved == "/" ? Text() : *resolved) + "/" + name;
}

std::optional<Text> ResolvedPathOf(int fd) {
  return ResolvedPath("/proc/self/fd/" + std::to_string(fd));
}

bool IsExistingFile(const Text& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool IsExistingFolder(const Text& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

PathKind KindOfPath(const Text& path, int& error) {
  error = 0;
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) {
    error = errno;
    return PathKind::kNone;
  }
  if (S_ISREG(info.st_mode)) return PathKind::kFile;
  if (S_ISDIR(info.st_mode)) return PathKind::kFolder;
  if (S_ISFIFO(info.st_mode)) return PathKind::kPipe;
  return PathKind::kOther;
}

Text ReadWholeFile(const Text& path) {
  // Non-blocking, so that opening a pipe cannot hang; only regular files are read.
  FileHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (file.get() < 0) Fail("cannot open", path, errno);
  struct stat info;
  if (::fstat(file.get(), &info) != 0) Fail("cannot read", path, errno);
  if (!S_ISREG(info.st_mode)) Fail("cannot read", path, S_ISDIR(info.st_mode) ? EISDIR : EINVAL);

  Text data;
  detail::ReserveLarge(data, static_cast<std::size_t>(info.st_size));
  data.resize(static_cast<std::size_t>(info.st_size));
  std::size_t filled = 0;
  for (;;) {
    if (filled == data.size()) {
      // The file may have grown since it was measured: read on until its end.
      std::array<char, 65536> more;
      const ssize_t got = ::read(file.get(), more.data(), more.size());
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) Fail("cannot read", path, errno);
      if (got == 0) break;
      data.append(more.data(), static_cast<std::size_t>(got));
      filled = data.size();
      continue;
    }
    const ssize_t got = ::read(file.get(), data.data() + filled, data.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) Fail("cannot read", path, errno);
    if (got == 0) {
      data.resize(filled);  // it shrank
      break;
    }
    filled += static_cast<std::size_t>(got);
  }
  return data;
}

void WriteFileAtomically(const Text& path, const std::function<void(const ByteSink&)>& produce) {
  struct stat old;
  bool exists = false;
  const Text target = ResolveLinks(path, old, exists);
  if (!exists && errno != ENOENT) Fail("cannot write", target, errno);
  FileHandle probe;
  if (exists) {
    if (!S_ISREG(old.st_mode)) Fail("cannot write", target, S_ISDIR(old.st_mode) ? EISDIR : EINVAL);
    // The rename must not get around a target that may not be written: try opening it for
    // writing, without emptying it. The same descriptor gives the attributes to keep.
    probe.Reset(::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
    if (probe.get() < 0) Fail("cannot write", target, errno);
  }

  Text tempPath;
  FileHandle temp(CreateTemporaryFile(AT_FDCWD, FolderPrefix(target), tempPath));
  // A folder that takes no temporary file fails the write: the target is never written over
  // in place, where a failure part-way would leave it half new and half old.
  if (temp.get() < 0) Fail("cannot create a temporary file beside", target, errno);
  try {
    // The temporary file is no more open than the target before it holds a byte.
    mode_t mode = old.st_mode;
    if (exists) {
      if (const int error =
              detail::GiveMetadata(temp.get(), probe.get(), old.st_uid, old.st_gid, mode)) {
        Fail("cannot write", tempPath, error);
      }
    }
    WriteContent(temp.get(), tempPath, produce);
    if (exists) {
      if (const int error = detail::KeepWhatWritingDrops(temp.get(), probe.get(), mode)) {
        Fail("cannot write", tempPath, error);
      }
    }
    if (!exists && ::fchmod(temp.get(), NewFileMode()) != 0) Fail("cannot write", tempPath, errno);
    if (!temp.Close()) Fail("cannot write", tempPath, errno);
    if (::rename(tempPath.c_str(), target.c_str()) != 0) Fail("cannot replace", target, errno);
  } catch (...) {
    (void)temp.Close();  // the write failed already, and the temporary file goes
    ::unlink(tempPath.c_str());
    throw;
  }
}

bool CopyFileAtomically(const Text& source, const Text& target) {
  try {
    FileHandle in(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (in.get() < 0) return false;
    struct stat info;
    if (::fstat(in.get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    WriteFileAtomically(target, [&](const ByteSink& sink) {
      // One buffer a thread, reused: a batch job copies thousands of small files.
      thread_local std::array<char, 65536> buffer;
      for (;;) {
        const ssize_t got = ::read(in.get(), buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) Fail("cannot read", source, errno);
        if (got == 0) break;
        sink(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
      }
    });
    return true;
  } catch (...) {
    return false;
  }
}

bool RemoveFile(const Text& path) {
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return false;
  return ::unlink(path.c_str()) == 0;
}

std::optional<std::time_t> LastWriteTime(const Text& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return info.st_mtime;
}

}  // namespace mirvane
