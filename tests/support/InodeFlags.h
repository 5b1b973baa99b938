#pragma once
// Linux inode flags (chattr's): files made immutable or append-only for a test, and made
// ordinary again before the test's tree is removed.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <utility>
#include <vector>

#include "base/Types.h"

namespace mirvane::test {

// Sets (on) or clears inode flags (FS_IMMUTABLE_FL, FS_APPEND_FL) of a file or folder; false
// where the file system or the process's privileges (CAP_LINUX_IMMUTABLE) do not allow it.
inline bool SetInodeFlags(const Text& path, int flags, bool on) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  int current = 0;
  bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &current) == 0;
  if (done) {
    current = on ? current | flags : current & ~flags;
    done = ::ioctl(fd, FS_IOC_SETFLAGS, &current) == 0;
  }
  ::close(fd);
  return done;
}

// Files given inode flags, which are taken away again when it goes: declare it after the
// tree that holds them.
class FlaggedFiles {
 public:
  FlaggedFiles() = default;
  FlaggedFiles(const FlaggedFiles&) = delete;
  FlaggedFiles& operator=(const FlaggedFiles&) = delete;
  ~FlaggedFiles() {
    for (const auto& [path, flags] : files_) SetInodeFlags(path, flags, false);
  }
  // False where the flags cannot be set.
  bool Flag(const Text& path, int flags) {
    if (!SetInodeFlags(path, flags, true)) return false;
    files_.emplace_back(path, flags);
    return true;
  }

 private:
  std::vector<std::pair<Text, int>> files_;
};

}  // namespace mirvane::test
