#include "transfer/qttransfer.h"

#include <QEventLoop>
#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

namespace zv {

namespace {

// How much of the body QtNetwork may hold before the sink has taken it. The
// network thread stops reading from the socket when this is full, which is
// what keeps a large download in bounded memory.
constexpr qint64 readBufferSize = 4 * 1024 * 1024;
// The body is copied to the sink through this buffer. Small enough to stay in
// the processor's cache between the copy and the write: with 1 MiB pieces the
// same download took about three times as long.
constexpr qint64 chunkSize = 64 * 1024;

enum class Failure { None, Stalled, Status, Write };

// An answer that announced its length must deliver all of it: QtNetwork can
// report a connection dropped half-way as a normal end. A compressed answer
// announces the compressed length, so only a plain one can be checked here (a
// cut compressed stream fails to decompress).
bool shortOfAnnouncedLength(QNetworkReply* reply, qint64 received)
{
    const QByteArray encoding = reply->rawHeader("Content-Encoding").trimmed().toLower();
    if (!encoding.isEmpty() && encoding != "identity")
        return false;
    bool known = false;
    const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
    return known && received < announced;
}

bool isHttp(const QUrl& url)
{
    return url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
}

FetchResult failed(const QString& error)
{
    FetchResult result;
    result.status = FetchResult::Status::Failed;
    result.error = error;
    return result;
}

} // namespace

QtTransfer::QtTransfer(QObject* parent)
    : QObject(parent), m_manager(std::make_unique<QNetworkAccessManager>())
{
    m_manager->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

QtTransfer::~QtTransfer()
{
    // Destroyed while a fetch waits: end its loop; the fetch sees that its
    // object is gone and returns without touching it.
    if (m_reply)
        m_reply->abort();
    if (m_loop)
        m_loop->quit();
}

bool QtTransfer::stillExecuting() const
{
    return !m_reply.isNull();
}

void QtTransfer::cancel()
{
    if (!m_reply)
        return;
    m_cancelled = true;
    m_reply->abort();
}

FetchResult QtTransfer::fetch(const QString& address, QIODevice& sink)
{
    if (m_reply)
        return failed(QStringLiteral("another transfer is in progress"));

    // QUrl keeps the scheme in lower case, so "FILE:" and "HTTP:" work as well.
    const QUrl url(address.trimmed());
    if (!url.isValid() || !(isHttp(url) || url.scheme() == QLatin1String("file")))
        return failed(QStringLiteral("unsupported address: %1").arg(address));

    QNetworkRequest request(url);
    request.setMaximumRedirectsAllowed(maxRedirects);

    QNetworkReply* reply = m_manager->get(request);
    reply->setReadBufferSize(readBufferSize);
    m_reply = reply;
    m_cancelled = false;

    QPointer<QtTransfer> self(this);
    QEventLoop loop;
    m_loop = &loop;
    QTimer stall;
    stall.setSingleShot(true);
    stall.setInterval(m_stallTimeout);

    FetchResult result;
    Failure failure = Failure::None;
    QByteArray chunk(chunkSize, Qt::Uninitialized);

    const bool http = isHttp(url);
    // Aborting inside one of the reply's own signals confuses QtNetwork.
    auto abortLater = [reply] { QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection); };
    auto statusOk = [&] {
        if (!http)
            return true;
        const int code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        return code >= 200 && code < 300;
    };
    auto drain = [&] {
        if (failure != Failure::None)
            return;
        if (!statusOk()) {
            // An error page is not the resource: never hand it to the sink.
            failure = Failure::Status;
            abortLater();
            return;
        }
        while (reply->bytesAvailable() > 0) {
            const qint64 got = reply->read(chunk.data(), chunk.size());
            if (got <= 0)
                break;
            if (sink.write(chunk.constData(), got) != got) {
                failure = Failure::Write;
                abortLater();
                return;
            }
            result.bytes += got;
        }
    };

    QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
        stall.start();
        drain();
    });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &stall, qOverload<>(&QTimer::start));
    QObject::connect(reply, &QNetworkReply::downloadProgress, &loop, [&](qint64 received, qint64 total) {
        stall.start();
        if (self)
            emit progress(received, total);
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(&stall, &QTimer::timeout, &loop, [&] {
        failure = Failure::Stalled;
        reply->abort();
    });

    stall.start();
    if (!reply->isFinished())
        loop.exec();

    if (!self)
        return FetchResult{FetchResult::Status::Cancelled, result.bytes, QStringLiteral("the transfer was closed")};

    m_loop = nullptr;
    m_reply = nullptr;
    stall.stop();
    reply->disconnect(&loop);
    reply->disconnect(&stall);

    if (failure == Failure::None && !m_cancelled && reply->error() == QNetworkReply::NoError)
        drain(); // what arrived together with the end of the answer

    const int code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QString reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    if (m_cancelled) {
        result.status = FetchResult::Status::Cancelled;
        result.error = QStringLiteral("cancelled");
    } else if (failure == Failure::Stalled) {
        result.status = FetchResult::Status::Failed;
        result.error = QStringLiteral("no data for %1 s").arg(m_stallTimeout.count() / 1000.0);
    } else if (failure == Failure::Write) {
        result.status = FetchResult::Status::Failed;
        result.error = QStringLiteral("writing failed: %1").arg(sink.errorString());
    } else if (failure == Failure::Status
               || (code > 0 && !statusOk() && reply->error() != QNetworkReply::TooManyRedirectsError
                   && reply->error() != QNetworkReply::InsecureRedirectError)) {
        result.status = FetchResult::Status::Failed;
        result.error = QStringLiteral("HTTP %1 %2").arg(code).arg(reason).trimmed();
    } else if (reply->error() != QNetworkReply::NoError) {
        result.status = FetchResult::Status::Failed;
        result.error = reply->errorString();
    } else if (http && shortOfAnnouncedLength(reply, result.bytes)) {
        result.status = FetchResult::Status::Failed;
        result.error = QStringLiteral("the connection closed before the end of the answer");
    } else {
        result.status = FetchResult::Status::Ok;
    }
    m_cancelled = false;
    reply->deleteLater();
    return result;
}

} // namespace zv
