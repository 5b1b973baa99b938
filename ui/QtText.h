#pragma once
// Texts of the program shown in widgets, and typed paths taken back.
#include <QString>

#include "base/Types.h"

namespace mirvane {

// A path in the file system's own bytes.
QString PathToQString(const Text& path);
Text QStringToPath(const QString& path);
// A text the program made itself (a status, a date, an error message): UTF-8.
QString TextToQString(const Text& text);

}  // namespace mirvane
