/*
 * Exercises the bounded readers: readToEnd, readExactly, LineReader, readRegularFile and
 * openRegularFile. Input comes from pipes filled by FilledPipe, from temporary files, or from
 * /dev/zero, so a case can hold a fixed amount, stall behind an open writer, or never end.
 * Data-driven slots pair a _data table with a body that fetches the columns by name and type. The
 * checks cover the ReadEnd reported, the bytes kept up to the limit, and an error text that names
 * both the path and the kind of file met.
 */
#include "zorvane/common/boundedread.h"
#include "support/files.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using zv::LineReader;
using zv::ReadEnd;
using zv::test::writeFile;

// Lets ReadEnd serve as a QTest column type, added in readToEnd_data and fetched with QFETCH in
// readToEnd.
Q_DECLARE_METATYPE(ReadEnd)

namespace {

// A descriptor closed on scope exit.
struct Fd {
    // -1 means there is nothing to close; FilledPipe leaves it so when pipe() fails, and sets it
    // back after closing the write end itself.
    int fd = -1;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// A pipe whose read end holds bytes, its write end closed or kept open.
struct FilledPipe {
    Fd read;
    Fd write;
    // With keepOpen false the write end is closed, so a reader sees end of input after the bytes;
    // with true it stays open and a read waits, which is how the timeout cases are made.
    FilledPipe(const QByteArray& bytes, bool keepOpen)
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        read.fd = fds[0];
        write.fd = fds[1];
        // The bytes are written in one call before any reader runs, so they must fit in the pipe
        // at once; lines uses a file for its larger inputs.
        if (!bytes.isEmpty())
            [[maybe_unused]] const auto n = ::write(write.fd, bytes.constData(), size_t(bytes.size()));
        if (!keepOpen) {
            ::close(write.fd);
            write.fd = -1;
        }
    }
};

} // namespace

// Each private slot is run by QTest; a slot ending in _data feeds its rows to the slot of the same
// name.
class TstBoundedRead : public QObject {
    Q_OBJECT

private slots:
    void readToEnd_data();
    void readToEnd();
    void stalledPipeTimesOut();
    void devZeroIsCutAtTheLimit();
    void readExactlyReportsAShortMessage();
    void fileKinds_data();
    void fileKinds();
    void openForAppendRefusesALink();
    void lines_data();
    void lines();
    void endlessLineIsSeenAtOnce();
};

// The cut keeps exactly limit bytes: 11 bytes with limit 10 give TooLong and the first 10, while
// exactly 10 bytes still end Whole.
void TstBoundedRead::readToEnd_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<ReadEnd>("end");
    QTest::addColumn<QByteArray>("data");
    QTest::newRow("empty") << QByteArray() << qint64(10) << ReadEnd::Whole << QByteArray();
    QTest::newRow("below the limit") << QByteArray("abc") << qint64(10) << ReadEnd::Whole << QByteArray("abc");
    QTest::newRow("exactly the limit") << QByteArray("0123456789") << qint64(10) << ReadEnd::Whole
                                       << QByteArray("0123456789");
    QTest::newRow("one byte over") << QByteArray("0123456789X") << qint64(10) << ReadEnd::TooLong
                                   << QByteArray("0123456789");
    QTest::newRow("far over") << QByteArray(50000, 'x') << qint64(100) << ReadEnd::TooLong << QByteArray(100, 'x');
}

void TstBoundedRead::readToEnd()
{
    QFETCH(QByteArray, input);
    QFETCH(qint64, limit);
    QFETCH(ReadEnd, end);
    QFETCH(QByteArray, data);
    // Both with and without a deadline (the poll path and the plain one).
    for (bool withDeadline : {false, true}) {
        // A fresh pipe on each pass, since the first read drains it.
        FilledPipe pipe(input, false);
        const zv::ReadOutcome got =
            zv::readToEnd(pipe.read.fd, limit, withDeadline ? QDeadlineTimer(10000) : QDeadlineTimer(QDeadlineTimer::Forever));
        QCOMPARE(got.end, end);
        QCOMPARE(got.data, data);
        // For TooLong the description must carry the limit, e.g. "100" for the far over row.
        if (end == ReadEnd::TooLong)
            QVERIFY2(got.describe().contains(QString::number(limit)), qPrintable(got.describe()));
    }
}

void TstBoundedRead::stalledPipeTimesOut()
{
    // A writer that sends a little and then neither writes nor closes.
    FilledPipe pipe("partial", true);
    // 7 bytes stay under the 1024 limit and the writer never closes, so only the 200 ms deadline
    // ends the read; the bytes seen by then are still returned.
    const zv::ReadOutcome got = zv::readToEnd(pipe.read.fd, 1024, QDeadlineTimer(200));
    QCOMPARE(got.end, ReadEnd::TimedOut);
    QCOMPARE(got.data, QByteArray("partial"));
    // The pipe is drained but still open, so the LineReader also waits out its deadline instead of
    // reporting End.
    LineReader lines(pipe.read.fd, 100, QDeadlineTimer(200));
    QByteArray line;
    QCOMPARE(lines.next(line), LineReader::Next::TimedOut);
}

void TstBoundedRead::devZeroIsCutAtTheLimit()
{
    Fd zero{::open("/dev/zero", O_RDONLY | O_CLOEXEC)};
    QVERIFY(zero.fd >= 0);
    // No deadline is passed: /dev/zero never ends, so the limit alone must stop the read at
    // exactly 300000 bytes.
    const zv::ReadOutcome got = zv::readToEnd(zero.fd, 300000);
    QCOMPARE(got.end, ReadEnd::TooLong);
    QCOMPARE(got.data.size(), 300000);
}

void TstBoundedRead::readExactlyReportsAShortMessage()
{
    FilledPipe whole("0123456789", false);
    // readExactly takes 4 bytes and leaves the rest in the pipe; asking for 10 next finds only the
    // 6 left and a closed writer, so EndedEarly with those 6.
    zv::ReadOutcome got = zv::readExactly(whole.read.fd, 4);
    QCOMPARE(got.end, ReadEnd::Whole);
    QCOMPARE(got.data, QByteArray("0123"));
    got = zv::readExactly(whole.read.fd, 10);
    QCOMPARE(got.end, ReadEnd::EndedEarly);
    QCOMPARE(got.data, QByteArray("456789"));

    FilledPipe stalled("01", true);
    // Two bytes behind an open writer: asking for 4 can only end by the deadline.
    got = zv::readExactly(stalled.read.fd, 4, QDeadlineTimer(200));
    QCOMPARE(got.end, ReadEnd::TimedOut);
}

// kind picks the path: "file" is the target, a leading slash is used as it is, anything else names
// an entry in the temporary folder. errorHas is a fragment the error text must contain.
void TstBoundedRead::fileKinds_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("noFollow");
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("errorHas");
    QTest::newRow("plain file") << "file" << true << qint64(100) << true << QString();
    // The 11 bytes of "the content" against a limit of 4 fail, and the message states the limit.
    QTest::newRow("plain file over the limit") << "file" << true << qint64(4) << false << "more than 4 bytes";
    QTest::newRow("link followed") << "link" << false << qint64(100) << true << QString();
    // With noFollow a link is refused even when it points at a plain file.
    QTest::newRow("link refused") << "link" << true << qint64(100) << false << "symbolic link";
    QTest::newRow("FIFO") << "fifo" << false << qint64(100) << false << "FIFO";
    // Following a link does not get past the kind check: the kind of the link's target is what
    // gets reported.
    QTest::newRow("link to a FIFO") << "fifolink" << false << qint64(100) << false << "FIFO";
    QTest::newRow("/dev/zero") << "/dev/zero" << false << qint64(100) << false << "device";
    QTest::newRow("link to /dev/zero") << "zerolink" << false << qint64(100) << false << "device";
    QTest::newRow("folder") << "folder" << false << qint64(100) << false << "folder";
    QTest::newRow("missing") << "missing" << false << qint64(100) << false << "No such file";
}

void TstBoundedRead::fileKinds()
{
    QFETCH(QString, kind);
    QFETCH(bool, noFollow);
    QFETCH(qint64, limit);
    QFETCH(bool, ok);
    QFETCH(QString, errorHas);
    // A fresh folder for each row, so every kind is built anew.
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("target"));
    QVERIFY(writeFile(target, "the content"));
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QVERIFY(QFile::link(target, dir.filePath(QStringLiteral("link"))));
    QVERIFY(QFile::link(fifo, dir.filePath(QStringLiteral("fifolink"))));
    QVERIFY(QFile::link(QStringLiteral("/dev/zero"), dir.filePath(QStringLiteral("zerolink"))));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    const QString path = kind == u"file" ? target : kind.startsWith(QLatin1Char('/')) ? kind : dir.filePath(kind);

    QString error;
    bool missing = false;
    // A FIFO without a writer would block a plain open and read for ever.
    const zv::ReadOutcome got = zv::readRegularFile(path, limit, noFollow, error, &missing);
    QCOMPARE(got.ok(), ok);
    // missing is set only for the missing row; every other failure leaves it false.
    QCOMPARE(missing, kind == u"missing");
    if (ok) {
        QCOMPARE(got.data, QByteArray("the content"));
        QVERIFY(error.isEmpty());
    } else {
        QVERIFY2(error.contains(errorHas), qPrintable(error));
        // Each failure message must also name the path it was given.
        QVERIFY2(error.contains(path), qPrintable(error));
    }
}

// With O_CREAT and noFollow, an existing link at the path is refused rather than opened for append
// through to its target.
void TstBoundedRead::openForAppendRefusesALink()
{
    QTemporaryDir dir;
    const QString victim = dir.filePath(QStringLiteral("victim"));
    QVERIFY(writeFile(victim, "keep me\n"));
    const QString planted = dir.filePath(QStringLiteral("planted"));
    QVERIFY(QFile::link(victim, planted));
    zv::OpenRegular how;
    how.flags = O_RDWR | O_APPEND | O_CREAT;
    how.noFollow = true;
    QString error;
    QCOMPARE(zv::openRegularFile(planted, how, error), -1);
    QVERIFY2(error.contains(QLatin1String("symbolic link")), qPrintable(error));
    // A new file is made, and private modes are kept.
    how.mode = 0600;
    Fd made{zv::openRegularFile(dir.filePath(QStringLiteral("new")), how, error)};
    QVERIFY2(made.fd >= 0, qPrintable(error));
    struct stat status {};
    QCOMPARE(::fstat(made.fd, &status), 0);
    // The new file carries mode 0600 in its permission bits, as asked in how.mode.
    QCOMPARE(status.st_mode & 0777, mode_t(0600));
    QFile victimFile(victim);
    QVERIFY(victimFile.open(QIODevice::ReadOnly));
    // The link's target is unchanged, so the refused open wrote nothing through it.
    QCOMPARE(victimFile.readAll(), QByteArray("keep me\n"));
}

void TstBoundedRead::lines_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<qint64>("maxLine");
    // An X entry is reported, then the rest of that line is skipped up to its newline, so the next
    // line reads as usual.
    QTest::addColumn<QStringList>("expected"); // "L:" line, "X:" long line (its cut)
    QTest::newRow("empty") << QByteArray() << qint64(8) << QStringList{};
    QTest::newRow("lines") << QByteArray("a\nbb\n\nccc\n") << qint64(8) << QStringList{"L:a", "L:bb", "L:", "L:ccc"};
    QTest::newRow("last line without end") << QByteArray("a\nlast") << qint64(8) << QStringList{"L:a", "L:last"};
    // A line of exactly maxLine bytes, 8 here, is still a plain Line.
    QTest::newRow("exactly the limit") << QByteArray("12345678\nx") << qint64(8) << QStringList{"L:12345678", "L:x"};
    QTest::newRow("long line fails alone") << QByteArray("ok\n123456789abc\nnext\n") << qint64(8)
                                           << QStringList{"L:ok", "X:12345678", "L:next"};
    QTest::newRow("long last line") << QByteArray("ok\n123456789") << qint64(8) << QStringList{"L:ok", "X:12345678"};
    // 70000 bytes before the first newline must be joined into one line, since it stays under
    // maxLine.
    QTest::newRow("line across reads") << QByteArray(70000, 'a') + "\nb\n" << qint64(100000)
                                       << QStringList{"L:" + QString(70000, QLatin1Char('a')), "L:b"};
    QTest::newRow("long line across reads") << QByteArray(200000, 'z') + "\nafter" << qint64(10)
                                            << QStringList{"X:zzzzzzzzzz", "L:after"};
}

void TstBoundedRead::lines()
{
    QFETCH(QByteArray, input);
    QFETCH(qint64, maxLine);
    QFETCH(QStringList, expected);
    QTemporaryDir dir;
    // A file, since the inputs are larger than a pipe holds.
    const QString list = dir.filePath(QStringLiteral("list"));
    QVERIFY(writeFile(list, input));
    // A plain open with no deadline: a file always ends, so no read waits.
    Fd fd{::open(QFile::encodeName(list).constData(), O_RDONLY)};
    LineReader reader(fd.fd, maxLine);
    QStringList got;
    QByteArray line;
    for (;;) {
        const LineReader::Next next = reader.next(line);
        if (next == LineReader::Next::End)
            break;
        QVERIFY(next == LineReader::Next::Line || next == LineReader::Next::LongLine);
        // A line never comes back longer than maxLine, whether Line or LongLine.
        QVERIFY(line.size() <= maxLine);
        got << (next == LineReader::Next::Line ? "L:" : "X:") + QString::fromLatin1(line);
    }
    QCOMPARE(got, expected);
    // Once reached, End is reported again on a further call.
    QCOMPARE(reader.next(line), LineReader::Next::End);
}

void TstBoundedRead::endlessLineIsSeenAtOnce()
{
    Fd zero{::open("/dev/zero", O_RDONLY | O_CLOEXEC)};
    LineReader reader(zero.fd, 4096);
    QByteArray line;
    // /dev/zero holds no newline, so the first call gives a LongLine of the first 4096 bytes.
    QCOMPARE(reader.next(line), LineReader::Next::LongLine);
    QCOMPARE(line, QByteArray(4096, '\0'));
    // Not the whole input: a bounded part of it.
    QVERIFY(reader.bytesRead() <= 4096 + 65536);
}

QTEST_GUILESS_MAIN(TstBoundedRead)
#include "tst_boundedread.moc"
