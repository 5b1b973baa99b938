#pragma once
// Little-endian words for the Windows picture files (.ico, .bmp) that the build tools write.
#include <QByteArray>

namespace mirvane {

inline void AppendWord(QByteArray& out, unsigned value) {
  out.append(static_cast<char>(value & 0xFF));
  out.append(static_cast<char>((value >> 8) & 0xFF));
}

inline void AppendDword(QByteArray& out, unsigned value) {
  AppendWord(out, value & 0xFFFF);
  AppendWord(out, value >> 16);
}

}  // namespace mirvane
