#include "tools/ddearia2/aria2manager.h"
#include "platform/dde/ddeserver.h"
#include "zorvane/common/lineescape.h"
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QThread>
#include <QUrl>

namespace zv::aria2 {

namespace {
const QString wwwOpenUrl = QStringLiteral("WWW_OPENURL");

QString randomSecret()
{
    QByteArray bytes(24, Qt::Uninitialized);
    QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
    return QString::fromLatin1(bytes.toHex());
}
} // namespace

Aria2Manager::Aria2Manager(Options options, QObject* parent)
    : QObject(parent),
      m_options(std::move(options)),
      m_rpc(m_options.rpcUrl.isEmpty() ? Aria2Rpc::localEndpoint(m_options.port) : m_options.rpcUrl, m_options.secret)
{
}

Aria2Manager::~Aria2Manager()
{
    stop();
}

bool Aria2Manager::start()
{
    if (m_options.secret.contains(QLatin1Char('\n')) || m_options.secret.contains(QLatin1Char('\r'))) {
        m_error = QStringLiteral("the secret cannot hold a line break");
        return false;
    }
    return findOrStartAria2() && serve();
}

bool Aria2Manager::findOrStartAria2()
{
    const Aria2Rpc::Outcome probe = m_rpc.callAndWait(QStringLiteral("aria2.getVersion"), {}, 3000);
    switch (probe.failure) {
    case Aria2Rpc::Failure::None:
        return true;
    case Aria2Rpc::Failure::NotListening:
        if (m_options.rpcUrl.isEmpty())
            return startAria2();
        m_error = QStringLiteral("nothing answers at %1 (%2); is aria2 running there with --enable-rpc?")
                      .arg(m_options.rpcUrl.toDisplayString(), probe.error);
        return false;
    case Aria2Rpc::Failure::Unauthorized:
        m_error = QStringLiteral("the aria2 at %1 refused the secret; give its secret with --rpc-secret-file, "
                                 "ZORVANE_ARIA2_SECRET or --rpc-secret")
                      .arg(m_rpc.endpoint().toDisplayString());
        return false;
    case Aria2Rpc::Failure::Error:
        break;
    }
    m_error = m_options.rpcUrl.isEmpty()
                  ? QStringLiteral("127.0.0.1:%1 does not answer as aria2's JSON-RPC (%2); choose another --rpc-port")
                        .arg(m_options.port)
                        .arg(probe.error)
                  : QStringLiteral("%1 does not answer as aria2's JSON-RPC (%2)")
                        .arg(m_options.rpcUrl.toDisplayString(), probe.error);
    return false;
}

bool Aria2Manager::startAria2()
{
    if (m_options.secret.isEmpty()) {
        m_options.secret = randomSecret();
        m_rpc.setSecret(m_options.secret);
    }
    // The secret goes in a private configuration file, not on the command
    // line where every user of the machine could read it.
    m_confDir = std::make_unique<QTemporaryDir>();
    const QString confPath = m_confDir->filePath(QStringLiteral("aria2.conf"));
    QFile conf(confPath);
    if (!m_confDir->isValid() || !conf.open(QIODevice::WriteOnly)) {
        m_error = QStringLiteral("cannot write aria2's configuration file");
        return false;
    }
    conf.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    conf.write(QStringLiteral("enable-rpc=true\nrpc-listen-all=false\nrpc-listen-port=%1\nrpc-secret=%2\n")
                   .arg(m_options.port)
                   .arg(m_options.secret)
                   .toUtf8());
    conf.close();

    m_process = std::make_unique<QProcess>();
    m_process->setProgram(m_options.aria2c);
    m_process->setArguments({QStringLiteral("--conf-path=") + confPath, QStringLiteral("--quiet=true"),
                             // Ends with us, even when we are killed.
                             QStringLiteral("--stop-with-process=%1").arg(QCoreApplication::applicationPid())});
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process->setStandardOutputFile(QProcess::nullDevice());
    m_process->start();
    if (!m_process->waitForStarted(5000)) {
        m_error = QStringLiteral("cannot start %1: %2; install aria2 (apt-get install aria2) or give --aria2c")
                      .arg(m_options.aria2c, m_process->errorString());
        m_process.reset();
        return false;
    }
    const QDeadlineTimer deadline(15000);
    while (!deadline.hasExpired()) {
        if (m_process->state() == QProcess::NotRunning) {
            m_error = QStringLiteral("%1 ended at once (exit code %2); is port %3 free?")
                          .arg(m_options.aria2c)
                          .arg(m_process->exitCode())
                          .arg(m_options.port);
            m_process.reset();
            return false;
        }
        if (m_rpc.callAndWait(QStringLiteral("aria2.getVersion"), {}, 1000).failure == Aria2Rpc::Failure::None)
            return true;
        QThread::msleep(50);
    }
    m_error = QStringLiteral("%1 did not answer on 127.0.0.1:%2").arg(m_options.aria2c).arg(m_options.port);
    stop();
    return false;
}

bool Aria2Manager::serve()
{
    auto make = [this](const QString& service, ItemForm form) {
        auto server = std::make_unique<DdeServer>(service, QStringList{wwwOpenUrl});
        server->setAsyncHandler([this, form](const QString&, const QString& item, DdeServer::Reply reply) {
            handOver(item, form, std::move(reply));
        });
        return server;
    };
    m_netants = make(QStringLiteral("NETANTS"), ItemForm::FullPath);
    m_flashget = make(QStringLiteral("FLASHGET"), ItemForm::Directory);
    for (DdeServer* server : {m_netants.get(), m_flashget.get()}) {
        if (!server->start()) {
            m_error = QStringLiteral("cannot serve %1: %2").arg(server->service(), server->errorString());
            stop();
            return false;
        }
    }
    return true;
}

void Aria2Manager::handOver(const QString& item, ItemForm form, std::function<void(std::optional<QString>)> reply)
{
    const auto job = jobForItem(item, form);
    if (!job) {
        emit refused(item, QStringLiteral("not \"URL,target\" with an absolute target"));
        reply(std::nullopt);
        return;
    }
    if (!isNetworkAddress(job->url)) {
        emit refused(item, QStringLiteral("aria2 is handed http, https, ftp and sftp addresses only"));
        reply(std::nullopt);
        return;
    }
    // aria2 would make a file or folder of that name: ESC or a line break in
    // a name reaches every listing and script that shows it.
    if (holdsControlCharacters(job->url) || holdsControlCharacters(job->dir) || holdsControlCharacters(job->out)
        || holdsControlCharacters(QUrl(job->url).fileName(QUrl::FullyDecoded))) {
        emit refused(item, QStringLiteral("the address or the target holds control characters"));
        reply(std::nullopt);
        return;
    }
    // With a full path the user was asked before an existing file is
    // replaced, so the file goes under its name. With a directory nobody was
    // asked: aria2 picks a free name (m.1.swf) and replaces nothing.
    const bool asked = form == ItemForm::FullPath;
    QJsonObject options{{QStringLiteral("dir"), job->dir},
                        {QStringLiteral("allow-overwrite"), asked ? QStringLiteral("true") : QStringLiteral("false")},
                        {QStringLiteral("auto-file-renaming"), asked ? QStringLiteral("false") : QStringLiteral("true")}};
    const QString out = asked ? job->out : nameForFolder(*job);
    if (!out.isEmpty())
        options.insert(QStringLiteral("out"), out);
    const QJsonArray params{QJsonArray{job->url}, options};
    m_rpc.call(QStringLiteral("aria2.addUri"), params,
               [this, item, job = *job, reply = std::move(reply)](const Aria2Rpc::Outcome& outcome) {
                   if (!outcome.result || !outcome.result->isString()) {
                       emit refused(item, outcome.error.isEmpty() ? QStringLiteral("aria2 gave no GID") : outcome.error);
                       reply(std::nullopt);
                       return;
                   }
                   const QString gid = outcome.result->toString();
                   emit added(gid, job.url, job.dir, job.out);
                   reply(gid);
               });
}

QString Aria2Manager::nameForFolder(const Aria2Job& job)
{
    // aria2 finds a free name only among the files already in the folder:
    // two movies of one name running at once end in one file, the other
    // lost. So the first item of a name in a folder keeps aria2's own naming
    // and each later one is given a numbered name (m-2.swf, never aria2's
    // m.1.swf form, which aria2 may still pick for the first).
    QString name = QUrl(job.url).fileName(QUrl::FullyDecoded);
    if (name.isEmpty())
        name = QStringLiteral("index.html");
    QSet<QString>& names = m_folderNames[QDir::cleanPath(job.dir)];
    if (!names.contains(name)) {
        names.insert(name);
        return QString();
    }
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString extension = dot > 0 ? name.mid(dot) : QString();
    for (int number = 2;; ++number) {
        const QString numbered = QStringLiteral("%1-%2%3").arg(stem).arg(number).arg(extension);
        if (!names.contains(numbered)) {
            names.insert(numbered);
            return numbered;
        }
    }
}

void Aria2Manager::stop()
{
    m_netants.reset();
    m_flashget.reset();
    if (m_process) {
        if (m_process->state() != QProcess::NotRunning) {
            // SIGTERM is aria2's graceful stop, and it takes a second where
            // the shutdown call takes four.
            m_process->terminate();
            if (!m_process->waitForFinished(5000)) {
                m_process->kill();
                m_process->waitForFinished(2000);
            }
        }
        m_process.reset();
    }
    m_confDir.reset();
}

} // namespace zv::aria2
