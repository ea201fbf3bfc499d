/*
 * Supplies icon constants, each an FaIconData built at compile time from one code point; being
 * inline constexpr, they can be included by several source files without clashing definitions.
 */
#pragma once

#include "ui/widgets/fa_icon.h"

// The glyphs of the customer screens (Font Awesome 4.7 code points).
namespace custicons {
// A glyph added here needs a code point that the 4.7 font contains. Plain and outline forms, such
// as bell and bellOutline, are separate code points.
inline constexpr FaIconData calendar{0xf073};
inline constexpr FaIconData clear{0xf00d};
inline constexpr FaIconData fileExcel{0xf1c3};
inline constexpr FaIconData trash{0xf1f8};
inline constexpr FaIconData filter{0xf0b0};
inline constexpr FaIconData users{0xf0c0};
inline constexpr FaIconData undo{0xf0e2};
inline constexpr FaIconData face{0xf118};
inline constexpr FaIconData truck{0xf0d1};
inline constexpr FaIconData cake{0xf1fd};
inline constexpr FaIconData checkSquare{0xf046};
inline constexpr FaIconData money{0xf0d6};
inline constexpr FaIconData allItems{0xf0ca};
inline constexpr FaIconData bell{0xf0f3};
inline constexpr FaIconData bellOutline{0xf0a2};
inline constexpr FaIconData folderOpen{0xf115};
inline constexpr FaIconData edit{0xf044};
inline constexpr FaIconData trashOutline{0xf014};
inline constexpr FaIconData storefront{0xf290};
inline constexpr FaIconData phone{0xf095};
inline constexpr FaIconData clock{0xf017};
inline constexpr FaIconData download{0xf019};
} // namespace custicons
