#pragma once
// Symbolic links copied as links: the output trees of the folder jobs hold each link of the
// source tree made again with the same target text, never followed or read through.
#include "base/Types.h"
#include "files/FileErrors.h"

namespace mirvane {

// Makes the link name of the folder from again as name in the folder to, with the same
// target text, and the link's own times (and owner and group, where allowed). What stands
// at name in to is replaced atomically, unless it is a folder. Neither link is followed.
// target receives the target text. Empty, kNotRegularFile (name in from is no link), or the
// error (FileErrc, files/FileErrors.h). On Windows links are not made (kIsSymbolicLink).
[[nodiscard]] std::error_code CopyLinkAt(int from, const Text& name, int to, Text& target);
// The target text of the link name of the folder, as CopyLinkAt would copy it, read without
// following it or making anything. Empty, kNotRegularFile (name is no link), or the error; on
// Windows, where links are not made, kIsSymbolicLink.
[[nodiscard]] std::error_code LinkTargetAt(int folder, const Text& name, Text& target);

}  // namespace mirvane
