/*
 * Maps three kinds of failure onto the one FailureReason enum. A std::error_code is sorted by its
 * category first: the file services' own codes are translated here, and system codes go on to the
 * errno table. A page outcome is translated by its kind, and a read or write failure goes through
 * that same table with its error number. Whatever has no entry becomes kOther, so kNone comes back
 * only for no error.
 */
#include "batch/Reasons.h"

#include <cerrno>

#include "files/FileErrors.h"

namespace mirvane {

FailureReason ReasonOfFileError(const std::error_code& error) {
  if (!error) return FailureReason::kNone;
  // The category is tested before the value because the same number means different things in
  // different categories.
  if (error.category() == FileCategory()) {
    switch (static_cast<FileErrc>(error.value())) {
      case FileErrc::kIsSymbolicLink:
        return FailureReason::kSymbolicLink;
      case FileErrc::kNotRegularFile:
        return FailureReason::kNotRegularFile;
      case FileErrc::kFolderMoved:
        return FailureReason::kFolderMoved;
      case FileErrc::kNameNotInCodePage:
        return FailureReason::kUnrepresentable;
      case FileErrc::kFolderBusy:
        return FailureReason::kFolderBusy;
      case FileErrc::kOtherTree:
        return FailureReason::kOtherTree;
    }
    // Reached by a value that is no FileErrc case above; without a default label, compilers can
    // warn when a new enumerator is not handled.
    return FailureReason::kOther;
  }
  if (error.category() == SystemErrorCategory()) return ReasonOfSystemError(error.value());
  return FailureReason::kOther;
}

FailureReason ReasonOfSystemError(int error) {
  switch (error) {
    case 0:
      return FailureReason::kNone;
    case ENOSPC:
      return FailureReason::kNoSpace;
#ifdef EDQUOT
    // Not every platform defines this macro, hence the guard; without it the number falls to
    // kOther.
    case EDQUOT:
      return FailureReason::kQuotaExceeded;
#endif
    case EACCES:
    case EPERM:
      return FailureReason::kNoPermission;
    case ENOENT:
      return FailureReason::kNotFound;
    case EROFS:
      return FailureReason::kReadOnlyFileSystem;
    case EFBIG:
      return FailureReason::kFileTooLarge;
    case ENAMETOOLONG:
      return FailureReason::kNameTooLong;
#ifdef ETXTBSY
    // Shares the result of EBUSY below, so a running program's file counts as busy.
    case ETXTBSY:
#endif
    case EBUSY:
      return FailureReason::kFileBusy;
    case EMFILE:
    case ENFILE:
      return FailureReason::kTooManyOpenFiles;
    case ENOMEM:
      return FailureReason::kOutOfMemory;
    case EIO:
      return FailureReason::kInputOutput;
    case ENOTDIR:
      return FailureReason::kNotAFolder;
    case EISDIR:
      return FailureReason::kNotRegularFile;
    case ELOOP:
      return FailureReason::kSymbolicLink;
    default:
      return FailureReason::kOther;
  }
}

FailureReason ReasonOfOutcome(const PageOutcome& outcome) {
  switch (outcome.failure) {
    case PageFailure::kNone:
      return FailureReason::kNone;
    case PageFailure::kNulByte:
      return FailureReason::kNulByte;
    case PageFailure::kNotProtectedPage:
      return FailureReason::kNotProtectedPage;
    case PageFailure::kUnrepresentable:
      return FailureReason::kUnrepresentable;
    case PageFailure::kUnservedCharset:
      return FailureReason::kUnservedCharset;
    case PageFailure::kOutOfMemory:
      return FailureReason::kOutOfMemory;
    case PageFailure::kReadFailed:
    case PageFailure::kWriteFailed: {
      const FailureReason reason = ReasonOfSystemError(outcome.error);
      // A failed read or write may carry error number 0, which the table turns into kNone; that
      // would report a failure as no failure, so it becomes kInputOutput.
      return reason == FailureReason::kNone ? FailureReason::kInputOutput : reason;
    }
  }
  return FailureReason::kOther;
}

}  // namespace mirvane
