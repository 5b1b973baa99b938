#pragma once
// Where a link of a tree leads, read from its target text alone, as a path would be read
// from the link's folder: whether it stays inside the tree.
#include <string_view>

namespace mirvane {

// folder: the path of the folder that holds the link, relative to the tree's top ("a/b/", or
// empty for the top), "/" between its names; target: the link's target text. False for an
// absolute target ("/usr/share/...", and on Windows "C:..." or "\..."), and for one whose ".."
// climb above the top ("../../javascript/jquery.js" in "_static/"). Links on the way are not
// looked at: "sub/../x" is "x".
[[nodiscard]] bool LinkStaysInTree(std::string_view folder, std::string_view target);

}  // namespace mirvane
