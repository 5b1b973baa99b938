#include "batch/JobRows.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <new>

#include "batch/Exclude.h"
#include "codec/LineFile.h"
#include "codec/ProtectedPage.h"

namespace mirvane {

Text FailureWords(const FileResult& result) {
  const ReasonText& text = TextOf(result.reason);
  Text words = *text.meaning != '\0' ? text.meaning : "failed";
  if (!result.detail.empty()) words += ": " + result.detail;
  return words;
}

ResultRow RowOf(const Text& path, const FileResult& result, const DateFormats& formats) {
  const ReasonText& text = TextOf(result.succeeded ? FailureReason::kNone : result.reason);
  const char* remark = text.remark;
  if (result.succeeded && result.skipRemark) remark = result.skipRemark;
  if (result.succeeded && result.copiedRemark) remark = result.copiedRemark;
  ResultRow row = MakeResultRow(path, result.succeeded, remark, result.modified, formats);
  row.output = result.output;
  row.skipped = result.succeeded && result.skipRemark != nullptr;
  row.excluded = result.excluded;
  row.linkTarget = result.linkTarget;
  row.backedUp = result.backupMade || result.backupKept;
  if (!result.succeeded) {
    row.reason = FailureWords(result);
  } else {
    // What a page done has to say: a page protected twice first, whatever else applies, then
    // the first of the kept backup and the changed owner.
    Text notes, reasons;
    const auto note = [&](const char* remarkText, const char* reason) {
      notes += (notes.empty() ? "" : ",") + Text(remarkText);
      reasons += (reasons.empty() ? "" : "; ") + Text(reason);
    };
    row.alreadyProtected = result.alreadyProtected;
    if (result.alreadyProtected) note(kAlreadyProtectedRemark, kAlreadyProtectedReason);
    if (result.backupKept) {
      note(kBackupKeptRemark, kBackupKeptReason);
    } else if (result.ownerChanged) {
      // Done, but the file now belongs to whoever ran the job: said so that it can be put right.
      note(kOwnerChangedRemark, kOwnerChangedReason);
    }
    if (row.remark.empty()) row.remark = notes;
    row.reason = reasons;
  }
  row.charset = result.charset;
  if (result.succeeded) {
    // A charset guessed from the page's bytes is shown, so that a wrong guess can be seen.
    const CharsetRemark guess = CharsetRemarkOf(result.charsetSource, result.charset);
    if (row.remark.empty()) row.remark = guess.remark;
    row.charsetNote = guess.meaning;
  }
  return row;
}

void Report(ReportSink& sink, const Text& path, const FileResult& result,
            const DateFormats& formats) {
  ReportFile(sink, path, RowOf(path, result, formats));
}

void FailBackup(const std::error_code& error, FileResult& result) {
  result.reason = FailureReason::kBackupFailed;
  const FailureReason why = ReasonOfFileError(error);
  result.detail = why == FailureReason::kOther ? error.message() : TextOf(why).meaning;
}

// An entry that is a link or no regular file: touched by nothing, its own time shown.
bool RefusedEntry(const WalkFile& file, FileResult& result) {
  if (file.kind == EntryKind::kFile) return false;
  if (file.kind == EntryKind::kUnnamed) {
    // Its name stands in for one that the code page cannot hold: it names no file.
    result.Fail(FileErrc::kNameNotInCodePage);
    return true;
  }
  result.Fail(file.kind == EntryKind::kLink ? FileErrc::kIsSymbolicLink
                                            : FileErrc::kNotRegularFile);
  result.modified = ModifiedAt(file.folder, file.name);
  return true;
}

// A link passed over when the job was asked to skip links: a row that is no failure, with the
// link's own time.
bool SkippedLink(const WalkFile& file, bool skipLinks, FileResult& result) {
  if (!skipLinks || file.kind != EntryKind::kLink) return false;
  result.succeeded = true;
  result.skipRemark = kLinkSkippedRemark;
  result.modified = ModifiedAt(file.folder, file.name);
  return true;
}

// Takes up an error that left a file's work as the file's failure (the caller reads the
// file's time when the work had not read it yet).
void Capture(FileResult& result) {
  result.succeeded = false;
  try {
    throw;
  } catch (const std::bad_alloc&) {
    result.reason = FailureReason::kOutOfMemory;
  } catch (const FileError& error) {
    result.Fail(SystemError(error.error() != 0 ? error.error() : EIO));
  } catch (const std::exception& error) {
    result.reason = FailureReason::kOther;
    result.detail = error.what();
  } catch (...) {
    result.reason = FailureReason::kOther;
  }
}

void ReportFolderFailure(ReportSink& sink, const WalkFailure& failure, const DateFormats& formats) {
  FileResult result;
  result.Fail(failure.error);
  result.modified = failure.modified;
  Report(sink, failure.path, result, formats);
}

std::function<std::error_code(int)> NotTheFolder(int other) {
  FolderIdentity top;
  if (IdentifyFolder(other, top)) return nullptr;
  return [top](int folder) {
    FolderIdentity identity;
    if (const std::error_code error = IdentifyFolder(folder, identity)) return error;
    return identity.device == top.device && identity.inode == top.inode
               ? make_error_code(FileErrc::kOtherTree)
               : std::error_code();
  };
}

Text RelativePath(std::size_t topLength, const Text& path) {
  return SlashSeparated(std::string_view(path).substr(std::min(topLength, path.size())));
}

Text RelativeFolderPart(const Text& relative) {
  const auto slash = relative.rfind('/');
  return slash == Text::npos ? Text() : relative.substr(0, slash + 1);
}

bool IsPageOf(const PipelineOptions& pipeline, const Text& path) {
  return IsPageFile(path, pipeline.extensions);
}

PipelineWalk MakePipelineWalk(const Text& folder, const PipelineOptions& pipeline, bool copying) {
  const std::size_t topLength = NormalizeFolderPath(folder).size();
  PipelineWalk walk;
  if (copying) {
    walk.test = [](const Text&) { return true; };
    return walk;
  }
  // The patterns are read once for the walk, not once for each path.
  auto excludes = std::make_shared<const ExcludeRules>(pipeline.excludes);
  walk.test = [&pipeline, topLength, excludes](const Text& path) {
    if (!excludes->empty() &&
        excludes->Excluded(SlashSeparated(std::string_view(path).substr(topLength)), false,
                           pipeline.excludeUse.get())) {
      return false;
    }
    return IsPageOf(pipeline, path);
  };
  if (!excludes->empty()) {
    walk.folders.enter = [&pipeline, topLength, excludes](const Text& path) {
      return !excludes->Excluded(SlashSeparated(std::string_view(path).substr(topLength)), true,
                                 pipeline.excludeUse.get());
    };
  }
  return walk;
}

}  // namespace mirvane
