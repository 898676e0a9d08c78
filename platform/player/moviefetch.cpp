#include "platform/player/moviefetch.h"
#include <QCryptographicHash>
#include <QDir>
#include <QSaveFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <zlib.h>

namespace zv {

namespace {

constexpr int kTransferTimeoutMs = 30000;

quint32 declaredLength(const QByteArray& swf)
{
    const auto* b = reinterpret_cast<const uchar*>(swf.constData());
    return quint32(b[4]) | (quint32(b[5]) << 8) | (quint32(b[6]) << 16) | (quint32(b[7]) << 24);
}

// False when an FWS or CWS movie holds fewer bytes than its header declares
// (a file cut short on its server). Ruffle would show an empty stage for it;
// handing it no bytes makes it show its invalid-movie panel instead. Other
// content is left for Ruffle to judge.
bool swfComplete(const QByteArray& swf)
{
    if (swf.size() < 8)
        return !(swf.startsWith("FWS") || swf.startsWith("CWS"));
    if (swf.startsWith("FWS"))
        return quint64(swf.size()) >= declaredLength(swf);
    if (!swf.startsWith("CWS"))
        return true;
    const quint64 wanted = declaredLength(swf) >= 8 ? declaredLength(swf) - 8 : 0;
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK)
        return true;
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(swf.constData() + 8));
    zs.avail_in = uInt(swf.size() - 8);
    QByteArray buffer(64 * 1024, Qt::Uninitialized);
    quint64 produced = 0;
    int rc = Z_OK;
    while (rc == Z_OK && produced < wanted) {
        zs.next_out = reinterpret_cast<Bytef*>(buffer.data());
        zs.avail_out = uInt(buffer.size());
        rc = inflate(&zs, Z_NO_FLUSH);
        produced += quint64(buffer.size()) - zs.avail_out;
        if (rc == Z_BUF_ERROR)
            break;
    }
    inflateEnd(&zs);
    return produced >= wanted;
}

} // namespace

MovieFetch::MovieFetch(QObject* parent) : QObject(parent) {}

MovieFetch::~MovieFetch()
{
    if (m_reply)
        m_reply->abort();
}

void MovieFetch::start(const QString& url)
{
    const quint64 serial = ++m_serial;
    if (m_reply) {
        QNetworkReply* old = m_reply;
        m_reply = nullptr;
        old->abort();
        old->deleteLater();
    }

    const QUrl address(url);
    const QString scheme = address.scheme().toLower();
    if (scheme == QLatin1String("file")) {
        finish({url, address.toString(QUrl::FullyEncoded), 200}, serial);
        return;
    }
    if (!address.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        finish({url, {}, 0}, serial);
        return;
    }
    if (!m_net)
        m_net = new QNetworkAccessManager(this);
    QNetworkRequest request(address);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(kTransferTimeoutMs);
    QNetworkReply* reply = m_net->get(request);
    m_reply = reply;
    m_tooLarge = false;
    // Stopped as soon as it is known to be too large: declared so, or once
    // more has come than a movie may have.
    reply->setReadBufferSize(0);
    connect(reply, &QNetworkReply::downloadProgress, this, [this, reply](qint64 received, qint64 total) {
        if (reply == m_reply && (received > m_maxBytes || total > m_maxBytes) && !m_tooLarge) {
            m_tooLarge = true;
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this,
            [this, reply, url, serial] { onReplyFinished(reply, url, serial); });
}

void MovieFetch::onReplyFinished(QNetworkReply* reply, const QString& url, quint64 serial)
{
    reply->deleteLater();
    if (serial != m_serial)
        return;
    m_reply = nullptr;
    Result result{url, {}, reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt()};
    if (m_tooLarge || reply->bytesAvailable() > m_maxBytes) {
        qWarning("the movie %s is larger than %lld bytes: not played", qPrintable(url),
                 static_cast<long long>(m_maxBytes));
        result.status = 0;
    } else if (result.status >= 200 && result.status <= 299 && reply->error() == QNetworkReply::NoError) {
        if (!m_dir)
            m_dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/zv-player-XXXXXX"));
        // One copy per address, replaced whole: the page may still be reading
        // the copy it was given for the last load of this movie (the row
        // clicked again while it loads), and must never find it gone or half
        // written, or Ruffle shows its network error panel.
        const QString name = QString::fromLatin1(
            QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Sha1).toHex().left(16));
        const QString path = m_dir->isValid() ? m_dir->filePath(QStringLiteral("movie-%1.swf").arg(name)) : QString();
        QSaveFile file(path);
        QByteArray body = reply->readAll();
        if (!swfComplete(body))
            body.clear();
        // The folder is the user's alone (QTemporaryDir makes it 0700); the
        // copy is written to a new name there and renamed over the old one,
        // so nothing at that name is ever followed or written through.
        if (!path.isEmpty() && file.open(QIODevice::WriteOnly)
            && file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
            && file.write(body) == body.size() && file.commit()) {
            result.localFile = QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
        } else {
            result.status = 0; // nowhere to keep it: treat as not fetched
        }
    } else if (result.status >= 200 && result.status <= 299) {
        result.status = 0; // a 2xx answer cut short
    }
    finish(result, serial);
}

void MovieFetch::finish(Result result, quint64 serial)
{
    // Queued, so callers never see the answer before start() returns.
    QTimer::singleShot(0, this, [this, result, serial] {
        if (serial == m_serial)
            emit finished(result);
    });
}

} // namespace zv
