/*
 * Fetches one address into a QIODevice. A file URL is copied from disk in chunks; http and https
 * go through one libcurl easy handle that every fetch reuses. A Fetch holds one request's state
 * and gets libcurl's header, body and progress callbacks. onHeader resets the per-answer fields at
 * each status line. body decides at the first byte whether the answer is the resource and builds
 * its BodyDecoder. progress enforces cancellation, stall, low-speed and deadline limits. Each
 * callback records in failure why it stopped, and fetch follows redirects itself before turning
 * failure, the curl code and the decoder's end state into a FetchResult.
 */
#include "platform/transfer/curltransfer.h"
#include "platform/transfer/bodydecoder.h"
#include "platform/transfer/transferlimits.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QUrl>

#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <mutex>
#include <optional>

namespace zv {

namespace {

// The body goes to the sink in pieces of this size at most (as libcurl hands
// them over: its buffer is 64 KiB).
constexpr long receiveBufferSize = 64 * 1024;

// Why a fetch stopped, set by the callback that stopped it; with None, the curl code and the
// answer's status decide the result.
enum class Failure { None, Stalled, TooSlow, Deadline, TooLarge, Status, Encoding, Decoding, Write, Cancelled };

// A failed result with only the error text set.
FetchResult failed(const QString& error)
{
    FetchResult result;
    result.status = FetchResult::Status::Failed;
    result.error = error;
    return result;
}

// Only these two schemes are fetched over the network, and a redirect to any other scheme is
// refused.
bool isHttp(const QUrl& url)
{
    return url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
}

// One cookie as a line of the Netscape cookie file, the form libcurl's
// in-memory cookie engine takes. Empty for a cookie that cannot be written
// so (a tab or line break in it would end the line early).
QByteArray cookieLine(const Cookie& cookie)
{
    // True when the field has no control character (below 0x20, or DEL), which covers tab, CR and
    // LF.
    auto plain = [](const QByteArray& field) {
        return std::none_of(field.begin(), field.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
    };
    const QByteArray domain = cookie.domain.toUtf8();
    // A cookie without a path is sent for every path of its site.
    const QByteArray path = cookie.path.isEmpty() ? QByteArray("/") : cookie.path.toUtf8();
    // An empty domain or name, or a control character in any field, gives an empty line, and fetch
    // then skips the cookie.
    if (domain.isEmpty() || cookie.name.isEmpty() || !plain(domain) || !plain(path) || !plain(cookie.name) || !plain(cookie.value))
        return {};
    // Fields in order: domain, include-subdomains flag (FALSE for a host-only cookie), path,
    // secure flag, expiry, name, value. Host-only "example.com" with no path, not secure, expiry
    // 0, name "a" and value "b" gives "example.com\tFALSE\t/\tFALSE\t0\ta\tb".
    return domain + (cookie.hostOnly ? "\tFALSE\t" : "\tTRUE\t") + path + (cookie.secure ? "\tTRUE\t" : "\tFALSE\t")
        + QByteArray::number(cookie.expires) + '\t' + cookie.name + '\t' + cookie.value;
}

// curl_global_init must run once per process before the first handle is made; call_once also keeps
// constructors on different threads from running it twice.
void initialiseOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace

// One request's state, seen by libcurl's callbacks.
struct CurlTransfer::Fetch {
    CurlTransfer& owner;
    QIODevice& sink;
    CURL* curl;
    QElapsedTimer clock;
    transfer::LowSpeedWatch lowSpeed;
    // Time on clock of the last header, body piece or change in the received count; stalls are
    // measured from it.
    qint64 lastActivity = 0;
    // Starts at -1, so the first progress call counts as activity even when nothing has been
    // received yet.
    qint64 lastReceived = -1;

    // Of the answer in progress (a redirect starts another).
    long status = 0;
    // The status line's text after the code, such as "Not Found".
    QByteArray reason;
    // This answer's Content-Encoding value as sent; it picks the decoder and appears in error
    // texts.
    QByteArray encoding;
    // Made at the answer's first body byte, so it stays empty for an answer without a body.
    std::optional<BodyDecoder> decoder;
    // Set at the first body call of each answer, so the status and encoding checks run once per
    // answer.
    bool bodyStarted = false;
    // Bytes as received, before decoding; reset for each answer.
    qint64 wireBytes = 0;

    // Not reset between answers. A redirect's page never reaches the sink, so this counts only the
    // final answer's decoded bytes.
    qint64 bodyBytes = 0; // handed to the sink
    Failure failure = Failure::None;

    Fetch(CurlTransfer& transfer, QIODevice& out, CURL* handle)
        : owner(transfer), sink(out), curl(handle),
          lowSpeed(transfer.m_lowSpeedBytes, transfer.m_lowSpeedWindow.count())
    {
        clock.start();
    }

    // 206 Partial Content is a 2xx, but it carries only a piece of the resource, so it is not
    // success.
    bool statusOk() const { return status >= 200 && status < 300 && status != 206; }
    // Any 3xx counts as a redirect for the loop in fetch.
    bool redirect() const { return status >= 300 && status < 400; }

    // libcurl calls this once for each header line, status lines included. Returning anything
    // other than length stops the transfer.
    static size_t onHeader(char* data, size_t size, size_t count, void* self)
    {
        auto& fetch = *static_cast<Fetch*>(self);
        const size_t length = size * count;
        // trimmed drops the line's CRLF, so a blank separator line becomes empty.
        const QByteArray line = QByteArray(data, qsizetype(length)).trimmed();
        fetch.lastActivity = fetch.clock.elapsed();
        if (line.startsWith("HTTP/")) {
            // A new answer (after a redirect or a 100 Continue).
            const QList<QByteArray> parts = line.split(' ');
            // From "HTTP/1.1 301 Moved Permanently", parts[1] is "301", and the reason begins
            // after the second space: "Moved Permanently". A status line without a code gives 0,
            // and one with no text after the code gives an empty reason.
            fetch.status = parts.size() > 1 ? parts.at(1).toLong() : 0;
            fetch.reason = parts.size() > 2 ? line.mid(line.indexOf(' ', line.indexOf(' ') + 1) + 1) : QByteArray();
            // All that was learned from the previous answer is dropped, so a redirect's encoding
            // or body state cannot carry over into the next answer.
            fetch.encoding.clear();
            fetch.decoder.reset();
            fetch.bodyStarted = false;
            fetch.wireBytes = 0;
        } else if (line.size() > 17 && line.left(17).compare("Content-Encoding:", Qt::CaseInsensitive) == 0) {
            fetch.encoding = line.mid(17).trimmed();
        }
        return length;
    }

    // Returning 0 instead of length makes libcurl stop with CURLE_WRITE_ERROR; failure records the
    // actual reason.
    static size_t onBody(char* data, size_t size, size_t count, void* self)
    {
        auto& fetch = *static_cast<Fetch*>(self);
        const size_t length = size * count;
        return fetch.body(data, qint64(length)) ? length : 0;
    }

    bool body(const char* data, qint64 length)
    {
        lastActivity = clock.elapsed();
        if (!bodyStarted) {
            bodyStarted = true;
            // An error page or a redirect's page is not the resource: never
            // hand it to the sink.
            if (!statusOk()) {
                // For a redirect, fetch clears this again, because that page is dropped on
                // purpose.
                failure = Failure::Status;
                return false;
            }
            // An unknown encoding stops the fetch before any byte reaches the sink.
            decoder = BodyDecoder::forEncoding(encoding);
            if (!decoder) {
                failure = Failure::Encoding;
                return false;
            }
        }
        wireBytes += length;
        const qint64 maxBody = owner.m_maxBodyBytes;
        auto deliver = [&](const char* piece, qint64 size) {
            // A negative limit means none. With a limit of 100 and 90 bytes delivered, a 20-byte
            // piece fails without being written, so the sink never holds more than the limit.
            if (maxBody >= 0 && bodyBytes + size > maxBody) {
                failure = Failure::TooLarge;
                return false;
            }
            // A short write counts as failure; the sink's errorString later gives the message.
            if (sink.write(piece, size) != size) {
                failure = Failure::Write;
                return false;
            }
            bodyBytes += size;
            return true;
        };
        // The decoder calls deliver for each decoded piece. A TooLarge or Write set by deliver is
        // kept; a failure of the decoder itself finds None here and becomes Decoding.
        if (!decoder->feed(data, length, deliver)) {
            if (failure == Failure::None)
                failure = Failure::Decoding;
            return false;
        }
        return true;
    }

    // A nonzero return aborts the transfer. The upload counts are not used.
    static int onProgress(void* self, curl_off_t total, curl_off_t received, curl_off_t, curl_off_t)
    {
        return static_cast<Fetch*>(self)->progress(qint64(total), qint64(received)) ? 0 : 1;
    }

    bool progress(qint64 total, qint64 received)
    {
        const qint64 now = clock.elapsed();
        // A cancel takes effect at libcurl's next progress call.
        if (owner.m_cancelled) {
            failure = Failure::Cancelled;
            return false;
        }
        // Only a change in the received count is activity, because this callback also runs while
        // nothing arrives.
        if (received != lastReceived) {
            lastReceived = received;
            lastActivity = now;
            // libcurl passes 0 for an unknown total; the progress callback gets -1 instead.
            if (owner.m_progress && received > 0)
                owner.m_progress(received, total > 0 ? total : -1);
        }
        // With a stall timeout of 30000 and the last activity at 5000, the first call at or after
        // 35000 fails.
        if (now - lastActivity >= owner.m_stallTimeout.count()) {
            failure = Failure::Stalled;
            return false;
        }
        if (lowSpeed.tooSlow(now, received)) {
            failure = Failure::TooSlow;
            return false;
        }
        // A deadline of zero or less means none. Otherwise it counts from the fetch's start and
        // covers all redirects, since clock starts only once.
        if (owner.m_deadline.count() > 0 && now >= owner.m_deadline.count()) {
            failure = Failure::Deadline;
            return false;
        }
        return true;
    }
};

// One handle serves every fetch. If curl_easy_init fails, m_curl stays null and fetch reports
// that.
CurlTransfer::CurlTransfer()
{
    initialiseOnce();
    m_curl = curl_easy_init();
}

CurlTransfer::~CurlTransfer()
{
    if (m_curl)
        curl_easy_cleanup(static_cast<CURL*>(m_curl));
}

FetchResult CurlTransfer::fetchFile(const QString& path, QIODevice& sink)
{
    // A pipe or a device (/dev/zero) would never end.
    const QFileInfo info(path);
    // A path that does not exist passes here and fails in open with the system's error text.
    if (info.exists() && !info.isFile())
        return failed(QStringLiteral("%1: not a plain file").arg(path));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return failed(QStringLiteral("%1: %2").arg(path, file.errorString()));
    FetchResult result;
    QByteArray buffer(receiveBufferSize, Qt::Uninitialized);
    for (;;) {
        if (m_cancelled)
            return FetchResult{FetchResult::Status::Cancelled, result.bytes, QStringLiteral("cancelled"), {}, {}};
        const qint64 got = file.read(buffer.data(), buffer.size());
        if (got < 0)
            return failed(QStringLiteral("%1: %2").arg(path, file.errorString()));
        if (got == 0)
            break;
        // Checked before the write, so nothing of the chunk that would cross the limit reaches the
        // sink.
        if (m_maxBodyBytes >= 0 && result.bytes + got > m_maxBodyBytes)
            return failed(transfer::tooLargeText(m_maxBodyBytes));
        if (sink.write(buffer.constData(), got) != got)
            return failed(QStringLiteral("writing failed: %1").arg(sink.errorString()));
        result.bytes += got;
        if (m_progress)
            m_progress(result.bytes, info.size());
    }
    result.status = FetchResult::Status::Ok;
    // The final URL of a local file is its percent-encoded file URL.
    result.finalUrl = QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
    return result;
}

FetchResult CurlTransfer::fetch(const QString& address, QIODevice& sink, const FetchContext& context)
{
    // exchange sets busy and returns its previous value, so a second call while one runs fails at
    // once without touching the running fetch's state.
    if (m_busy.exchange(true))
        return failed(QStringLiteral("another transfer is in progress"));
    // Idle clears m_busy on every return below.
    struct Idle {
        std::atomic<bool>& busy;
        ~Idle() { busy = false; }
    } idle{m_busy};
    // A cancel aimed at an earlier fetch does not stop this one.
    m_cancelled = false;

    // QUrl keeps the scheme in lower case, so "FILE:" and "HTTP:" work as well.
    QUrl url(address.trimmed());
    // A file URL is read from disk only when it has no host or names localhost; any other host
    // fails below as unsupported.
    if (url.isValid() && url.scheme() == QLatin1String("file") && (url.host().isEmpty() || url.host() == u"localhost"))
        return fetchFile(url.toLocalFile(), sink);
    if (!url.isValid() || !isHttp(url) || url.host().isEmpty())
        return failed(QStringLiteral("unsupported address: %1").arg(address));
    auto* curl = static_cast<CURL*>(m_curl);
    if (!curl)
        return failed(QStringLiteral("the network library could not be started"));

    // fetch lives on this stack frame and libcurl gets its address, which is why the handle's data
    // pointers are cleared before returning.
    Fetch fetch(*this, sink, curl);
    char errorText[CURL_ERROR_SIZE] = {};
    // headers must stay alive through every perform of the redirect loop; it is freed after the
    // loop.
    curl_slist* headers = curl_slist_append(nullptr, "Accept-Encoding: gzip, deflate");
    // The reset drops the last fetch's options; the cookie engine is emptied explicitly below.
    curl_easy_reset(curl);
    // Keeps libcurl from using signals for its timeouts, which a program with several threads
    // cannot share.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // No proxy from the environment: the window's transfer uses none either.
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Mozilla/5.0");
    // Asking for the encodings ourselves keeps libcurl from decoding: the
    // decoder here tells a stream cut in the middle from a whole one.
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, receiveBufferSize);
    // libcurl writes a readable message here when a perform fails; it is preferred over the
    // generic text for the code.
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &Fetch::onHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &fetch);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Fetch::onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &fetch);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Fetch::onProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &fetch);
    const QByteArray referer = context.referer.toUtf8();
    if (!referer.isEmpty())
        curl_easy_setopt(curl, CURLOPT_REFERER, referer.constData());
    // The handle keeps its cookie engine from one fetch to the next: empty it,
    // then give it this fetch's cookies, which it sends where they match.
    curl_easy_setopt(curl, CURLOPT_COOKIELIST, "ALL");
    for (const Cookie& cookie : context.cookies) {
        const QByteArray line = cookieLine(cookie);
        if (!line.isEmpty())
            curl_easy_setopt(curl, CURLOPT_COOKIELIST, line.constData());
    }

    // Redirects are followed here, so that one from https to http is refused.
    CURLcode code = CURLE_OK;
    QString error;
    // Each pass performs one request. hop counts the redirects already taken, so with maxRedirects
    // at 5, five redirects are followed and the sixth is refused.
    for (int hop = 0;; ++hop) {
        const QByteArray target = url.toString(QUrl::FullyEncoded).toUtf8();
        curl_easy_setopt(curl, CURLOPT_URL, target.constData());
        // Cleared so that a message from an earlier hop is not reported for this one.
        errorText[0] = '\0';
        code = curl_easy_perform(curl);
        if (fetch.failure == Failure::Status && fetch.redirect())
            fetch.failure = Failure::None; // the redirect's own page, dropped
        // Stops on a recorded failure, on any curl error other than the write refusal caused by
        // dropping a redirect's page, and on any answer that is not a redirect.
        if (fetch.failure != Failure::None || (code != CURLE_OK && code != CURLE_WRITE_ERROR) || !fetch.redirect())
            break;
        // Its page was dropped on purpose (the write refused): no error of its own.
        code = CURLE_OK;
        char* location = nullptr;
        // libcurl reports here the absolute target it resolved from Location, even though it did
        // not follow it.
        curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location);
        if (!location)
            break; // a 3xx without a Location: reported with its status
        const QUrl next(QString::fromUtf8(location));
        if (!isHttp(next)) {
            error = QStringLiteral("redirect to an unsupported address: %1").arg(next.toDisplayString());
            break;
        }
        // An https page never leads to a plain http request.
        if (url.scheme() == QLatin1String("https") && next.scheme() == QLatin1String("http")) {
            error = QStringLiteral("insecure redirect from https to http");
            break;
        }
        if (hop + 1 > maxRedirects) {
            error = QStringLiteral("too many redirects (more than %1)").arg(maxRedirects);
            break;
        }
        url = next;
    }
    curl_slist_free_all(headers);
    // The next request of this handle must not call into this fetch.
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, nullptr);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, nullptr);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, nullptr);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    // The handle's cookies are emptied again, so this fetch's cookies do not stay in the handle
    // for the next caller.
    curl_easy_setopt(curl, CURLOPT_COOKIELIST, "ALL");

    // The result stays Failed unless it is cancelled or every check in Failure::None passes.
    FetchResult result;
    result.httpStatus = int(fetch.status);
    result.bytes = fetch.bodyBytes;
    result.status = FetchResult::Status::Failed;
    // For example "HTTP 404 Not Found"; trimmed, so an empty reason leaves no trailing space.
    const QString status = QStringLiteral("HTTP %1 %2").arg(fetch.status).arg(QString::fromLatin1(fetch.reason)).trimmed();
    switch (fetch.failure) {
    case Failure::Cancelled:
        result.status = FetchResult::Status::Cancelled;
        result.error = QStringLiteral("cancelled");
        break;
    case Failure::Stalled:
        result.error = transfer::stalledText(m_stallTimeout);
        break;
    case Failure::TooSlow:
        result.error = transfer::tooSlowText(m_lowSpeedBytes, m_lowSpeedWindow);
        break;
    case Failure::Deadline:
        result.error = transfer::deadlineText(m_deadline);
        break;
    case Failure::TooLarge:
        result.error = transfer::tooLargeText(m_maxBodyBytes);
        break;
    case Failure::Write:
        result.error = QStringLiteral("writing failed: %1").arg(sink.errorString());
        break;
    case Failure::Encoding:
        result.error = QStringLiteral("unknown Content-Encoding: %1").arg(QString::fromLatin1(fetch.encoding.left(40)));
        break;
    case Failure::Decoding:
        // The decoder's own name is used when one was made; otherwise the raw header.
        result.error = QStringLiteral("the %1 body is damaged").arg(QString::fromLatin1(fetch.decoder ? fetch.decoder->encoding() : fetch.encoding));
        break;
    case Failure::Status:
        result.error = fetch.status == 206 ? QStringLiteral("HTTP 206: the server sent only part of it") : status;
        break;
    case Failure::None:
        // The redirect loop's own error comes before the curl code.
        if (!error.isEmpty()) {
            result.error = error;
        } else if (code == CURLE_PARTIAL_FILE) {
            result.error = QStringLiteral("the connection closed before the end of the answer");
        } else if (code == CURLE_COULDNT_CONNECT) {
            // The connect's errno tells a refused connection from other failures, such as an
            // unreachable host.
            long osError = 0;
            curl_easy_getinfo(curl, CURLINFO_OS_ERRNO, &osError);
            result.error = osError == ECONNREFUSED ? QStringLiteral("Connection refused")
                                                   : QString::fromUtf8(errorText[0] ? errorText : curl_easy_strerror(code));
        } else if (code != CURLE_OK) {
            result.error = QString::fromUtf8(errorText[0] ? errorText : curl_easy_strerror(code));
        } else if (!fetch.statusOk()) {
            result.error = fetch.status == 206 ? QStringLiteral("HTTP 206: the server sent only part of it") : status;
        } else if (fetch.decoder && !fetch.decoder->complete()) {
            result.error = QStringLiteral("the %1 body ends before its end: the answer was cut").arg(QString::fromLatin1(fetch.decoder->encoding()));
        } else if (!fetch.decoder && !BodyDecoder::forEncoding(fetch.encoding)) {
            // An empty body under an encoding nobody asked for.
            result.error = QStringLiteral("unknown Content-Encoding: %1").arg(QString::fromLatin1(fetch.encoding.left(40)));
        } else {
            result.status = FetchResult::Status::Ok;
        }
        break;
    }
    // The content type and the final URL are filled in for every outcome, failures included. The
    // final URL is the last address requested.
    char* contentType = nullptr;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &contentType);
    if (contentType)
        result.contentType = QString::fromLatin1(contentType);
    result.finalUrl = url.toString(QUrl::FullyEncoded);
    return result;
}

} // namespace zv
