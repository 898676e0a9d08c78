#pragma once
#include "tools/ddearia2/aria2job.h"
#include "tools/aria2rpc/aria2rpc.h"
#include <QHash>
#include <QObject>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <memory>

namespace zv {
class DdeServer;
}

namespace zv::aria2 {

// The download manager behind the hand-off: serves "NETANTS|WWW_OPENURL"
// (items "URL,full path") and "FLASHGET|WWW_OPENURL" (items "URL,directory")
// and hands each item to aria2 with aria2.addUri. Uses the aria2 at rpcUrl
// when one is given (on another machine too; it is never started here), else
// the aria2 that answers on 127.0.0.1:port, or starts one when nothing
// listens there. Only network addresses (http, https, ftp, sftp) are handed
// over: a file: address would have aria2 copy a file of its machine.
class Aria2Manager : public QObject {
    Q_OBJECT
public:
    struct Options {
        quint16 port = 6800;
        QUrl rpcUrl;                           // empty: 127.0.0.1:port
        QString secret;                        // empty: none for a running aria2, a random one for ours
        QString aria2c = QStringLiteral("aria2c"); // the program to start
    };

    explicit Aria2Manager(Options options, QObject* parent = nullptr);
    ~Aria2Manager() override;

    // Finds or starts aria2, then takes both DDE names. False, with
    // errorString(), when aria2 cannot be reached or started, or another
    // program serves NETANTS or FLASHGET already.
    bool start();
    // Releases the DDE names and ends the aria2 this manager started.
    void stop();

    QString errorString() const { return m_error; }
    bool startedAria2() const { return m_process != nullptr; }
    quint16 port() const { return m_options.port; }
    QUrl endpoint() const { return m_rpc.endpoint(); }

signals:
    void added(const QString& gid, const QString& url, const QString& dir, const QString& out);
    void refused(const QString& item, const QString& reason);

private:
    bool findOrStartAria2();
    bool startAria2();
    bool serve();
    void handOver(const QString& item, ItemForm form, std::function<void(std::optional<QString>)> reply);
    QString nameForFolder(const Aria2Job& job);

    Options m_options;
    Aria2Rpc m_rpc;
    std::unique_ptr<QProcess> m_process;
    std::unique_ptr<QTemporaryDir> m_confDir;
    std::unique_ptr<DdeServer> m_netants;
    std::unique_ptr<DdeServer> m_flashget;
    QString m_error;
    // Per folder, the file names of the FlashGet items handed over so far.
    QHash<QString, QSet<QString>> m_folderNames;
};

} // namespace zv::aria2
