// zorvane-host-window as it is, with the person's part played once the list
// is filled and the browser has its answer: every row ticked, the first
// favorite picked, the direct download chosen and the Download button
// pressed. The summary box is read and closed; its text goes to the file
// $ZV_TWIN_RESULT, and the window then stays open until it is ended (so a
// test can look at the running process).
#include "library/forms/frmzorvanedll.h"
#include "host/hostwindow.h"
#include <QApplication>
#include <QFile>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QTreeWidget>

namespace {

void playThePerson(zv::frmZorvaneDLL& window)
{
    QStringList boxes;
    QTimer boxWatch;
    boxWatch.setInterval(50);
    QObject::connect(&boxWatch, &QTimer::timeout, [&boxes] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        boxes << box->text();
        if (QAbstractButton* ok = box->button(QMessageBox::Ok))
            ok->click();
        else
            box->reject();
    });
    boxWatch.start();
    for (int row = 0; row < window.lsvFlashUrl->topLevelItemCount(); ++row)
        window.lsvFlashUrl->topLevelItem(row)->setCheckState(0, Qt::Checked);
    // A click on the first favorite, and the direct download chosen (its
    // button's toggle stores the choice).
    window.lstPack->setCurrentRow(0);
    emit window.lstPack->itemClicked(window.lstPack->item(0));
    window.optDlTool[2]->setChecked(true);
    window.cmdDownLoad_Click();
    boxWatch.stop();

    QFile result(qEnvironmentVariable("ZV_TWIN_RESULT"));
    if (result.open(QIODevice::WriteOnly))
        result.write(boxes.join(QStringLiteral("\n----\n")).toUtf8());
}

} // namespace

int main(int, char**)
{
    return zv::captureWindowMain([](zv::frmZorvaneDLL& window) {
        QTimer::singleShot(0, &window, [&window] { playThePerson(window); });
    });
}
