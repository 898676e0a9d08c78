#pragma once
#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>
#include <memory>

namespace zv::test {

// A private installation of zorvane-host for one test: the host and its
// window program copied into a temporary folder with an empty favorites store
// beside them (so the window asks nothing before it lists), a private HOME,
// settings folder and capture log. Every window process the host leaves
// behind is found again by its program's path and ended by killWindows().
class HostFixture {
public:
    HostFixture();
    ~HostFixture();
    bool isValid() const { return m_valid; }

    QString program() const;   // the copied zorvane-host
    QString home() const;      // HOME for the host and the browser
    QString logPath() const;   // ZORVANE_HOST_LOG
    QProcessEnvironment environment() const;

    // Runs the host as the browser does, with input on its stdin, in env
    // (environment() when empty); the bytes it wrote to stdout.
    QByteArray exchange(const QByteArray& input, int* exitCode = nullptr,
                        const QProcessEnvironment& env = QProcessEnvironment()) const;
    // Puts the window program that plays the person's part after the list
    // (tests/host/capturewindowtwin.cpp) in place of the real one, and one
    // favorite, the folder movies/ of the fixture, in its store. The twin
    // writes the download's summary boxes to twinResult().
    bool useDownloadingWindow();
    // Puts the window program that ends before its list is filled
    // (tests/host/capturewindowearly.cpp, told how by $ZV_EARLY_END) in
    // place of the real one.
    bool useEarlyEndingWindow();
    QString moviesFolder() const;
    QString twinResult() const;
    // The fixture's whole folder: programs, HOME, settings and log.
    QString folder() const { return m_dir.path(); }

    // The capture log's lines, parsed.
    QList<QJsonObject> logLines() const;
    // Process ids running the copied window program, and the copied host.
    QList<qint64> windowProcesses() const;
    QList<qint64> hostProcesses() const;
    void killWindows();

private:
    static QList<qint64> processesRunning(const QString& program);
    bool replaceWindow(const QString& built);

    QTemporaryDir m_dir;
    bool m_valid = false;
};

// A framed native message.
QByteArray framed(const QByteArray& json);

} // namespace zv::test
