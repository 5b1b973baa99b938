#pragma once
// Why a file or a folder failed: the one table of the short texts that a failed row's
// remark shows, with their English meaning for the command line.
#include <system_error>

#include "codec/ProtectedPage.h"
#include "base/Types.h"

namespace mirvane {

enum class FailureReason {
  kNone,
  kNotProtectedPage,
  kNulByte,
  kUnrepresentable,
  kUnservedCharset,
  kSymbolicLink,
  kNotRegularFile,
  kNotAFolder,
  kFolderMoved,
  kBackupFailed,
  kNoSpace,
  kQuotaExceeded,
  kNoPermission,
  kNotFound,
  kReadOnlyFileSystem,
  kFileTooLarge,
  kNameTooLong,
  kFileBusy,
  kTooManyOpenFiles,
  kOutOfMemory,
  kInputOutput,
  kFolderBusy,
  kOtherTree,
  kOther,
};

struct ReasonText {
  const char* remark;   // the row's remark, UTF-8
  const char* meaning;  // the same in English
};

// The texts of a reason. kNone has empty texts.
const ReasonText& TextOf(FailureReason reason);

// The reason for a result of the file services (files/FolderFiles.h): a system error, or one
// of their own (FileErrc) for a link, a file that is no regular file, a folder that moved...
FailureReason ReasonOfFileError(const std::error_code& error);
// The reason for a system error number (a FileError's, a transform's read or write failure).
FailureReason ReasonOfSystemError(int error);

// The reason for a transform's outcome; its error number for a read or write failure.
FailureReason ReasonOfOutcome(const PageOutcome& outcome);

// The remark of a page done whose charset was guessed from its bytes ("检测为 GBK") or, where
// they told too little, fallen back to ("未能检测,按 GBK"), and its English meaning; both
// empty for a charset that the page declared or that its bytes leave no doubt about (UTF-8,
// ASCII).
struct CharsetRemark {
  Text remark;   // UTF-8
  Text meaning;  // English
};
CharsetRemark CharsetRemarkOf(CharsetSource source, const Text& charset);

}  // namespace mirvane
