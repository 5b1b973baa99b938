#pragma once
// The file services of the program: the one place that talks to the file system.
// Paths are the file system's own bytes. The descriptor-relative services of the folder
// jobs are in files/FolderFiles.h.
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "base/Types.h"
#include "files/FileError.h"

namespace mirvane {

// The owner and group of a file as the file services report them. POSIX ids; on Windows,
// where the owner is part of a file's security descriptor, always 0.
#ifdef _WIN32
using OwnerId = std::uint32_t;
using GroupId = std::uint32_t;
#else
using OwnerId = uid_t;
using GroupId = gid_t;
#endif

// True for a regular file (a link to one counts); false for folders, missing paths, errors.
bool IsExistingFile(const Text& path);
// True for a folder (a link to one counts).
bool IsExistingFolder(const Text& path);
// What a path names, a link followed: a regular file, a folder, a pipe (a named pipe, or the
// /dev/fd/N of a shell's process substitution), anything else (a device, a socket), or
// nothing that can be looked at, with error telling why (ENOENT for a missing path).
enum class PathKind { kFile, kFolder, kPipe, kOther, kNone };
[[nodiscard]] PathKind KindOfPath(const Text& path, int& error);

// The absolute path that path names once every link is followed and every "." and ".." is
// taken away; a tail that does not exist yet is kept as written, less its "." and "..".
// Nothing when no part of the path can be resolved.
std::optional<Text> ResolvedPath(const Text& path);
// The same for an open file or folder.
std::optional<Text> ResolvedPathOf(int fd);

// The whole file's bytes. Throws FileError when it cannot be opened or read.
Text ReadWholeFile(const Text& path);

// Replaces the content of path with the given pieces, written one after another.
// Atomic: a temporary file in the target's folder renamed over the target. The temporary
// file is made with mode 0600 and, before its first byte, given the mode, owner and group
// (where allowed) and the extended attributes (POSIX ACLs among them) of the target it
// replaces; a new target gets the mode that the umask leaves, once its content is written.
// A link is written through: here the user named the file. On any failure the target keeps
// its old bytes, the temporary file is removed and FileError is thrown.
void WriteFileAtomically(const Text& path, const std::vector<std::string_view>& pieces);

// As above, with the content made by produce, which hands it to the sink piece by piece
// (nothing is concatenated). An exception from produce is a failure like any other: the
// temporary file is removed and the exception goes on.
// A piece whose data is null and whose size is not zero stands for that many zero bytes that
// need not be written: a hole, which a writer that can leaves unallocated (a sparse file).
using ByteSink = std::function<void(std::string_view)>;
void WriteFileAtomically(const Text& path, const std::function<void(const ByteSink&)>& produce);

// Byte copy of source over target, atomically as above. Returns false on any failure.
[[nodiscard]] bool CopyFileAtomically(const Text& source, const Text& target);
// The same, reading the source whole; on success copied holds the bytes that were copied.
[[nodiscard]] bool CopyFileAtomically(const Text& source, const Text& target, Text& copied);

// Removes a file (not a folder). Returns false on any failure.
[[nodiscard]] bool RemoveFile(const Text& path);

// The last-modification time of a file, or nothing when it cannot be read.
std::optional<std::time_t> LastWriteTime(const Text& path);

// Closes the descriptor it holds when it goes.
class FileHandle {
 public:
  explicit FileHandle(int fd = -1) : fd_(fd) {}
  FileHandle(FileHandle&& other) noexcept : fd_(other.Take()) {}
  FileHandle& operator=(FileHandle&& other) noexcept {
    if (this != &other) Reset(other.Take());
    return *this;
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() { Reset(); }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int Take() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void Reset(int fd = -1);
  // Closes now and reports whether the close succeeded (it can report a late write error).
  [[nodiscard]] bool Close();

 private:
  int fd_;
};

}  // namespace mirvane
