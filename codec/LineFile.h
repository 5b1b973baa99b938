#pragma once
// Loading a file as a line list and saving a line list as a file.
#include <functional>
#include <string_view>

#include "files/Types.h"
#include "files/FileError.h"

namespace mirvane {

// Cuts text at CR LF, a lone CR or a lone LF; the text ends at its first NUL.
LineList SplitLines(std::string_view text);
// Replaces the list's content with the lines of the file. Throws FileError.
void LoadLineList(const Text& path, LineList& lines);
// As LoadLineList, with the file's bytes already read.
void LoadLineListFromBytes(Text data, LineList& lines);
// The same, telling whether a NUL byte cut the text short.
void LoadLineListFromBytes(Text data, LineList& lines, bool& cutAtNul);
// Hands every line followed by CR LF to sink: the bytes that saving the list writes.
void WriteLines(const LineList& lines, const std::function<void(std::string_view)>& sink);
// Writes every line followed by CR LF, replacing the target atomically. Throws FileError.
void SaveLineList(const Text& path, const LineList& lines);

}  // namespace mirvane
