#pragma once
// The code page that paths' bytes are in on Windows, where the system names files in UTF-16:
// the system's own (CP_ACP) until the program chooses another (SetProgramCodePage does, with
// the code page of its texts). Elsewhere paths are the file system's bytes as they are, and
// this is defined on Windows only.

namespace mirvane {

// A Windows code page number (936, 65001, 1252...); 0 brings back the system's.
void SetPathCodePage(unsigned codePage);

}  // namespace mirvane
