#pragma once
// The program's code page: the one call that sets it for both the codec's texts and the file
// services' paths.
#include "codec/CodePage.h"

namespace mirvane {

// Sets the active code page (SetActiveCodePage) and, on Windows, the code page that paths are
// named in (SetPathCodePage), so that paths and texts are the same bytes.
void SetProgramCodePage(CodePage page);

}  // namespace mirvane
