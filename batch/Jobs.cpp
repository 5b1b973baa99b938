#include "batch/Jobs.h"

#include <exception>

#include "batch/Fun.h"
#include "batch/Paths.h"
#include "batch/Walk.h"
#include "codec/Files.h"
#include "codec/ProtectedPage.h"

namespace mirvane {
namespace {

using Transform = bool (*)(LineList&, LineList&, const Text&, const Text&);
// The same transform fed with the file's bytes already read.
using BytesTransform = bool (*)(Text, LineList&, LineList&, const Text&);

struct Rewrite {
  Transform fromFile;
  BytesTransform fromBytes;
};
constexpr Rewrite kEncode{EncodeHtmlFile, EncodeHtmlBytes};
constexpr Rewrite kDecode{DecodeHtmlFile, DecodeHtmlBytes};

// One HTML file of an encode or decode job.
void RewriteFile(const Text& path, const Rewrite& transform, LineList& source, LineList& page,
                 bool makeBackups, ReportSink& sink, const DateFormats& formats) {
  bool succeeded = false;
  Text remark;
  try {
    // A file that vanished since the listing, or that is no regular file (a pipe, a device),
    // is neither copied nor opened: its row reads "失败".
    if (IsExistingFile(path)) {
      // Without its backup the file keeps its content: the backup may be the only way back.
      if (!makeBackups) {
        succeeded = transform.fromFile(source, page, path, path);
      } else if (Text bytes; CopyFileAtomically(path, path + kBackupSuffix, bytes)) {
        // The transform takes the bytes just copied: the backup holds exactly what was
        // rewritten, and the page is read once.
        succeeded = transform.fromBytes(std::move(bytes), source, page, path);
      } else {
        remark = kBackupFailedRemark;
      }
    }
  } catch (const std::exception& error) {
    succeeded = false;
    remark = error.what();
  }
  ReportFile(sink, path, succeeded, remark, formats);
}

void RewriteFolderFiles(const Text& folder, const Rewrite& transform, LineList& source, LineList& page,
                        bool makeBackups, bool includeSubfolders, ReportSink& sink,
                        const DateFormats& formats) {
  WalkFolder(
      folder, includeSubfolders, [](const Text& path) { return IsHtmlFile(path); },
      [&](const Text& path) {
        RewriteFile(path, transform, source, page, makeBackups, sink, formats);
      });
}

// Deletes a backup that still exists as a file; every failure is only the result false.
bool DeleteBackup(const Text& path) {
  try {
    return IsExistingFile(path) && RemoveFile(path);
  } catch (const std::exception&) {
    return false;
  }
}

// One backup file of the maintenance job.
void TreatBackupFile(const Text& path, bool restore, bool remove, ReportSink& sink,
                     const DateFormats& formats) {
  bool restored = false;
  Text remark;
  try {
    // The file test guarantees at least the four characters of the extension.
    const Text target = LeftPart(path, path.size() - 4);
    if (restore && IsExistingFile(path)) restored = CopyFileAtomically(path, target);
  } catch (const std::exception& error) {
    restored = false;
    remark = error.what();
  }
  if (restore) {
    ReportFile(sink, path, restored, remark, formats);
    // A backup whose restore failed may hold the only copy of that content: it stays.
    if (remove && restored) DeleteBackup(path);
    return;
  }
  // Without restore the row tells whether the backup was deleted; its date is the backup's
  // own, read before the deletion.
  ResultRow row = MakeResultRow(path, false, remark, formats);
  if (remove) row.status = StatusText(DeleteBackup(path));
  ReportFile(sink, path, row);
}

// Runs a job and then hands over the end notice, whatever the job did.
template <typename Job>
void RunToEnd(ReportSink& sink, Job&& job) noexcept {
  try {
    job();
  } catch (...) {
    // An error that left the walk ends the job silently; the rows made so far stand.
  }
  try {
    sink.EndOperation();
  } catch (...) {
  }
}

}  // namespace

void EncodeFolderFiles(const Text& folder, LineList& source, LineList& page, bool makeBackups,
                       bool includeSubfolders, ReportSink& sink, const DateFormats& formats) {
  RewriteFolderFiles(folder, kEncode, source, page, makeBackups, includeSubfolders, sink,
                     formats);
}

void DecodeFolderFiles(const Text& folder, LineList& source, LineList& page, bool makeBackups,
                       bool includeSubfolders, ReportSink& sink, const DateFormats& formats) {
  RewriteFolderFiles(folder, kDecode, source, page, makeBackups, includeSubfolders, sink,
                     formats);
}

void OperateBackupFiles(const Text& folder, bool restore, bool remove, bool includeSubfolders,
                        ReportSink& sink, const DateFormats& formats) {
  WalkFolder(
      folder, includeSubfolders, [](const Text& path) { return IsBackupFile(path); },
      [&](const Text& path) { TreatBackupFile(path, restore, remove, sink, formats); });
}

void RunEncodeJob(const FolderJobOptions& options, ReportSink& sink,
                  const DateFormats& formats) noexcept {
  RunToEnd(sink, [&] {
    LineList source, page;
    EncodeFolderFiles(options.folder, source, page, options.makeBackups, options.includeSubfolders,
                      sink, formats);
  });
}

void RunDecodeJob(const FolderJobOptions& options, ReportSink& sink,
                  const DateFormats& formats) noexcept {
  RunToEnd(sink, [&] {
    LineList source, output;
    DecodeFolderFiles(options.folder, source, output, options.makeBackups,
                      options.includeSubfolders, sink, formats);
  });
}

void RunBackupJob(const BackupJobOptions& options, ReportSink& sink,
                  const DateFormats& formats) noexcept {
  RunToEnd(sink, [&] {
    OperateBackupFiles(options.folder, options.restore, options.remove, options.includeSubfolders,
                       sink, formats);
  });
}

}  // namespace mirvane
