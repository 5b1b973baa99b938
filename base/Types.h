#pragma once
// The plain types every module speaks in.
#include <string>
#include <vector>

namespace mirvane {

// Bytes in the active code page; any byte value may occur.
using Text = std::string;
// UTF-16 code units; a surrogate pair is simply two code units.
using WideText = std::u16string;
// An ordered list of lines, held without their line breaks.
using LineList = std::vector<Text>;

}  // namespace mirvane
