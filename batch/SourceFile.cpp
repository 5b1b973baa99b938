#include "batch/SourceFile.h"

namespace mirvane {

PathKind KindOfSource(const Text& path, int& error) { return KindOfPath(path, error); }

Text ReadSourceFile(const Text& path) { return ReadWholeFile(path); }

}  // namespace mirvane
