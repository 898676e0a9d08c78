// The host's wait for the window's answer: the window runs in a detached
// process and the host reads its answer for a bounded time; whatever the
// window does, the browser gets one answer.
#include "host/detachedprocess.h"
#include <QtTest>
#include <fcntl.h>
#include <unistd.h>

using namespace zv;

namespace {

// What the window does with its answer.
enum class Window { Answers, ClosesWithoutAnswer, NeverAnswers };

// A pipe the test holds the write end of: the detached window waits on it,
// so that it is still running, without an answer, when the host gives up.
struct Release {
    int fds[2] = {-1, -1};
    Release() { QVERIFY(::pipe2(fds, O_CLOEXEC) == 0); }
    ~Release() { letGo(); ::close(fds[0]); }
    void letGo()
    {
        if (fds[1] >= 0)
            ::close(fds[1]);
        fds[1] = -1;
    }
};

} // namespace

Q_DECLARE_METATYPE(Window)

class TstDetachedProcess : public QObject {
    Q_OBJECT
private slots:
    void answer_data();
    void answer();
};

void TstDetachedProcess::answer_data()
{
    QTest::addColumn<Window>("window");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("error");
    QTest::newRow("answers") << Window::Answers << true << QByteArray(R"({"ok":true,"rows":2})") << QString();
    // The host says the window could not start when the answer is empty.
    QTest::newRow("closes without an answer") << Window::ClosesWithoutAnswer << true << QByteArray() << QString();
    QTest::newRow("never answers") << Window::NeverAnswers << false << QByteArray()
                                   << QStringLiteral("the Zorvane window did not list the page within 1 s");
}

void TstDetachedProcess::answer()
{
    QFETCH(Window, window);
    QFETCH(bool, ok);
    QFETCH(QByteArray, data);
    QFETCH(QString, error);
    Release release;
    const int waitFd = release.fds[0];
    const int heldFd = release.fds[1];
    // Runs in the detached process: only calls that are safe after fork().
    const DetachedAnswer answer = runDetached(
        [window, waitFd, heldFd](int& answerFd) {
            ::close(heldFd);
            if (window == Window::Answers) {
                static const char json[] = R"({"ok":true,"rows":2})";
                [[maybe_unused]] const ssize_t n = ::write(answerFd, json, sizeof json - 1);
            } else if (window == Window::NeverAnswers) {
                char byte;
                while (::read(waitFd, &byte, 1) > 0) {
                }
            }
            return 0;
        },
        1000);
    release.letGo(); // a window that waits may end now
    QCOMPARE(answer.ok, ok);
    QCOMPARE(answer.data, data);
    QCOMPARE(answer.error, error);
}

QTEST_GUILESS_MAIN(TstDetachedProcess)
#include "tst_detachedprocess.moc"
