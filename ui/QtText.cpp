#include "ui/QtText.h"

#include <QByteArray>
#include <QFile>

QString PathToQString(const mirvane::Text& path) {
  return QFile::decodeName(QByteArray::fromStdString(path));
}

mirvane::Text QStringToPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

QString TextToQString(const mirvane::Text& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
