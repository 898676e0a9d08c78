/*
 * Checks how QtMessageBoxes::msgBox turns an integer style into a modal QMessageBox and turns the
 * pressed button back into an integer answer. whenBoxShows polls for the active modal box and
 * copies its text, title, icon, sorted standard buttons and default button into a Seen. It then
 * hands the box to a callback that clicks a button or presses Escape. Data-driven rows pair each
 * style with the expected icon and buttons and with the number msgBox must return. Further tests
 * cover the default button, Escape and which window becomes the box's parent.
 */
#include "platform/qtui/qtmessageboxes.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QtTest>
#include <functional>

using namespace zv;

// Registered so QTest data columns can carry these enum and list types.
Q_DECLARE_METATYPE(QMessageBox::Icon)
Q_DECLARE_METATYPE(QMessageBox::StandardButton)
Q_DECLARE_METATYPE(QList<QMessageBox::StandardButton>)

namespace {

struct Seen {
    QString text;
    QString title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QList<QMessageBox::StandardButton> buttons;
    // Stays NoButton when the box has no default button.
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
};

// Waits for the modal box, records what it shows and lets act answer it.
void whenBoxShows(Seen& seen, std::function<void(QMessageBox*)> act)
{
    // The parentless heap timer keeps ticking inside msgBox's modal event loop; it stops and
    // deletes itself at the first tick that finds the box visible, so act runs exactly once.
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, &seen, act] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        seen.text = box->text();
        seen.title = box->windowTitle();
        seen.icon = box->icon();
        for (QAbstractButton* b : box->buttons())
            seen.buttons << box->standardButton(b);
        // Sorted so the comparison ignores the order in which the platform lays out the buttons;
        // answers sorts the expected list the same way.
        std::sort(seen.buttons.begin(), seen.buttons.end());
        if (box->defaultButton())
            seen.defaultButton = box->standardButton(box->defaultButton());
        act(box);
    });
    timer->start();
}

} // namespace

class TstQtMessageBoxes : public QObject {
    Q_OBJECT

private slots:
    void answers_data()
    {
        QTest::addColumn<int>("style");
        QTest::addColumn<QMessageBox::StandardButton>("press");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QMessageBox::Icon>("icon");
        QTest::addColumn<QList<QMessageBox::StandardButton>>("buttons");
        using B = QMessageBox::StandardButton;
        const QList<B> ok{QMessageBox::Ok};
        const QList<B> okCancel{QMessageBox::Ok, QMessageBox::Cancel};
        const QList<B> yesNo{QMessageBox::Yes, QMessageBox::No};
        // In these rows the style adds an icon value to a button-set value: 64 gives Information,
        // 16 Critical, 32 Question, 48 Warning and 0 no icon; 0, 1, 3, 4 and 5 give Ok, Ok/Cancel,
        // Yes/No/Cancel, Yes/No and Retry/Cancel. The answers pair 1 with Ok, 2 Cancel, 4 Retry, 6
        // Yes, 7 No.
        QTest::newRow("ok, information") << 64 << QMessageBox::Ok << 1 << QMessageBox::Information << ok;
        QTest::newRow("ok, error") << 16 << QMessageBox::Ok << 1 << QMessageBox::Critical << ok;
        QTest::newRow("ok, no icon") << 0 << QMessageBox::Ok << 1 << QMessageBox::NoIcon << ok;
        QTest::newRow("ok/cancel, ok") << 1 + 64 << QMessageBox::Ok << 1 << QMessageBox::Information << okCancel;
        QTest::newRow("ok/cancel, cancel") << 1 + 64 << QMessageBox::Cancel << 2 << QMessageBox::Information << okCancel;
        QTest::newRow("yes/no, yes") << 4 + 64 << QMessageBox::Yes << 6 << QMessageBox::Information << yesNo;
        QTest::newRow("yes/no, no") << 4 + 16 << QMessageBox::No << 7 << QMessageBox::Critical << yesNo;
        QTest::newRow("yes/no/cancel, cancel") << 3 + 32 << QMessageBox::Cancel << 2 << QMessageBox::Question
                                               << QList<B>{QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel};
        QTest::newRow("retry/cancel, retry") << 5 + 48 << QMessageBox::Retry << 4 << QMessageBox::Warning
                                             << QList<B>{QMessageBox::Retry, QMessageBox::Cancel};
    }

    void answers()
    {
        QFETCH(int, style);
        QFETCH(QMessageBox::StandardButton, press);
        QFETCH(int, answer);
        QFETCH(QMessageBox::Icon, icon);
        QFETCH(QList<QMessageBox::StandardButton>, buttons);
        std::sort(buttons.begin(), buttons.end());

        Seen seen;
        whenBoxShows(seen, [press](QMessageBox* box) { box->button(press)->click(); });
        QtMessageBoxes boxes;
        // The text joins two lines with a newline character to check that the line break reaches
        // the box unchanged.
        const QString text = QStringLiteral("下载任务向网络蚂蚁提交！") + QChar(10) + QStringLiteral("先打开网络蚂蚁，否则提交不成功！");
        QCOMPARE(boxes.msgBox(text, style, QStringLiteral("文件下载 - 提示")), answer);
        QCOMPARE(seen.text, text);
        QCOMPARE(seen.title, QStringLiteral("文件下载 - 提示"));
        QCOMPARE(seen.icon, icon);
        QCOMPARE(seen.buttons, buttons);
    }

    void defaultButton_data()
    {
        QTest::addColumn<int>("style");
        QTest::addColumn<QMessageBox::StandardButton>("expected");
        // With no extra flag the first button, Yes, is the default; adding 256 moves the default
        // to the second button and 512 to the third.
        QTest::newRow("first") << 4 << QMessageBox::Yes;
        QTest::newRow("second") << 4 + 256 << QMessageBox::No;
        QTest::newRow("third") << 3 + 512 << QMessageBox::Cancel;
    }

    void defaultButton()
    {
        QFETCH(int, style);
        QFETCH(QMessageBox::StandardButton, expected);
        Seen seen;
        // Clicking the expected button only closes the box; this test checks the recorded default,
        // not the answer.
        whenBoxShows(seen, [expected](QMessageBox* box) { box->button(expected)->click(); });
        QtMessageBoxes().msgBox(QStringLiteral("?"), style, QStringLiteral("Zorvane 1.9"));
        QCOMPARE(seen.defaultButton, expected);
    }

    void escape_data()
    {
        QTest::addColumn<int>("style");
        QTest::addColumn<int>("answer");
        // Escape is expected to answer Cancel (2) where the box has one, No (7) for Yes/No, and Ok
        // (1) for a plain Ok box.
        QTest::newRow("ok") << 0 << 1;
        QTest::newRow("ok/cancel") << 1 << 2;
        QTest::newRow("yes/no") << 4 << 7;
    }

    void escape()
    {
        QFETCH(int, style);
        QFETCH(int, answer);
        Seen seen;
        whenBoxShows(seen, [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); });
        QCOMPARE(QtMessageBoxes().msgBox(QStringLiteral("?"), style, QStringLiteral("t")), answer);
    }

    void modalOverTheActiveWindow()
    {
        // The box must take the window that is active when msgBox is called as its parent, as the
        // recorded parentWidget shows.
        QWidget window;
        window.show();
        window.activateWindow();
        // Activation is asynchronous; without this wait the window might not yet be active when
        // the box is shown.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QWidget* parent = nullptr;
        Seen seen;
        whenBoxShows(seen, [&parent](QMessageBox* box) {
            parent = box->parentWidget();
            box->button(QMessageBox::Ok)->click();
        });
        QCOMPARE(QtMessageBoxes().msgBox(QStringLiteral("没有选择文件保存目录！"), 16, QStringLiteral("文件下载")), 1);
        QCOMPARE(parent, &window);
    }
};

QTEST_MAIN(TstQtMessageBoxes)
#include "tst_qtmessageboxes.moc"
