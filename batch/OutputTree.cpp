#include "batch/OutputTree.h"

#include <utility>

namespace mirvane {

std::error_code OutputTree::Enter(const Text& relative, int source) {
  if (relative.empty()) {
    if (const std::error_code error = IdentifyFolder(source, sourceTop_)) return error;
    sourceKnown_ = true;
    if (topMade_) {
      topMode_ = ModeOf(source);
      topAcl_ = AccessAclOf(source);
    }
  }
  if (onDemand_) {
    if (!relative.empty()) {
      if (const auto mode = ModeOf(source)) sourceModes_[relative] = {*mode, AccessAclOf(source)};
    }
    return {};
  }
  bool created = false;
  if (const std::error_code error = Open(relative, created)) return error;
  const int folder = current_ ? current_.Descriptor() : top_;
  if (ExactTime modified; !ModificationTimeOf(source, modified)) {
    entered_.push_back({relative, modified});
  }
  if (created) {
    if (const auto mode = ModeOf(source)) {
      made_.push_back({relative, *mode, AccessAclOf(source)});
    }
  } else if (const auto mode = ModeOf(folder);
             mode && !MayWriteInFolder(folder) && !SetFolderMode(folder, *mode | 0300)) {
    if (relative.empty()) {
      topMode_ = mode;
    } else {
      made_.push_back({relative, *mode, Text()});
    }
  }
  return {};
}

std::error_code OutputTree::FolderFor(const Text& relative, int& folder) {
  bool created = false;
  if (const std::error_code error = Open(relative, created)) return error;
  folder = current_ ? current_.Descriptor() : top_;
  return {};
}

std::error_code OutputTree::FindFolder(const Text& relative, int& folder) {
  bool created = false;
  if (const std::error_code error = Open(relative, created, false)) return error;
  folder = current_ ? current_.Descriptor() : top_;
  return {};
}

void OutputTree::KeepTimes() {
  // The walk enters a folder before its subfolders: backwards, each folder's time is set once
  // its subfolders are done (setting a folder's time leaves its parent's as it is).
  for (auto entered = entered_.rbegin(); entered != entered_.rend(); ++entered) {
    bool created = false;
    if (Open(entered->relative, created, false)) continue;
    // Best effort: the time is the tree's look, and a folder that cannot take it loses no file.
    (void)SetFolderModificationTime(current_ ? current_.Descriptor() : top_, entered->modified);
  }
  entered_.clear();
}

void OutputTree::Finish() {
  // Before the modes: a folder made read-only could no longer be opened to take its time.
  KeepTimes();
  for (auto made = made_.rbegin(); made != made_.rend(); ++made) {
    Text parent = made->relative;
    parent.pop_back();
    const auto slash = parent.rfind('/');
    const Text name = slash == Text::npos ? parent : parent.substr(slash + 1);
    parent = slash == Text::npos ? Text() : parent.substr(0, slash + 1);
    bool created = false;
    if (Open(parent, created, false)) continue;
    FileHandle folder;
    if (OpenSubfolder(current_ ? current_.Descriptor() : top_, name, folder)) continue;
    // Best effort: a folder that keeps the owner-only mode it was made with loses nothing.
    (void)SetFolderMode(folder.get(), made->mode);
    (void)SetFolderAccessAcl(folder.get(), made->acl);
  }
  made_.clear();
  if (topMode_) {
    (void)SetFolderMode(top_, *topMode_);  // best effort, as above
    (void)SetFolderAccessAcl(top_, topAcl_);
  }
  topMode_.reset();
  topAcl_.clear();
}

std::error_code OutputTree::Open(const Text& relative, bool& created, bool make) {
  created = false;
  // A folder found missing is looked for again, and made when asked to.
  if (currentRelative_ && *currentRelative_ == relative &&
      !(currentError_ == std::errc::no_such_file_or_directory)) {
    return currentError_;
  }
  current_.Release();
  currentRelative_ = relative;
  currentError_.clear();
  FileHandle folder;
  int at = top_;
  for (std::size_t start = 0; start < relative.size();) {
    const std::size_t slash = relative.find('/', start);
    const Text name = relative.substr(start, slash - start);
    FileHandle next;
    bool made = false;
    const std::error_code error =
        make ? OpenOrMakeSubfolder(at, name, next, made) : OpenSubfolder(at, name, next);
    if (error) {
      currentError_ = error;
      return error;
    }
    created = made;
    if (made && onDemand_) {
      // Made for a backup: it gets its source's mode at the end.
      const Text part = relative.substr(0, slash + 1);
      if (const auto source = sourceModes_.find(part); source != sourceModes_.end()) {
        made_.push_back({part, source->second.first, source->second.second});
      }
    }
    // No folder of the output tree may be the folder that the job reads (another name
    // of it, a bind mount): what is written there would land on the pages themselves.
    FolderIdentity identity;
    if (sourceKnown_ && !IdentifyFolder(next.get(), identity) &&
        identity.device == sourceTop_.device && identity.inode == sourceTop_.inode) {
      currentError_ = FileErrc::kOtherTree;
      return currentError_;
    }
    folder = std::move(next);
    at = folder.get();
    start = slash + 1;
  }
  // Written in only under the job's hold, as the folders it reads.
  if (folder) {
    if (const std::error_code error = HoldFolder(folder, current_)) {
      currentError_ = error;
      return error;
    }
  }
  return {};
}

}  // namespace mirvane
