/*
 * Both fonts come from one helper with one ordered list of fallback families, so they can differ
 * in pixel height and nothing else.
 */
#include "ui/UiFonts.h"

#include <QStringList>

namespace mirvane {
namespace {

QFont SansSerif(int pixelHeight) {
  QFont font;
  font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("WenQuanYi Micro Hei"),
                    QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Droid Sans Fallback")});
  font.setPixelSize(pixelHeight);
  return font;
}

}  // namespace

QFont WindowFont() { return SansSerif(11); }
QFont ControlFont() { return SansSerif(13); }

}  // namespace mirvane
