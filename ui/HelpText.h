#pragma once
// The text of the Help tab, one entry per line.
#include <QStringList>

namespace mirvane {

QStringList HelpTextLines();

}  // namespace mirvane
