#include "qtmessageboxes.h"

#include <QApplication>
#include <QList>
#include <QMessageBox>
#include <QPushButton>
#include <utility>

namespace zv {

namespace {

using Button = std::pair<QMessageBox::StandardButton, int>; // Qt button, answer

QList<Button> buttonsOf(int style)
{
    switch (style & 0xF) {
    case 1: return {{QMessageBox::Ok, mb::Ok}, {QMessageBox::Cancel, mb::Cancel}};
    case 2: return {{QMessageBox::Abort, 3}, {QMessageBox::Retry, 4}, {QMessageBox::Ignore, 5}};
    case 3: return {{QMessageBox::Yes, mb::Yes}, {QMessageBox::No, mb::No}, {QMessageBox::Cancel, mb::Cancel}};
    case 4: return {{QMessageBox::Yes, mb::Yes}, {QMessageBox::No, mb::No}};
    case 5: return {{QMessageBox::Retry, 4}, {QMessageBox::Cancel, mb::Cancel}};
    default: return {{QMessageBox::Ok, mb::Ok}};
    }
}

QMessageBox::Icon iconOf(int style)
{
    switch (style & 0x70) {
    case mb::Critical: return QMessageBox::Critical;
    case 32: return QMessageBox::Question;
    case 48: return QMessageBox::Warning;
    case mb::Information: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
    }
}

} // namespace

int QtMessageBoxes::msgBox(const QString& text, int style, const QString& title)
{
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(title);
    box.setText(text);
    box.setIcon(iconOf(style));
    const QList<Button> buttons = buttonsOf(style);
    QList<QAbstractButton*> shown;
    for (const Button& b : buttons)
        shown << box.addButton(b.first);
    const qsizetype defaultIndex = (style & 0xF00) >> 8;
    if (defaultIndex < shown.size())
        box.setDefaultButton(static_cast<QPushButton*>(shown[defaultIndex]));
    // Escape answers Cancel where there is one, the only button of an OK box,
    // and No in a Yes/No box (Qt's choice of escape button).
    box.exec();
    const qsizetype clicked = shown.indexOf(box.clickedButton());
    if (clicked >= 0)
        return buttons[clicked].second;
    // Closed without a button: the answer of the escape button.
    for (const Button& b : buttons) {
        if (b.first == QMessageBox::Cancel)
            return mb::Cancel;
    }
    return buttons.size() == 2 && buttons[1].first == QMessageBox::No ? mb::No : buttons.front().second;
}

} // namespace zv
