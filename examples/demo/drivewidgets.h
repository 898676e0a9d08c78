#pragma once
#include <QList>
#include <QPoint>
#include <QString>

class QMessageBox;
class QWidget;

// What a person does with the windows of this process, done through the
// widgets' own events: finding a window, clicking, typing, and taking a
// picture of what is on the screen.
namespace zv::drive {

// The visible top-level window with that object name; nullptr when none.
QWidget* visibleWindow(const QString& objectName);
// The visible message box; nullptr when none.
QMessageBox* visibleMessageBox();
// The visible top-level window of type T; nullptr when none.
template <typename T> T* visibleWindowOf();

// A press and a release of the button at pos (widget coordinates).
void click(QWidget* widget, QPoint pos, bool rightButton = false);
// Key presses and releases, one per character, into the focus widget of
// window (or widget itself).
void typeText(QWidget* widget, const QString& text);
// Presses Return on a widget.
void pressReturn(QWidget* widget);

// Saves base with the given windows drawn over it where they stand on the
// screen, as PNG. False when the file cannot be written.
bool saveShot(QWidget* base, const QList<QWidget*>& over, const QString& file);

} // namespace zv::drive

#include <QApplication>
#include <QWidget>

template <typename T> T* zv::drive::visibleWindowOf()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* typed = qobject_cast<T*>(widget); typed && typed->isVisible())
            return typed;
    }
    return nullptr;
}
