#pragma once
// Why a file or a folder failed: the reason of a file service's error, a system error or a
// transform's outcome. Its texts are in the table of batch/Messages.h.
#include <system_error>

#include "batch/Messages.h"
#include "codec/ProtectedPage.h"
#include "base/Types.h"

namespace mirvane {

// The reason for a result of the file services (files/FolderFiles.h): a system error, or one
// of their own (FileErrc) for a link, a file that is no regular file, a folder that moved...
FailureReason ReasonOfFileError(const std::error_code& error);
// The reason for a system error number (a FileError's, a transform's read or write failure).
FailureReason ReasonOfSystemError(int error);

// The reason for a transform's outcome; its error number for a read or write failure.
FailureReason ReasonOfOutcome(const PageOutcome& outcome);

}  // namespace mirvane
