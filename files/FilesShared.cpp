// The file services that are the same on every system, built on the system's own.
#include <string_view>
#include <utility>
#include <vector>

#include "files/Files.h"

namespace mirvane {

void WriteFileAtomically(const Text& path, const std::vector<std::string_view>& pieces) {
  WriteFileAtomically(path, [&](const ByteSink& sink) {
    for (std::string_view piece : pieces) sink(piece);
  });
}

bool CopyFileAtomically(const Text& source, const Text& target, Text& copied) {
  try {
    Text content = ReadWholeFile(source);
    WriteFileAtomically(target, {std::string_view(content)});
    copied = std::move(content);
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace mirvane
