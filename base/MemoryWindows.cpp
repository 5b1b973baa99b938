#include "base/Memory.h"

namespace mirvane::detail {

// Windows backs a buffer with large pages only when it is allocated so (and the user holds
// the privilege to lock pages): there is no advice to give afterwards.
void AdviseLargeBuffer(void*, std::size_t) {}

}  // namespace mirvane::detail
