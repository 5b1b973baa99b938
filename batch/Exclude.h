#pragma once
// The paths of a tree that a folder job leaves alone: shell patterns matched against a path
// relative to the job's top folder.
#include <string_view>
#include <vector>

#include "base/Types.h"

namespace mirvane {

// A pattern is matched segment by segment against the relative path ("css/site.css"): "*",
// "?" and "[...]" never cross a "/" (fnmatch's rules with FNM_PATHNAME, on the characters of
// the active code page, the same on every system); a segment "**"
// stands for any number of segments (at least one when it ends the pattern, so "drafts/**"
// is everything inside drafts). A trailing "/" makes the pattern match folders only; a
// leading "/" is allowed and changes nothing, since every pattern is taken from the top.
bool IsExcluded(const std::vector<Text>& patterns, std::string_view relative, bool isFolder);

// The patterns of an exclude file: one a line; empty lines and lines that begin with "#" are
// skipped; a CR before the line break is dropped.
std::vector<Text> ParseExcludeLines(std::string_view contents);

}  // namespace mirvane
