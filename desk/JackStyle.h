#pragma once
// The colours of TJackStyleButton's three styles, for both faces' buttons to paint alike.
#include <cstdint>

namespace mirvane::desk {

enum class TJackStyle { XPBlue, XPHomeStead, XPMetallic };

struct Rgb {
  std::uint8_t red, green, blue;
};

struct JackScheme {
  Rgb border;   // outer frame
  Rgb faceTop;  // face gradient, top to bottom (reversed while pressed)
  Rgb faceBottom;
  Rgb hot;    // rim while the mouse is over the button
  Rgb focus;  // rim while the button has the focus
};

constexpr JackScheme JackSchemeOf(TJackStyle style) {
  switch (style) {
    case TJackStyle::XPHomeStead:
      return {{0x37, 0x62, 0x06},
              {0xFF, 0xFF, 0xF6},
              {0xD8, 0xD4, 0xB4},
              {0xF8, 0xB3, 0x30},
              {0x8D, 0xB2, 0x4E}};
    case TJackStyle::XPMetallic:
      return {{0x4C, 0x4B, 0x5A},
              {0xFF, 0xFF, 0xFF},
              {0xCF, 0xCF, 0xDA},
              {0xF8, 0xB3, 0x30},
              {0x9D, 0x9D, 0xB8}};
    case TJackStyle::XPBlue:
    default:
      return {{0x00, 0x3C, 0x74},
              {0xFF, 0xFF, 0xFF},
              {0xD6, 0xD0, 0xC5},
              {0xF8, 0xB3, 0x30},
              {0x6E, 0x9A, 0xE6}};
  }
}

// A disabled button, whatever its style: a flat face, a grey frame and grey text.
inline constexpr Rgb kDisabledFace{0xF5, 0xF4, 0xEA};
inline constexpr Rgb kDisabledBorder{0xC9, 0xC7, 0xBA};
inline constexpr Rgb kDisabledText{0xA1, 0x9F, 0x8F};

}  // namespace mirvane::desk
