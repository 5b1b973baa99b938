#pragma once
// What a single-file transform reads from, for the command line: what is at the source path,
// and its bytes, or an exclude file's; and whether its target has a folder to go in. The file
// services stay behind these.
#include "base/Types.h"
#include "files/FileError.h"
#include "files/Files.h"

namespace mirvane {

// What the path names, a link followed: a regular file, a folder, a pipe, anything else, or
// nothing that can be looked at, with error telling why (ENOENT for a missing path).
[[nodiscard]] PathKind KindOfSource(const Text& path, int& error);

// The whole file's bytes. Throws FileError when it cannot be opened or read.
Text ReadSourceFile(const Text& path);

// Whether the folder that the target path names as its own is missing, or is no folder ("a/b"
// of "a/b/page.htm"; a link followed). False where it exists or cannot be looked at for
// another reason (a folder that may not be searched), which the write then tells.
[[nodiscard]] bool TargetFolderMissing(const Text& target);

}  // namespace mirvane
