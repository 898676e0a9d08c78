#include "platform/transfer/qttransfer.h"
#include "platform/transfer/bodydecoder.h"
#include "platform/transfer/transferlimits.h"

#include <QElapsedTimer>

#include <QEventLoop>
#include <QIODevice>
#include <QDateTime>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <deque>
#include <optional>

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

enum class Failure { None, Stalled, TooSlow, Deadline, TooLarge, Status, Encoding, Decoding, Write, RedirectRefused };

// An answer that announced its length must deliver all of it: QtNetwork can
// report a connection dropped half-way as a normal end. The body is taken as
// it travels (the decoding is ours), so the count is of the bytes on the wire.
bool shortOfAnnouncedLength(QNetworkReply* reply, qint64 received)
{
    bool known = false;
    const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
    return known && received < announced;
}

// A jar filled once with the cookies of one fetch, kept in memory only.
class FetchCookieJar : public QNetworkCookieJar {
public:
    explicit FetchCookieJar(const QList<QNetworkCookie>& cookies) { setAllCookies(cookies); }
};

QNetworkCookieJar* jarOf(const QList<Cookie>& cookies)
{
    QList<QNetworkCookie> all;
    all.reserve(cookies.size());
    for (const Cookie& cookie : cookies) {
        QNetworkCookie qt(cookie.name, cookie.value);
        // The jar sends a cookie whose domain has no leading dot to that host alone.
        qt.setDomain(cookie.hostOnly ? cookie.domain : QLatin1Char('.') + cookie.domain);
        qt.setPath(cookie.path.isEmpty() ? QStringLiteral("/") : cookie.path);
        qt.setSecure(cookie.secure);
        if (cookie.expires > 0)
            qt.setExpirationDate(QDateTime::fromSecsSinceEpoch(cookie.expires, Qt::UTC));
        all.append(qt);
    }
    return new FetchCookieJar(all);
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

FetchResult QtTransfer::fetch(const QString& address, QIODevice& sink, const FetchContext& context)
{
    if (m_reply)
        return failed(QStringLiteral("another transfer is in progress"));

    // QUrl keeps the scheme in lower case, so "FILE:" and "HTTP:" work as well.
    const QUrl url(address.trimmed());
    if (!url.isValid() || !(isHttp(url) || url.scheme() == QLatin1String("file")))
        return failed(QStringLiteral("unsupported address: %1").arg(address));

    const bool http = isHttp(url);
    QNetworkRequest request(url);
    request.setMaximumRedirectsAllowed(maxRedirects);
    // Asking for the encodings ourselves turns off QtNetwork's own decoding,
    // which cannot tell a stream cut in the middle from a whole one.
    if (http)
        request.setRawHeader("Accept-Encoding", "gzip, deflate");
    if (http && !context.referer.isEmpty())
        request.setRawHeader("Referer", context.referer.toUtf8());
    // A jar of this fetch's cookies alone: QtNetwork asks it again for each
    // redirect, so a cookie reaches only the addresses it matches.
    QNetworkCookieJar* jar = jarOf(context.cookies);
    m_manager->setCookieJar(jar);
    // QtNetwork carries the first request's Cookie header into its redirects,
    // whatever their host: with cookies, each redirect is looked at here.
    if (!context.cookies.isEmpty())
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);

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
    QTimer lowSpeedTick;
    lowSpeedTick.setInterval(std::max<qint64>(10, m_lowSpeedWindow.count() / 8));
    transfer::LowSpeedWatch lowSpeed(m_lowSpeedBytes, m_lowSpeedWindow.count());
    QElapsedTimer lowSpeedClock;
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.setInterval(m_deadline);

    FetchResult result;
    Failure failure = Failure::None;
    QByteArray encoding;
    QString redirectRefused;
    std::optional<BodyDecoder> decoder;
    qint64 wireBytes = 0;
    const qint64 maxBody = m_maxBodyBytes;
    QByteArray chunk(chunkSize, Qt::Uninitialized);

    // Aborting inside one of the reply's own signals confuses QtNetwork.
    auto abortLater = [reply] { QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection); };
    auto statusCode = [&] { return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(); };
    auto statusOk = [&] {
        if (!http)
            return true;
        // Part of the resource is not the resource: no range was asked for.
        const int code = statusCode();
        return code >= 200 && code < 300 && code != 206;
    };
    auto deliver = [&](const char* data, qint64 size) {
        if (maxBody >= 0 && result.bytes + size > maxBody) {
            failure = Failure::TooLarge;
            return false;
        }
        if (sink.write(data, size) != size) {
            failure = Failure::Write;
            return false;
        }
        result.bytes += size;
        return true;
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
        if (!decoder) {
            encoding = http ? reply->rawHeader("Content-Encoding") : QByteArray();
            decoder = BodyDecoder::forEncoding(encoding);
            if (!decoder) {
                failure = Failure::Encoding;
                abortLater();
                return;
            }
        }
        while (reply->bytesAvailable() > 0) {
            const qint64 got = reply->read(chunk.data(), chunk.size());
            if (got <= 0)
                break;
            wireBytes += got;
            if (!decoder->feed(chunk.constData(), got, deliver)) {
                if (failure == Failure::None)
                    failure = Failure::Decoding;
                abortLater();
                return;
            }
        }
    };
    auto stopTimers = [&] {
        stall.stop();
        lowSpeedTick.stop();
        deadline.stop();
    };
    // A timer that fires after the answer is complete (a dialog's own loop
    // held this one up) must not turn it into a failure.
    auto failUnlessFinished = [&](Failure why) {
        if (reply->isFinished() || failure != Failure::None)
            return;
        failure = why;
        stopTimers();
        reply->abort();
    };

    QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
        if (!reply->isFinished())
            stall.start();
        drain();
    });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &stall, [&] {
        if (!reply->isFinished())
            stall.start();
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, &loop, [&](qint64 received, qint64 total) {
        if (!reply->isFinished())
            stall.start();
        if (self)
            emit progress(received, total);
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, [&] {
        stopTimers();
        loop.quit();
    });
    // With cookies, each redirect waits for this look: a cookie may not
    // follow the request to an address it is not for.
    QUrl current = url; // the reply's own address names the target already
    auto checkRedirect = [&, jar](const QUrl& next) {
        if (current.scheme() == QLatin1String("https") && next.scheme() == QLatin1String("http"))
            redirectRefused = QStringLiteral("insecure redirect from https to http");
        else if (jar->cookiesForUrl(next) != jar->cookiesForUrl(current))
            redirectRefused = QStringLiteral("redirect to %1, which the page's cookies are not for").arg(next.toDisplayString());
        if (!redirectRefused.isEmpty()) {
            failure = Failure::RedirectRefused;
            abortLater();
            return;
        }
        current = next;
        emit reply->redirectAllowed();
    };
    if (!context.cookies.isEmpty())
        QObject::connect(reply, &QNetworkReply::redirected, &loop, checkRedirect);
    QObject::connect(&stall, &QTimer::timeout, &loop, [&] { failUnlessFinished(Failure::Stalled); });
    QObject::connect(&lowSpeedTick, &QTimer::timeout, &loop, [&] {
        if (lowSpeed.tooSlow(lowSpeedClock.elapsed(), wireBytes))
            failUnlessFinished(Failure::TooSlow);
    });
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] { failUnlessFinished(Failure::Deadline); });

    if (!reply->isFinished()) {
        stall.start();
        lowSpeedClock.start();
        lowSpeedTick.start();
        if (m_deadline.count() > 0)
            deadline.start();
        loop.exec();
    }

    if (!self)
        return FetchResult{FetchResult::Status::Cancelled, result.bytes, QStringLiteral("the transfer was closed"), {}, {}};

    m_loop = nullptr;
    m_reply = nullptr;
    stopTimers();
    reply->disconnect(&loop);
    reply->disconnect(&stall);

    if (failure == Failure::None && !m_cancelled && reply->error() == QNetworkReply::NoError)
        drain(); // what arrived together with the end of the answer

    const int code = statusCode();
    const QString reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    result.status = FetchResult::Status::Failed;
    if (m_cancelled) {
        result.status = FetchResult::Status::Cancelled;
        result.error = QStringLiteral("cancelled");
    } else if (failure == Failure::Stalled) {
        result.error = transfer::stalledText(m_stallTimeout);
    } else if (failure == Failure::TooSlow) {
        result.error = transfer::tooSlowText(m_lowSpeedBytes, m_lowSpeedWindow);
    } else if (failure == Failure::Deadline) {
        result.error = transfer::deadlineText(m_deadline);
    } else if (failure == Failure::TooLarge) {
        result.error = transfer::tooLargeText(maxBody);
    } else if (failure == Failure::RedirectRefused) {
        result.error = redirectRefused;
    } else if (failure == Failure::Write) {
        result.error = QStringLiteral("writing failed: %1").arg(sink.errorString());
    } else if (failure == Failure::Encoding) {
        result.error = QStringLiteral("unknown Content-Encoding: %1").arg(QString::fromLatin1(encoding.left(40)));
    } else if (failure == Failure::Decoding) {
        result.error = QStringLiteral("the %1 body is damaged").arg(QString::fromLatin1(decoder ? decoder->encoding() : encoding));
    } else if (failure == Failure::Status
               || (code > 0 && !statusOk() && reply->error() != QNetworkReply::TooManyRedirectsError
                   && reply->error() != QNetworkReply::InsecureRedirectError)) {
        result.error = code == 206 ? QStringLiteral("HTTP 206: the server sent only part of it")
                                   : QStringLiteral("HTTP %1 %2").arg(code).arg(reason).trimmed();
    } else if (reply->error() != QNetworkReply::NoError) {
        result.error = reply->errorString();
    } else if (http && shortOfAnnouncedLength(reply, wireBytes)) {
        result.error = QStringLiteral("the connection closed before the end of the answer");
    } else if (decoder && !decoder->complete()) {
        result.error = QStringLiteral("the %1 body ends before its end: the answer was cut").arg(QString::fromLatin1(decoder->encoding()));
    } else {
        result.status = FetchResult::Status::Ok;
    }
    if (http)
        result.contentType = QString::fromLatin1(reply->rawHeader("Content-Type"));
    result.finalUrl = reply->url().toString(QUrl::FullyEncoded);
    result.httpStatus = http ? code : 0;
    m_cancelled = false;
    reply->deleteLater();
    return result;
}

} // namespace zv
