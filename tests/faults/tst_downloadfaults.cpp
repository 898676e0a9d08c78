// Faults met by a direct download: the favorite's directory removed between
// its selection and the download, and a disk that fills up during one.
#include "library/core/mflashdefdll.h"
#include "library/download/directdownload.h"
#include "library/download/downloadcheck.h"
#include "support/movieserver.h"
#include "fakes/scriptedmessageboxes.h"
#include "library/favorites/lstpackview.h"
#include "library/favorites/packlist.h"
#include "library/favorites/packstore.h"
#include "platform/registry/registryhive.h"
#include "platform/settings/registrysettings.h"
#include "platform/transfer/qttransfer.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

using zv::DirectDownload;
using zv::DownloadItem;
using zv::DownloadRunEnd;
using zv::test::MovieServer;
using zv::test::ScriptedMessageBoxes;

namespace {

const QString networkMessage = QStringLiteral("文件下载不成功，请检查网络连接是否正常！");

class StatusView : public zv::DownloadView {
public:
    void setPanel1(const QString& text) override { panel = text; }
    void setStatusTimerEnabled(bool) override {}
    bool exitRequested() const override { return false; }
    QString panel;
};

QStringList entries(const QString& path)
{
    return QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

qint64 usedBytes(const QString& path)
{
    struct statvfs st {};
    if (::statvfs(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return qint64(st.f_blocks - st.f_bfree) * qint64(st.f_frsize);
}

} // namespace

class TstDownloadFaults : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void favoriteDirectoryRemovedBeforeDownload();
    void diskFullDuringDownload();

private:
    QTemporaryDir m_config;
    QTemporaryDir m_libraryFolder;
    std::unique_ptr<zv::LibraryState> m_state;
    std::unique_ptr<MovieServer> m_server;
};

void TstDownloadFaults::init()
{
    QVERIFY(m_config.isValid());
    QVERIFY(m_libraryFolder.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
    m_state = std::make_unique<zv::LibraryState>(m_libraryFolder.path());
    m_server = std::make_unique<MovieServer>();
    QVERIFY(m_server->start());
}

void TstDownloadFaults::cleanup()
{
    m_server.reset();
    m_state.reset();
}

// The user picks a favorite, the checks pass, then the favorite's directory
// goes away (another program removed it) before the movie is written: the run
// ends with the network message and does not create the directory again.
void TstDownloadFaults::favoriteDirectoryRemovedBeforeDownload()
{
    QTemporaryDir targets;
    QVERIFY(targets.isValid());
    const QString favoriteDir = targets.filePath(QStringLiteral("收藏夹一"));
    QVERIFY(QDir().mkpath(favoriteDir));
    QVERIFY(zv::writePackStore(m_state->folder, {zv::PackRecord{QStringLiteral("动画"), favoriteDir}}));

    zv::RegistryHive hive;
    zv::RegistrySettings settings(hive);
    ScriptedMessageBoxes boxes;
    QListWidget list;
    QLabel panel2;
    std::unique_ptr<zv::LstPackView> view;
    view = std::make_unique<zv::LstPackView>(&list, &panel2, [&] { zv::lstPack_Click(*view, *m_state, settings); });
    QObject::connect(&list, &QListWidget::currentRowChanged, [&] { zv::lstPack_Click(*view, *m_state, settings); });

    zv::subLoadPackList(*view, *m_state, boxes);
    QCOMPARE(view->listCount(), 1);
    view->setListIndex(0); // the user's click on the favorite
    QCOMPARE(m_state->gstrSavePath, favoriteDir);
    QCOMPARE(m_state->gstrPackName, QStringLiteral("动画"));

    const QList<zv::MovieRow> rows{{QStringLiteral("a.swf"), m_server->url(QStringLiteral("/movie")), true}};
    const zv::DownloadCheckResult checked = zv::checkDownload(
        rows, 0, m_state->gstrSavePath, boxes, [](const QString& path) { return QFileInfo::exists(path); });
    QVERIFY(checked.proceed());
    QVERIFY(boxes.shown.isEmpty());

    // Between the selection and the download.
    QVERIFY(QDir(favoriteDir).removeRecursively());

    zv::QtTransfer transfer;
    StatusView status;
    DirectDownload run(transfer, boxes, status);
    QCOMPARE(run.run(checked.batch->items, checked.batch->targetDir), DownloadRunEnd::TransferError);
    QCOMPARE(boxes.shown.size(), 1);
    QCOMPARE(boxes.shown.last().text, networkMessage);
    QCOMPARE(boxes.shown.last().title, zv::downloadTitle);
    QVERIFY2(!QFileInfo::exists(favoriteDir), "the directory was created again");
    QCOMPARE(entries(targets.path()), QStringList());
    // The favorite itself is still current and stored.
    QCOMPARE(m_state->gstrSavePath, favoriteDir);
    QCOMPARE(zv::readPackStore(m_state->folder)->size(), 1);
}

// A small file system that a movie does not fit into: the run ends with the
// network message, the old file of that name stays whole, no partial or
// temporary file is left and the space is given back; a movie that fits is
// saved afterwards.
void TstDownloadFaults::diskFullDuringDownload()
{
    if (::geteuid() != 0)
        QSKIP("mounting a small tmpfs needs root");
    QTemporaryDir mountPoint;
    QVERIFY(mountPoint.isValid());
    const QByteArray target = QFile::encodeName(mountPoint.path());
    if (::mount("zvfaults", target.constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m,mode=0755") != 0)
        QSKIP(qPrintable(QStringLiteral("cannot mount a tmpfs here (%1): the test needs a 1 MiB file system")
                             .arg(QString::fromLocal8Bit(strerror(errno)))));
    struct Unmount {
        QByteArray path;
        ~Unmount() { ::umount2(path.constData(), MNT_DETACH); }
    } unmount{target};

    const QString dir = mountPoint.path() + u'/';
    const QByteArray old(200 * 1024, 'o');
    {
        QFile file(dir + QStringLiteral("big.swf"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(old), old.size());
    }
    const qint64 usedBefore = usedBytes(mountPoint.path());
    QVERIFY(usedBefore > 0);

    zv::QtTransfer transfer;
    ScriptedMessageBoxes boxes;
    StatusView status;
    DirectDownload run(transfer, boxes, status);
    QCOMPARE(run.run({DownloadItem{QStringLiteral("big.swf"), m_server->url(QStringLiteral("/big/4"))}}, dir),
             DownloadRunEnd::TransferError);
    QCOMPARE(boxes.shown.size(), 1);
    QCOMPARE(boxes.shown.last().text, networkMessage);

    QCOMPARE(entries(mountPoint.path()), QStringList{QStringLiteral("big.swf")});
    QFile kept(dir + QStringLiteral("big.swf"));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), old);
    kept.close();
    QCOMPARE(usedBytes(mountPoint.path()), usedBefore);

    // The file system still takes a movie that fits.
    boxes.shown.clear();
    QCOMPARE(run.run({DownloadItem{QStringLiteral("small.swf"), m_server->url(QStringLiteral("/movie"))}}, dir),
             DownloadRunEnd::Normal);
    QCOMPARE(boxes.shown.last().text, QStringLiteral("下载完毕"));
    QFile small(dir + QStringLiteral("small.swf"));
    QVERIFY(small.open(QIODevice::ReadOnly));
    QCOMPARE(small.readAll(), MovieServer::moviePayload());
}

QTEST_MAIN(TstDownloadFaults)
#include "tst_downloadfaults.moc"
