#pragma once
// Texts of the program shown in widgets, and typed texts taken back.
#include <QString>

#include "codec/Types.h"

// A path in the file system's own bytes.
QString PathToQString(const mirvane::Text& path);
mirvane::Text QStringToPath(const QString& path);
// Any other text in the active code page.
QString TextToQString(const mirvane::Text& text);
