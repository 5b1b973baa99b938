// The top folder's hold of a job, alike on every system: the folder held as the walk holds
// its folders, and refused when a job holds a folder above it.
#include <cerrno>
#include <memory>

#include "files/FolderFiles.h"

namespace mirvane {

std::shared_ptr<FolderLock> FolderLock::Take(const Text& path, State& state,
                                             std::error_code& error) {
  FileHandle folder;
  error = OpenFolder(path, folder);
  FolderHold hold;
  if (!error) error = HoldFolder(folder, hold);
  if (!error && HeldAbove(hold.Descriptor())) error = FileErrc::kFolderBusy;
  if (error) {
    state = error == FileErrc::kFolderBusy ? State::kBusy : State::kUnavailable;
    if (error == FileErrc::kFolderBusy) error = SystemError(EBUSY);
    return nullptr;
  }
  state = State::kLocked;
  return std::make_shared<FolderLock>(std::move(hold));
}

}  // namespace mirvane
