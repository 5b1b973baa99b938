#pragma once
// The two windows of the program, created at start-up and alive until it ends.

namespace mirvane {

// Creates frmMain and then frmResult, hidden. The main window is the one whose closing ends
// the program; the result window's never does.
void CreateWindows();
// Deletes both windows, the result window first.
void DestroyWindows();

}  // namespace mirvane
