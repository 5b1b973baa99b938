#include "batch/BackupRule.h"

#include <optional>

#include "codec/ProtectedPage.h"
#include "files/FolderFiles.h"

namespace mirvane {
namespace {

// The page that a protected page wraps, as its decoding would write it (less the line break
// the save adds); nothing when its payload cannot be decoded.
std::optional<Text> Unwrapped(std::string_view page) {
  LineList source, inner;
  if (!DecodePageLines(Text(page), source, inner).ok() || inner.empty()) return std::nullopt;
  return std::move(inner.front());
}

}  // namespace

bool HoldsMoreLayers(std::string_view page, std::string_view backup) {
  Text pageHeld, backupHeld;  // the layers peeled so far
  for (;;) {
    if (!IsProtectedPage(page)) return false;
    if (!IsProtectedPage(backup)) return true;
    std::optional<Text> pageInner = Unwrapped(page);
    if (!pageInner) return false;  // one layer left on the page, at least one on the backup
    std::optional<Text> backupInner = Unwrapped(backup);
    if (!backupInner) return IsProtectedPage(*pageInner);
    pageHeld = std::move(*pageInner);
    backupHeld = std::move(*backupInner);
    page = pageHeld;
    backup = backupHeld;
  }
}

std::error_code KeepsEarlierBackup(std::string_view page, int folder, const Text& backupName,
                                   bool& keep) {
  keep = false;
  // A plain page holds no more layers than any backup: nothing to read.
  if (!IsProtectedPage(page)) return {};
  if (const std::error_code error = CheckReplaceableAt(folder, backupName)) return error;
  // Read for reading only, without moving its access time where the system allows that: a
  // backup that is kept shows no trace of the look, and a dry run may ask the same.
  OpenedFile backup;
  if (const std::error_code error = PeekFileAt(folder, backupName, false, backup)) {
    if (error == std::errc::no_such_file_or_directory) return {};
    return error;
  }
  keep = HoldsMoreLayers(page, backup.bytes);
  return {};
}

}  // namespace mirvane
