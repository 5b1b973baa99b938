#include "batch/ProgramCodePage.h"

#ifdef _WIN32
#include "files/PathCodePage.h"
#endif

namespace mirvane {

void SetProgramCodePage(CodePage page) {
  SetActiveCodePage(page);
#ifdef _WIN32
  // Paths are named in the same code page as the program's texts.
  SetPathCodePage(static_cast<unsigned>(page));
#endif
}

}  // namespace mirvane
