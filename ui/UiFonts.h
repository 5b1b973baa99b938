#pragma once
// The windows' fonts: "MS Sans Serif" 8 pt for a window, 10 pt for its controls (character
// heights 11 and 13 pixels at 96 dpi), with a Chinese font behind it for the characters it
// lacks.
#include <QFont>

namespace mirvane {

QFont WindowFont();
QFont ControlFont();

}  // namespace mirvane
