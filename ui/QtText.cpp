/*
 * Paths pass through QFile's file-name encoding in both directions, while the program's own texts
 * are decoded as UTF-8.
 */
#include "ui/QtText.h"

#include <QByteArray>
#include <QFile>

namespace mirvane {

QString PathToQString(const Text& path) {
  return QFile::decodeName(QByteArray::fromStdString(path));
}

Text QStringToPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

QString TextToQString(const Text& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace mirvane
