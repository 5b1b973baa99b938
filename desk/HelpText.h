#pragma once
// The text of the Help tab, one UTF-8 entry per line, for the Qt and the Win32 windows alike.
#include <string>
#include <vector>

namespace mirvane::desk {

std::vector<std::string> HelpTextUtf8Lines();

}  // namespace mirvane::desk
