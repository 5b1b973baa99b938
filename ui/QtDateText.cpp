#include "ui/QtDateText.h"

#include <QDate>
#include <QLocale>
#include <QString>
#include <QTime>

namespace mirvane {
namespace {

// The long time format less its time zone: every unquoted "t" goes, with the blanks that
// stood between it and the rest.
QString LongTimeFormatWithoutZone(const QLocale& locale) {
  const QString format = locale.timeFormat(QLocale::LongFormat);
  QString result;
  bool quoted = false;
  for (const QChar c : format) {
    if (c == u'\'') quoted = !quoted;
    if (!quoted && c == u't') continue;
    result += c;
  }
  return result.simplified();
}

// The locale is read once; QLocale copies are shared read-only between threads.
const QLocale& SystemLocale() {
  static const QLocale locale = QLocale::system();
  return locale;
}

Text ShortDate(const std::tm& local) {
  const QDate date(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  return SystemLocale().toString(date, QLocale::ShortFormat).toUtf8().toStdString();
}

Text LongTime(const std::tm& local) {
  static const QString format = LongTimeFormatWithoutZone(SystemLocale());
  const QTime time(local.tm_hour, local.tm_min, local.tm_sec);
  return SystemLocale().toString(time, format).toUtf8().toStdString();
}

}  // namespace

DateFormats QtDateFormats() { return DateFormats{ShortDate, LongTime}; }

}  // namespace mirvane
