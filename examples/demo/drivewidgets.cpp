/*
 * Finds top-level windows and imitates input by sending synthesized mouse and key events straight
 * to widgets with QApplication::sendEvent. sendEvent delivers synchronously, so a handler that
 * opens a modal window blocks the caller. saveShot builds its picture from widget grabs, not the
 * real screen, placing each extra window by its global position relative to the base.
 */
#include "drivewidgets.h"
#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

namespace zv::drive {

QWidget* visibleWindow(const QString& objectName)
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        // Hidden windows are skipped, so a closed window with the same name is not found.
        if (widget->isVisible() && widget->objectName() == objectName)
            return widget;
    }
    return nullptr;
}

QMessageBox* visibleMessageBox()
{
    return visibleWindowOf<QMessageBox>();
}

void click(QWidget* widget, QPoint pos, bool rightButton)
{
    const Qt::MouseButton button = rightButton ? Qt::RightButton : Qt::LeftButton;
    const QPointF local(pos);
    const QPointF global(widget->mapToGlobal(pos));
    // The press carries the button in its buttons state; the release carries no buttons, as after
    // a real release.
    QMouseEvent press(QEvent::MouseButtonPress, local, global, button, button, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, button, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

void typeText(QWidget* widget, const QString& text)
{
    // Keys go to the widget's focus widget when it has one.
    QWidget* target = widget->focusWidget() ? widget->focusWidget() : widget;
    for (const QChar c : text) {
        // Key code 0 with the character as its text, so widgets insert the text without needing a
        // key mapping.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(target, &release);
    }
}

void pressReturn(QWidget* widget)
{
    // Only a press is sent, with no release.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
}

bool saveShot(QWidget* base, const QList<QWidget*>& over, const QString& file)
{
    QPixmap picture = base->grab();
    QPainter painter(&picture);
    const QPoint origin = base->mapToGlobal(QPoint(0, 0));
    for (QWidget* window : over) {
        if (!window || !window->isVisible())
            continue;
        // Offset from the base's top left, so a window standing 100 px right of the base is drawn
        // at x = 100.
        const QRect area(window->mapToGlobal(QPoint(0, 0)) - origin, window->size());
        painter.drawPixmap(area.topLeft(), window->grab());
        // Popups such as menus get no title bar.
        if (window->windowType() == Qt::Popup)
            continue;
        // Offscreen windows have no frame: draw a plain one with the title.
        const QRect titleBar(area.left() - 1, area.top() - 22, area.width() + 2, 22);
        // The bar is 22 px high and sits just above the window, one pixel wider on each side.
        painter.fillRect(titleBar, QColor(0x2b, 0x57, 0x9a));
        painter.setPen(Qt::white);
        painter.drawText(titleBar.adjusted(8, 0, -8, 0), Qt::AlignVCenter | Qt::AlignLeft, window->windowTitle());
        painter.setPen(QColor(0x2b, 0x57, 0x9a));
        painter.drawRect(area.adjusted(-1, -1, 0, 0));
    }
    painter.end();
    return picture.save(file, "PNG");
}

} // namespace zv::drive
