#pragma once
#include <QRect>

namespace zv {

// The forms are designed in twips; 15 twips are one pixel at 96 dpi. A
// length that is not a whole number of pixels goes to the nearest one.
constexpr int twips(int value)
{
    return value >= 0 ? (2 * value + 15) / 30 : -((-2 * value + 15) / 30);
}

constexpr QRect twipsRect(int left, int top, int width, int height)
{
    return QRect(twips(left), twips(top), twips(width), twips(height));
}

} // namespace zv
