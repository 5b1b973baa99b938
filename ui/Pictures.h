#pragma once
// The pictures of the program, drawn at run time.
#include <QImage>
#include <QPixmap>
#include <QVector>

namespace mirvane {

// The sixteen colours of the program icon.
QVector<QRgb> IconColours();

// The program icon: 32 x 32, every pixel either transparent or one of IconColours().
// It is the window icon and the About tab's picture.
QImage MakeProgramIcon();

// The maker's banner, 180 x 30, with the web site's name.
QPixmap MakeBannerPicture();

}  // namespace mirvane
