/*
 * Drives QtFolderChooser::browseForFolder through its modal QFileDialog without a user. Before the
 * blocking call, whenDialogShows starts a polling timer. Once the dialog is visible, the timer
 * records the caption, file mode and directories-only option into a Seen, then lets the test's
 * callback answer the dialog. Each test then checks both what the dialog showed and what
 * browseForFolder returned: the chosen directory, or nullopt on cancel.
 */
#include "platform/qtui/qtfolderchooser.h"

#include <QApplication>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <functional>

using namespace zv;

namespace {

struct Seen {
    QString caption;
    QFileDialog::FileMode mode = QFileDialog::AnyFile;
    bool dirsOnly = false;
};

void whenDialogShows(Seen& seen, std::function<void(QFileDialog*)> act)
{
    // Heap-allocated and parentless because it must outlive this function and keep firing while
    // browseForFolder blocks in the dialog's own event loop; deleteLater frees it once the dialog
    // has been handled.
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, &seen, act] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        // Ticks that come before the dialog is up, or while some other modal widget is active,
        // just wait for the next 10 ms tick.
        if (!dialog || !dialog->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        seen.caption = dialog->windowTitle();
        seen.mode = dialog->fileMode();
        seen.dirsOnly = dialog->testOption(QFileDialog::ShowDirsOnly);
        act(dialog);
    });
    timer->start();
}

} // namespace

class TstQtFolderChooser : public QObject {
    Q_OBJECT

private slots:
    void choosesDirectory()
    {
        QTemporaryDir dir;
        // A non-ASCII directory name checks that the chosen path comes back with its characters
        // intact.
        const QString target = dir.filePath(QStringLiteral("动画"));
        QVERIFY(QDir().mkpath(target));
        Seen seen;
        whenDialogShows(seen, [&target](QFileDialog* dialog) {
            dialog->setDirectory(target);
            dialog->selectFile(target);
            static_cast<QDialog*>(dialog)->accept();
        });
        QtFolderChooser chooser;
        const auto chosen = chooser.browseForFolder(QStringLiteral("请选择保存目录"));
        QCOMPARE(seen.caption, QStringLiteral("请选择保存目录"));
        QCOMPARE(seen.mode, QFileDialog::Directory);
        QVERIFY(seen.dirsOnly);
        QVERIFY(chosen);
        // Canonical paths are compared so that differences in spelling of the same directory, such
        // as a symlinked temporary directory, don't matter.
        QCOMPARE(QFileInfo(*chosen).canonicalFilePath(), QFileInfo(target).canonicalFilePath());
    }

    void cancelGivesNothing()
    {
        Seen seen;
        whenDialogShows(seen, [](QFileDialog* dialog) { dialog->reject(); });
        QCOMPARE(QtFolderChooser().browseForFolder(QStringLiteral("选择")), std::nullopt);
        QCOMPARE(seen.caption, QStringLiteral("选择"));
    }
};

QTEST_MAIN(TstQtFolderChooser)
#include "tst_qtfolderchooser.moc"
