// Placeholder until the Windows file services land: every call fails.
#include <errno.h>
#include <io.h>

#include "files/Files.h"

namespace mirvane {

void FileHandle::Reset(int fd) {
  if (fd_ >= 0) _close(fd_);
  fd_ = fd;
}
bool FileHandle::Close() {
  const int fd = Take();
  return fd < 0 || _close(fd) == 0;
}
bool IsExistingFile(const Text&) { return false; }
bool IsExistingFolder(const Text&) { return false; }
std::optional<Text> ResolvedPath(const Text&) { return std::nullopt; }
std::optional<Text> ResolvedPathOf(int) { return std::nullopt; }
Text ReadWholeFile(const Text& path) { throw FileError("cannot read " + path, ENOSYS); }
void WriteFileAtomically(const Text& path, const std::function<void(const ByteSink&)>&) {
  throw FileError("cannot write " + path, ENOSYS);
}
void WriteFileAtomically(const Text& path, const std::vector<std::string_view>&) {
  throw FileError("cannot write " + path, ENOSYS);
}
bool CopyFileAtomically(const Text&, const Text&) { return false; }
bool CopyFileAtomically(const Text&, const Text&, Text&) { return false; }
bool RemoveFile(const Text&) { return false; }
std::optional<std::time_t> LastWriteTime(const Text&) { return std::nullopt; }

}  // namespace mirvane
