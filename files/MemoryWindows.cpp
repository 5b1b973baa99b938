#include "files/Memory.h"

namespace mirvane::detail {

// Windows commits pages as they are touched; large pages need a privilege that a desktop
// program does not have, so there is no advice to give.
void AdviseLargeBuffer(void*, std::size_t) {}

}  // namespace mirvane::detail
