#pragma once
// The resource numbers of mirvane.exe (mirvane.rc.in).
#define MIRVANE_ICON 1
#define MIRVANE_BANNER 101
