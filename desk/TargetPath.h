#pragma once
// The File tab's target rule: the path chosen in the save dialog takes the extension of the
// source file. Pure text function; paths are read by characters of the given code page, so
// the second byte of a double-byte character is never taken for ".", "\" or ":".
#include "batch/Paths.h"
#include "codec/CodePage.h"
#include "base/Types.h"

namespace mirvane {

// The chosen path less its own extension, followed by the source path's extension (both as
// ExtractExtension reads them: from the last "." after every separator).
Text TargetWithSourceExtension(const Text& chosen, const Text& source, PathStyle style,
                               CodePage page);

}  // namespace mirvane
