/*
 * Shows a MessageBoxes request as a QMessageBox over the active window. It maps the icon bits and
 * the button bits of style to Qt, and maps Qt's answer back to the mb codes.
 */
#include "qtmessageboxes.h"
#include <QApplication>
#include <QMessageBox>

namespace zv {

int QtMessageBoxes::msgBox(const QString& text, int style, const QString& title)
{
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(title);
    box.setText(text);
    switch (style & 0x70) {
    case mb::Critical: box.setIcon(QMessageBox::Critical); break;
    case 32: box.setIcon(QMessageBox::Question); break;
    case 48: box.setIcon(QMessageBox::Warning); break;
    case mb::Information: box.setIcon(QMessageBox::Information); break;
    default: break;
    }
    // Only OkCancel and YesNo get their own buttons; any other button value shows a single OK.
    switch (style & 0x7) {
    case mb::OkCancel:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        break;
    case mb::YesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        break;
    default:
        box.setStandardButtons(QMessageBox::Ok);
        break;
    }
    switch (box.exec()) {
    case QMessageBox::Cancel: return mb::Cancel;
    case QMessageBox::Yes: return mb::Yes;
    case QMessageBox::No: return mb::No;
    // Any other result, OK included, reports Ok.
    default: return mb::Ok;
    }
}

} // namespace zv
