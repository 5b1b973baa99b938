#include "files/LinkFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "files/FolderFiles.h"
#include "files/InternalPosix.h"

namespace mirvane {
namespace {

// The target text of the link name of the folder, whatever its length. Empty or the error.
std::error_code ReadLinkTextAt(int folder, const Text& name, std::size_t size, Text& target) {
  target.assign(size + 1, '\0');
  for (;;) {
    const ssize_t got = ::readlinkat(folder, name.c_str(), target.data(), target.size());
    if (got < 0) return SystemError(errno);
    if (static_cast<std::size_t>(got) < target.size()) {
      target.resize(static_cast<std::size_t>(got));
      return {};
    }
    target.resize(target.size() * 2);  // it grew since it was looked at
  }
}

// Makes a link with the target under a new name of the folder that no page or backup can
// have; name receives it. Empty or the error.
std::error_code MakeTemporaryLink(int folder, const Text& target, Text& name) {
  // An append-only folder would keep the temporary link: it could be neither renamed nor
  // removed.
  struct statx attributes;
  if (::statx(folder, "", AT_EMPTY_PATH, 0, &attributes) == 0 &&
      (attributes.stx_attributes & STATX_ATTR_APPEND) != 0) {
    return SystemError(EPERM);
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = detail::TemporaryName(Text());
    if (::symlinkat(target.c_str(), folder, name.c_str()) == 0) return {};
    if (errno != EEXIST) return SystemError(errno);
  }
  return SystemError(EEXIST);
}

bool SameFolder(const FolderIdentity& a, const FolderIdentity& b) {
  return a.device == b.device && a.inode == b.inode;
}

// What a copy of a link's folder must keep out of: the folder that the job reads and the output
// folder, each open and known by its identity (-1: none).
struct Guard {
  int tree = -1;
  int keepOut = -1;
  FolderIdentity treeIdentity;
  FolderIdentity keepOutIdentity;
};

// Whether the open folder may be copied: it is neither guarded folder; the first copied (top)
// also lies inside neither (but the tree, which its copy does not hold) and holds neither, by
// "..", by identity and by the mount table (a bind mount shows a folder at a second place).
std::error_code Admit(int folder, const Guard& guard, bool top) {
  FolderIdentity identity;
  if (const std::error_code error = IdentifyFolder(folder, identity)) return error;
  if ((guard.tree >= 0 && SameFolder(identity, guard.treeIdentity)) ||
      (guard.keepOut >= 0 && SameFolder(identity, guard.keepOutIdentity))) {
    return FileErrc::kOtherTree;
  }
  if (!top) return {};
  bool within = false;
  if (guard.keepOut >= 0) {
    if (const std::error_code error = FolderLiesWithin(folder, guard.keepOutIdentity, within)) {
      return error;
    }
    if (within || FolderHolds(guard.keepOut, folder).value_or(false)) return FileErrc::kOtherTree;
  }
  for (const int guarded : {guard.tree, guard.keepOut}) {
    if (guarded < 0) continue;
    if (const std::error_code error = FolderLiesWithin(guarded, identity, within)) return error;
    if (within || FolderHolds(folder, guarded).value_or(false)) return FileErrc::kOtherTree;
  }
  return {};
}

// Copies the regular file open as file (its status info) as name in the folder to, as
// CopyFileAt copies one.
std::error_code CopyOpenFile(FileHandle file, const struct stat& info, int to, const Text& name) {
  if (const std::error_code error = CheckReplaceableAt(to, name)) return error;
  OpenedFile opened;
  opened.handle = std::move(file);
  opened.mode = info.st_mode;
  opened.owner = info.st_uid;
  opened.group = info.st_gid;
  opened.modified = info.st_mtime;
  opened.size = static_cast<std::size_t>(info.st_size);
  opened.accessedAt = info.st_atim;
  opened.modifiedAt = info.st_mtim;
  const int fd = opened.handle.get();
  std::time_t ignored = 0;
  const std::error_code error = ReplaceFileAt(
      to, name, opened, opened.mode,
      [&](const ByteSink& sink) {
        std::vector<char> buffer(1 << 16);
        for (off_t at = 0;;) {
          const ssize_t got = ::pread(fd, buffer.data(), buffer.size(), at);
          if (got < 0 && errno == EINTR) continue;
          if (got < 0) throw FileError("cannot read \"" + name + "\"", errno);
          if (got == 0) return;
          sink(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
          at += got;
        }
      },
      ignored);
  if (error) return error;
  return KeepTimesAt(to, name, opened);
}

std::error_code CopyFolder(FileHandle source, int to, const Text& name, const Guard& guard,
                           bool top);

// Copies every entry of the open folder from into the open folder to: files and links as they
// are, folders with their content. One that cannot be copied leaves the others to be: the
// first error.
std::error_code CopyFolderContent(int from, int to, const Guard& guard) {
  std::vector<FolderEntry> entries;
  if (const std::error_code error = ListFolder(from, entries)) return error;
  std::error_code first;
  for (const FolderEntry& entry : entries) {
    std::error_code error;
    switch (entry.kind) {
      case EntryKind::kFile:
        error = CopyFileAt(from, entry.name, to);
        break;
      case EntryKind::kLink: {
        Text target;
        error = CopyLinkAt(from, entry.name, to, target);
        break;
      }
      case EntryKind::kFolder: {
        FileHandle folder;
        error = OpenSubfolder(from, entry.name, folder);
        if (!error) error = CopyFolder(std::move(folder), to, entry.name, guard, false);
        break;
      }
      default:
        error = FileErrc::kNotRegularFile;
    }
    if (error && !first) first = error;
  }
  return first;
}

// Copies the open folder source as name in the folder to, with its content, its mode (when
// made here) and its modification time.
std::error_code CopyFolder(FileHandle source, int to, const Text& name, const Guard& guard,
                           bool top) {
  // It may be a folder of the tree, which the job holds: closed so that the hold stays marked.
  struct Closer {
    FileHandle& folder;
    ~Closer() { CloseFolder(folder); }
  } closer{source};
  if (const std::error_code error = Admit(source.get(), guard, top)) return error;
  FileHandle made;
  bool created = false;
  if (const std::error_code error = OpenOrMakeSubfolder(to, name, made, created)) return error;
  const std::error_code error = CopyFolderContent(source.get(), made.get(), guard);
  // Best effort, as for the output tree's folders: one made keeps the owner-only mode it was
  // made with where its own cannot be given.
  if (created) {
    if (const auto mode = ModeOf(source.get())) {
      (void)SetFolderMode(made.get(), *mode);
      (void)SetFolderAccessAcl(made.get(), AccessAclOf(source.get()));
    }
  }
  if (ExactTime modified; !ModificationTimeOf(source.get(), modified)) {
    (void)SetFolderModificationTime(made.get(), modified);
  }
  return error;
}

}  // namespace

std::error_code ReadLinkAt(int folder, const Text& name, Text& target) {
  target.clear();
  struct stat info;
  if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return SystemError(errno);
  if (!S_ISLNK(info.st_mode)) return FileErrc::kNotRegularFile;
  return ReadLinkTextAt(folder, name, static_cast<std::size_t>(info.st_size), target);
}

bool LinkLeadsSomewhere(int folder, const Text& name) {
  struct stat info;
  return ::fstatat(folder, name.c_str(), &info, 0) == 0;
}

std::error_code CopyLinkReferentAt(int from, const Text& name, int to, int tree, int keepOut) {
  // Looked at first: opening a pipe would release a writer blocked on it, and opening a
  // device may act on it.
  struct stat before;
  if (::fstatat(from, name.c_str(), &before, 0) != 0) return SystemError(errno);
  const bool folder = S_ISDIR(before.st_mode);
  if (!folder && !S_ISREG(before.st_mode)) return FileErrc::kNotRegularFile;
  constexpr int kFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  FileHandle opened(::openat(from, name.c_str(), folder ? kFlags | O_DIRECTORY : kFlags));
  if (!opened) return SystemError(errno);
  struct stat info;
  if (::fstat(opened.get(), &info) != 0) return SystemError(errno);
  if (info.st_dev != before.st_dev || info.st_ino != before.st_ino) {
    return FileErrc::kNotRegularFile;  // swapped meanwhile
  }
  if (!folder) return CopyOpenFile(std::move(opened), info, to, name);
  Guard guard{tree, keepOut, {}, {}};
  if (tree >= 0) {
    if (const std::error_code error = IdentifyFolder(tree, guard.treeIdentity)) return error;
  }
  if (keepOut >= 0) {
    if (const std::error_code error = IdentifyFolder(keepOut, guard.keepOutIdentity)) return error;
  }
  return CopyFolder(std::move(opened), to, name, guard, true);
}

std::error_code CopyLinkAt(int from, const Text& name, int to, Text& target) {
  target.clear();
  struct stat info;
  if (::fstatat(from, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return SystemError(errno);
  if (!S_ISLNK(info.st_mode)) return FileErrc::kNotRegularFile;
  if (const std::error_code error =
          ReadLinkTextAt(from, name, static_cast<std::size_t>(info.st_size), target)) {
    return error;
  }
  Text temporary;
  if (const std::error_code error = MakeTemporaryLink(to, target, temporary)) return error;
  // The owner and group where this process may give them; the link's own times.
  if (info.st_uid != ::geteuid() || info.st_gid != ::getegid()) {
    if (::fchownat(to, temporary.c_str(), info.st_uid, info.st_gid, AT_SYMLINK_NOFOLLOW) != 0 &&
        ::fchownat(to, temporary.c_str(), static_cast<uid_t>(-1), info.st_gid,
                   AT_SYMLINK_NOFOLLOW) != 0) {
      // The link stays ours, as a copied file does.
    }
  }
  const timespec times[2] = {info.st_atim, info.st_mtim};
  int error = ::utimensat(to, temporary.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
  if (error == 0 && ::renameat(to, temporary.c_str(), to, name.c_str()) != 0) error = errno;
  if (error != 0) ::unlinkat(to, temporary.c_str(), 0);
  return SystemError(error);
}

}  // namespace mirvane
