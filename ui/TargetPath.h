#pragma once
// The File tab's target rule: the path chosen in the save dialog takes the extension of the
// source file. Pure text functions; paths are read by characters of the given code page, so
// the second byte of a double-byte character is never taken for ".", "\" or ":".
#include "batch/Paths.h"
#include "codec/CodePage.h"
#include "codec/Types.h"

namespace mirvane {

// The extension of a path: from its last "." that stands after every separator ("\" and ":"
// in Windows style, "/" in POSIX style), the dot included; empty when there is none.
Text FileExtension(const Text& path, PathStyle style, CodePage page);

// The chosen path less its own extension, followed by the source path's extension.
Text TargetWithSourceExtension(const Text& chosen, const Text& source, PathStyle style, CodePage page);

}  // namespace mirvane
