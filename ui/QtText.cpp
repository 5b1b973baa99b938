#include "ui/QtText.h"

#include <QByteArray>
#include <QFile>

#include "codec/CodePage.h"

QString PathToQString(const mirvane::Text& path) {
  return QFile::decodeName(QByteArray::fromStdString(path));
}

mirvane::Text QStringToPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

QString TextToQString(const mirvane::Text& text) {
  return QString::fromStdU16String(mirvane::ToWide(text));
}
