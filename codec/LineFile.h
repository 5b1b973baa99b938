#pragma once
// Cutting bytes into a line list and writing a line list as bytes (batch/PageFiles.h loads
// and saves them as files).
#include <functional>
#include <string_view>

#include "base/Types.h"

namespace mirvane {

// Cuts text at CR LF, a lone CR or a lone LF; the text ends at its first NUL.
LineList SplitLines(std::string_view text);
// Replaces the list's content with the lines of a file's bytes.
void LoadLineListFromBytes(Text data, LineList& lines);
// The same, telling whether a NUL byte cut the text short.
void LoadLineListFromBytes(Text data, LineList& lines, bool& cutAtNul);
// Hands every line followed by CR LF to sink: the bytes that saving the list writes.
void WriteLines(const LineList& lines, const std::function<void(std::string_view)>& sink);

}  // namespace mirvane
