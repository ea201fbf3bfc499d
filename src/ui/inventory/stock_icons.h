#pragma once

#include "ui/widgets/fa_icon.h"

// The glyphs of the stock screens (Font Awesome 4.7 code points).
namespace stockicons {
inline constexpr FaIconData upload{0xf093};
inline constexpr FaIconData download{0xf019};
inline constexpr FaIconData add{0xf067};
inline constexpr FaIconData addBox{0xf0fe};
inline constexpr FaIconData allInclusive{0xf0c9};
inline constexpr FaIconData label{0xf02b};
inline constexpr FaIconData edit{0xf044};
inline constexpr FaIconData barcode{0xf02a};
inline constexpr FaIconData trash{0xf1f8};
inline constexpr FaIconData deleteSweep{0xf014};
inline constexpr FaIconData inventory{0xf1b3};
inline constexpr FaIconData lens{0xf06e};
inline constexpr FaIconData layers{0xf24d};
inline constexpr FaIconData calendar{0xf073};
inline constexpr FaIconData update{0xf1da};
inline constexpr FaIconData chart{0xf201};
inline constexpr FaIconData check{0xf00c};
inline constexpr FaIconData close{0xf00d};
inline constexpr FaIconData back{0xf060};
} // namespace stockicons
