#pragma once
// What the two halves of the file services share; not for use outside files/.
#include <sys/types.h>

#include <optional>
#include <vector>

#include "base/Types.h"
#include "files/Files.h"

namespace mirvane::detail {

[[noreturn]] void Fail(const char* what, const Text& path, int error);

// A fresh name ".mirvane-XXXXXX.tmp" after prefix (a folder prefix, or nothing), which is
// never taken for a page or a backup.
Text TemporaryName(const Text& prefix);
// A new empty file of the folder (a descriptor, or AT_FDCWD with a folder prefix), named by
// TemporaryName, made with mode 0600 whatever the umask leaves. name receives the name given
// to openat. -1 with errno set when the folder refuses it.
[[nodiscard]] int CreateTemporaryFile(int folder, const Text& prefix, Text& name);

// Writes produce's pieces to the descriptor, gathered into large writes. Throws FileError.
void WriteContent(int fd, const Text& path, const std::function<void(const ByteSink&)>& produce);

// Gives a new file the owner and group (where allowed), the extended attributes of the file
// open as likeFd (what the file system refuses is left out; an ACL inherited from the folder
// is removed first, so that the file ends with the ACL of likeFd or none) and the mode.
// Where the owner or the group cannot be given, nothing is granted to a holder that the
// original did not name: the set-ID bits of the holder that changed go, and so do the
// group's permissions when the group changed (the owning group's ACL entry, or the group
// bits); mode is changed to match, for KeepWhatWritingDrops, and ownerChanged (when given)
// tells whether the new file has another owner or group. 0 or the error of setting the mode.
[[nodiscard]] int GiveMetadata(int fd, int likeFd, OwnerId owner, GroupId group, mode_t& mode,
                               bool* ownerChanged = nullptr);

// Removes the access ACL that a new file or folder took from its folder's default ACL, where
// there is one and the file system allows.
void DropInheritedAcl(int fd);

// Writing drops a file's capabilities, and its set-user-ID and set-group-ID bits unless the
// writer is privileged: once the content is written, gives the file the capabilities of the
// file open as likeFd (where allowed) and those bits of mode again. 0 or the error of setting
// the mode.
[[nodiscard]] int KeepWhatWritingDrops(int fd, int likeFd, mode_t mode);

// The whole of a file of /proc (read to its end); empty when it cannot be read, and then
// openError (when given) holds why it could not be opened (0 when it could).
Text ReadProcFile(const char* path, int* openError = nullptr);

// A mount of this process's mount table (/proc/self/mountinfo): it shows the folder root of
// the file system of device major:minor at point.
struct Mount {
  long id = 0;
  unsigned major = 0;
  unsigned minor = 0;
  Text root;   // within the file system: "/" for its top
  Text point;  // as this process sees it
};
// The mount table; empty when it cannot be read.
std::vector<Mount> ReadMountTable();

// Whether the absolute path is around or lies below it; and the part of path below around
// ("" for around itself, else beginning with "/").
bool PathWithin(const Text& path, const Text& around);
Text PathBelow(const Text& path, const Text& around);

// Where an open folder lies within its file system: the file system's device (as the mount
// table and /proc/locks give it, which for a btrfs subvolume is not what stat gives), the
// path from the file system's top, and the mount it was opened through. Nothing when the
// system does not say.
struct FileSystemPlace {
  unsigned major = 0;
  unsigned minor = 0;
  Text path;
  long mountId = 0;
};
std::optional<FileSystemPlace> PlaceOf(int folder, const std::vector<Mount>& mounts);

}  // namespace mirvane::detail
