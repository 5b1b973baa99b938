#pragma once
// Symbolic links of a tree copied into an output tree: made again as links with the same
// target text, never followed or read through; or, where the caller was asked to, copied as
// what they lead to.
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
[[nodiscard]] std::error_code ReadLinkAt(int folder, const Text& name, Text& target);

// Whether the link name of the folder leads to something, the links of a chain followed;
// false for one that leads nowhere or round a loop. Nothing is opened.
[[nodiscard]] bool LinkLeadsSomewhere(int folder, const Text& name);

// Copies what the link name of the folder from leads to (the link followed: the caller was
// asked to) as the same name in the folder to: a regular file as CopyFileAt copies one (bytes,
// mode, owner and group where allowed, extended attributes, times), and a folder with its whole
// content, each file so, each link inside it made again as a link and never followed, each
// folder with its mode and modification time. Nothing is written but below to. A folder that
// is, holds or lies inside the folder keepOut (the output folder), or that is or holds the
// folder tree (the folder that the job reads), is refused with kOtherTree, and so is a folder
// inside it that is one of them: the copy would copy itself, or the whole tree again. A device
// or a pipe is refused with kNotRegularFile. Empty or the first error (the rest of a folder's
// content is copied all the same). On Windows links are not followed (kIsSymbolicLink).
[[nodiscard]] std::error_code CopyLinkReferentAt(int from, const Text& name, int to, int tree,
                                                 int keepOut);

}  // namespace mirvane
