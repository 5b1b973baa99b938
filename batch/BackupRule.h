#pragma once
// When a job that rewrites a page with backups keeps the backup that is already there rather
// than replacing it by a copy of the page: the backup is the way back to the page from
// before, and it is never replaced by a page further from it. Whatever runs or plans a job
// with backups asks here.
#include <string_view>
#include <system_error>

#include "base/Types.h"

namespace mirvane {

// Whether page holds more protection layers than backup. A plain page has none; a protected
// page has one more than the page it wraps (its payload decoded), so that a page protected
// twice has two. A payload that cannot be decoded wraps no further layer. Both are peeled
// together, one layer at a time, only while both are protected pages: the common cases (a
// plain page, or a protected page over a plain backup) decode nothing.
[[nodiscard]] bool HoldsMoreLayers(std::string_view page, std::string_view backup);

// Whether a job about to rewrite a page whose bytes are page keeps the backup at backupName
// in the open folder (the page's own folder, or its folder in a backup folder) rather than
// replace it: true when the page holds more protection layers than the backup holds (a page
// encoded twice, or decoded once after it). The backup is read only when the page is a
// protected page and a backup is there, for reading only and without moving its access time
// where the system allows it.
// Empty, or why the rule cannot be told: the name is taken by a link or by something that is
// no regular file, or the backup cannot be read. The page is then not to be rewritten.
[[nodiscard]] std::error_code KeepsEarlierBackup(std::string_view page, int folder,
                                                 const Text& backupName, bool& keep);

}  // namespace mirvane
