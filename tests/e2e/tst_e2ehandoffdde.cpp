// The road of one capture, hand-off: the person chooses NetAnts, the library
// writes the hand-off file and starts trevic, trevic sends one DDE request
// per movie to the download manager. The manager here is the test's own DDE
// server; it fetches each address into the target it was given.
#include "platform/dde/ddeserver.h"
#include "support/testmain.h"
#include "tools/ddearia2/aria2job.h"
#include "support/e2esupport.h"
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QTest>

using namespace zv::e2e;

// Plays the download manager itself: a DDE server that accepts each request and fetches the
// address into the directory it was given.
class TstE2eHandoffDde : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(m_road.prepare(&error), qPrintable(error));
    }

    void netAntsGetsOneRequestPerTickedMovie()
    {
        QNetworkAccessManager network;
        QStringList topics;
        QStringList items;
        QStringList written;
        // Serves the "NETANTS" service with the single topic WWW_OPENURL. connected records each
        // topic a client opens.
        zv::DdeServer netants(QStringLiteral("NETANTS"), {QStringLiteral("WWW_OPENURL")});
        connect(&netants, &zv::DdeServer::connected, this, [&](const QString& topic) { topics << topic; });
        // Each item is parsed with jobForItem in FullPath form. An item that does not parse
        // returns nullopt; otherwise an empty string accepts it at once.
        netants.setHandler([&](const QString&, const QString& item) -> std::optional<QString> {
            items << item;
            const auto job = zv::aria2::jobForItem(item, zv::aria2::ItemForm::FullPath);
            if (!job)
                return std::nullopt;
            // Accept at once, fetch afterwards, as a download manager does.
            QNetworkReply* reply = network.get(QNetworkRequest(QUrl(job->url)));
            // reply and job are captured by value because this lambda runs after the handler has
            // returned.
            connect(reply, &QNetworkReply::finished, this, [&written, reply, job] {
                QFile out(QDir(job->dir).filePath(job->out));
                // The file is written, and its name recorded, only when the reply has no error and
                // the target opens.
                if (reply->error() == QNetworkReply::NoError && out.open(QIODevice::WriteOnly)) {
                    out.write(reply->readAll());
                    written << out.fileName();
                }
                // deleteLater frees the reply once control is back in the event loop.
                reply->deleteLater();
            });
            return QString();
        });
        QVERIFY2(netants.start(), qPrintable(netants.errorString()));

        const QString target = m_road.tmp.filePath(QStringLiteral("saved"));
        const DriveRun run = runDrive(m_road.server.url(), app(),
                                      {QStringLiteral("--target"), target, QStringLiteral("--no-direct"),
                                       QStringLiteral("--handoff"), QStringLiteral("netants")});
        QVERIFY2(run.exitCode == 0, qPrintable(run.output));

        // Two items, one per ticked movie.
        QCOMPARE(items.size(), 2);
        // The topic is compared ignoring case.
        QVERIFY(topics.contains(QStringLiteral("WWW_OPENURL"), Qt::CaseInsensitive));
        QStringList urls;
        for (const QString& item : items) {
            const auto job = zv::aria2::jobForItem(item, zv::aria2::ItemForm::FullPath);
            QVERIFY2(job.has_value(), qPrintable(item));
            QVERIFY2(job->url.startsWith(m_road.server.url()), qPrintable(item));
            QCOMPARE(QDir(job->dir).absolutePath(), QDir(target).absolutePath());
            const QByteArray bytes = fileBytes(QDir(target).filePath(job->out));
            // Each saved file must start with an SWF signature: "FWS" for uncompressed or "CWS"
            // for compressed.
            QVERIFY2(bytes.startsWith("FWS") || bytes.startsWith("CWS"), qPrintable(job->out));
            QCOMPARE(bytes, siteBytes(job->url));
            urls << job->url;
        }
        // The two requests must carry different addresses.
        QVERIFY2(urls.at(0) != urls.at(1), qPrintable(urls.join(QLatin1Char(' '))));
        // No other movie file was saved into the folder.
        QCOMPARE(movieFiles(target).size(), 2);
        // trevic consumed the hand-off file.
        QVERIFY(!QFile::exists(QDir(app()).filePath(QStringLiteral("tmptool.txt"))));
    }

private:
    QString app() const { return m_road.app(); }

    RoadFixture m_road;
};

ZV_TEST_MAIN_PRIVATE_BUS(TstE2eHandoffDde)
#include "tst_e2ehandoffdde.moc"
