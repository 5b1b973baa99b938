// The file services that are the same on every system, built on the system's own.
#include <string_view>
#include <utility>
#include <vector>

#include "files/FileErrors.h"
#include "files/Files.h"

namespace mirvane {
namespace {

// Gives the file error codes their messages through one shared category, and adds a write from a
// list of pieces and a copy that hands back the bytes it read, both ending in the
// WriteFileAtomically that takes a callback.
class FileErrorCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "mirvane.files"; }
  std::string message(int value) const override {
    switch (static_cast<FileErrc>(value)) {
      case FileErrc::kIsSymbolicLink:
        return "a symbolic link; not followed";
      case FileErrc::kNotRegularFile:
        return "not a regular file";
      case FileErrc::kFolderMoved:
        return "the folder was moved during the job";
      case FileErrc::kNameNotInCodePage:
        return "the name has no bytes in the code page";
      case FileErrc::kFolderBusy:
        return "another operation is working on this folder";
      case FileErrc::kOtherTree:
        return "the folder is the output folder or the folder it is written from";
    }
    // Reached by a value that matches no enumerator, as message takes any int.
    return "unknown file error";
  }
};

}  // namespace

const std::error_category& FileCategory() noexcept {
  // Error categories compare by address, so a second instance would make equal codes differ.
  static const FileErrorCategory category;
  return category;
}

// Pieces are joined in order with nothing between: "ab" and "c" give "abc". Their bytes must
// outlive the call.
void WriteFileAtomically(const Text& path, const std::vector<std::string_view>& pieces) {
  WriteFileAtomically(path, [&](const ByteSink& sink) {
    for (std::string_view piece : pieces) sink(piece);
  });
}

bool CopyFileAtomically(const Text& source, const Text& target, Text& copied) {
  try {
    Text content = ReadWholeFile(source);
    WriteFileAtomically(target, {std::string_view(content)});
    // Moved only once the write has succeeded: on false, copied keeps its old value.
    copied = std::move(content);
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace mirvane
