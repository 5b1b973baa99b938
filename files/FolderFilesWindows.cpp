// Placeholder until the Windows file services land: every call fails.
#include <errno.h>

#include "files/FolderFiles.h"

namespace mirvane {

int OpenFolder(const Text&, FileHandle&) { return ENOSYS; }
int OpenSubfolder(int, const Text&, FileHandle&) { return ENOSYS; }
int ReopenFolder(int, FileHandle&) { return ENOSYS; }
int IdentifyFolder(int, FolderIdentity&) { return ENOSYS; }
int FolderLiesWithin(int, const FolderIdentity&, bool&) { return ENOSYS; }
int OpenParentFolder(int, const FolderIdentity&, FileHandle&) { return ENOSYS; }
int ListFolder(int, std::vector<FolderEntry>&) { return ENOSYS; }
std::optional<std::time_t> ModifiedAt(int, const Text&) { return std::nullopt; }
int OpenFileAt(int, const Text&, bool, OpenedFile&) { return ENOSYS; }
int ReadFileAt(int, const Text&, bool, OpenedFile&) { return ENOSYS; }
int CheckReplaceableAt(int, const Text&) { return ENOSYS; }
int ReplaceFileAt(int, const Text&, const OpenedFile&, mode_t, const ByteProducer&,
                  std::time_t&) {
  return ENOSYS;
}
int CopyFileAt(int, const Text&, int) { return ENOSYS; }
int CopyTimesAt(int, const Text&, int) { return ENOSYS; }
int OpenOrMakeSubfolder(int, const Text&, FileHandle&, bool&) { return ENOSYS; }
int OpenOrMakeFolder(const Text&, FileHandle&, bool&) { return ENOSYS; }
std::optional<mode_t> ModeOf(int) { return std::nullopt; }
int SetSubfolderMode(int, const Text&, mode_t) { return ENOSYS; }
int SetFolderMode(int, mode_t) { return ENOSYS; }
bool MayWriteInFolder(int) { return false; }
int RemoveFileAt(int, const Text&) { return ENOSYS; }
int RemoveFileAt(int, const Text&, FileHandle&) { return ENOSYS; }
std::shared_ptr<FolderLock> FolderLock::Take(const Text&, State& state, int& error) {
  state = State::kUnavailable;
  error = ENOSYS;
  return nullptr;
}
void FolderLock::Release() { handle_.Reset(); }

}  // namespace mirvane
