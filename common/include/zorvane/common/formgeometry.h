#pragma once
#include <QPoint>
#include <QRect>
#include <QSize>

namespace zv {

// The windows are designed in twips; 15 twips are one pixel at 96 dpi. A
// length that is not a whole number of pixels goes to the nearest one.
constexpr int twips(int value)
{
    return value >= 0 ? (2 * value + 15) / 30 : -((-2 * value + 15) / 30);
}

constexpr QRect twipsRect(int left, int top, int width, int height)
{
    return QRect(twips(left), twips(top), twips(width), twips(height));
}

// Where a window goes when it is centred on the screen: the top-left corner
// of its frame (frameGeometry: title bar and border included) when the
// frame's centre lies on the centre of the screen's available area.
inline QPoint centredFramePosition(const QSize& frame, const QRect& available)
{
    return available.center() - QPoint((frame.width() - 1) / 2, (frame.height() - 1) / 2);
}

} // namespace zv
