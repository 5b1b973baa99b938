#include "files/LinkFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "files/FolderFiles.h"
#include "files/InternalPosix.h"

namespace mirvane {
namespace {

// The target text of the link name of the folder, whatever its length. Empty or the error.
std::error_code ReadLinkAt(int folder, const Text& name, std::size_t size, Text& target) {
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

}  // namespace

std::error_code LinkTargetAt(int folder, const Text& name, Text& target) {
  target.clear();
  struct stat info;
  if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return SystemError(errno);
  if (!S_ISLNK(info.st_mode)) return FileErrc::kNotRegularFile;
  return ReadLinkAt(folder, name, static_cast<std::size_t>(info.st_size), target);
}

std::error_code CopyLinkAt(int from, const Text& name, int to, Text& target) {
  target.clear();
  struct stat info;
  if (::fstatat(from, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return SystemError(errno);
  if (!S_ISLNK(info.st_mode)) return FileErrc::kNotRegularFile;
  if (const std::error_code error =
          ReadLinkAt(from, name, static_cast<std::size_t>(info.st_size), target)) {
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
