/*
 * Converts the UTF-8 help lines kept in desk to a QStringList, in order.
 */
#include "ui/HelpText.h"

#include "desk/HelpText.h"

namespace mirvane {

QStringList HelpTextLines() {
  QStringList lines;
  for (const std::string& line : mirvane::desk::HelpTextUtf8Lines()) lines << QString::fromStdString(line);
  return lines;
}

}  // namespace mirvane
