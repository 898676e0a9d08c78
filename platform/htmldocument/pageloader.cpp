/*
 * Loads the bytes of a page named by a local path, a file: URL or an http(s) URL, within size and
 * time limits. loadAny picks the source from the scheme. loadFile reads a plain file, and loadHttp
 * fetches over a transfer, either one the caller passes or one made for the call. Each returns a
 * PageLoad that holds either the page, with its bytes, location and, for http, content type, or an
 * error message naming the page.
 */
#include "platform/htmldocument/pageloader.h"
#include "platform/transfer/curltransfer.h"
#include "platform/transfer/qttransfer.h"
#include "zorvane/common/text.h"
#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

#include <optional>

namespace zv {

namespace {

PageLoad failure(const QString& error)
{
    PageLoad load;
    load.error = error;
    return load;
}

// location is the address the page is reported under; for a bare path, loadAny builds it as a
// file: URL.
PageLoad loadFile(const QString& path, const QString& location, const PageLimits& limits)
{
    const QFileInfo info(path);
    if (!info.exists())
        return failure(QStringLiteral("%1: no such file").arg(path));
    if (info.isDir())
        return failure(QStringLiteral("%1: is a directory").arg(path));
    // A pipe or a device (/dev/zero) would never end.
    if (!info.isFile())
        return failure(QStringLiteral("%1: not a plain file").arg(path));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return failure(QStringLiteral("%1: %2").arg(path, file.errorString()));
    LoadedPage page;
    // Reading one byte past the limit tells an oversized file from one of exactly maxBytes without
    // reading all of it. A 12 MiB file under a 10 MiB limit stops at 10 MiB + 1 bytes and fails
    // below.
    page.bytes = file.read(limits.maxBytes + 1);
    if (file.error() != QFileDevice::NoError)
        return failure(QStringLiteral("%1: %2").arg(path, file.errorString()));
    if (page.bytes.size() > limits.maxBytes)
        return failure(QStringLiteral("%1: the page is larger than %2 MiB").arg(path, mebibytes(limits.maxBytes)));
    page.location = location;
    return {page, {}};
}

// Over the transfer given, else over one of its own.
template <typename AnyTransfer>
PageLoad loadHttp(const QString& address, const QUrl& url, const PageLimits& limits, AnyTransfer* given,
                  const QList<Cookie>& cookies)
{
    std::optional<AnyTransfer> own;
    // A transfer is built here only when none is given. Either way, the limits below replace the
    // given transfer's own settings.
    AnyTransfer& transfer = given ? *given : own.emplace();
    transfer.setStallTimeout(std::chrono::milliseconds(limits.stallTimeoutMs));
    transfer.setLowSpeedLimit(limits.lowSpeedBytes, std::chrono::milliseconds(limits.lowSpeedWindowMs));
    transfer.setDeadline(std::chrono::milliseconds(limits.deadlineMs));
    transfer.setMaxBodyBytes(limits.maxBytes);
    QBuffer body;
    body.open(QIODevice::WriteOnly);
    FetchContext context;
    context.cookies = cookies;
    const FetchResult fetched = transfer.fetch(url.toString(QUrl::FullyEncoded), body, context);
    if (!fetched.ok()) {
        QString error = fetched.error;
        // Rewritten so that it reads like the size error for a local file.
        if (error.startsWith(QLatin1String("larger than")))
            error = QStringLiteral("the page is ") + error;
        return failure(QStringLiteral("%1: %2").arg(address, error));
    }
    LoadedPage page;
    page.bytes = body.data();
    page.contentType = fetched.contentType;
    // After a redirect the final URL is reported; otherwise the address as the caller wrote it.
    page.location = fetched.finalUrl == url.toString(QUrl::FullyEncoded) ? address : fetched.finalUrl;
    return {page, {}};
}

} // namespace

PageLoad loadPage(const QString& page, int stallTimeoutMs)
{
    PageLimits limits;
    limits.stallTimeoutMs = stallTimeoutMs;
    return loadPage(page, limits);
}

template <typename AnyTransfer>
PageLoad loadAny(const QString& page, const PageLimits& limits, AnyTransfer* transfer, const QList<Cookie>& cookies)
{
    if (page.isEmpty())
        return failure(QStringLiteral("no page given"));
    // A scheme needs two or more characters before the colon, so a drive path such as
    // "C:\page.html" is read as a file path.
    static const QRegularExpression schemePattern(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]+):"));
    const QRegularExpressionMatch scheme = schemePattern.match(page);
    if (!scheme.hasMatch()) {
        // A relative path resolves against the working directory to give the location.
        const QString absolute = QFileInfo(page).absoluteFilePath();
        return loadFile(page, QUrl::fromLocalFile(absolute).toString(QUrl::FullyEncoded), limits);
    }
    const QString name = scheme.captured(1).toLower();
    const QUrl url(page);
    if (name == u"file") {
        const QString host = url.host();
        if (!url.isValid() || !(host.isEmpty() || host.compare(u"localhost", Qt::CaseInsensitive) == 0))
            return failure(QStringLiteral("%1: not a local file address").arg(page));
        return loadFile(url.toLocalFile(), page, limits);
    }
    if (name == u"http" || name == u"https") {
        if (!url.isValid() || url.host().isEmpty())
            return failure(QStringLiteral("%1: not a valid address").arg(page));
        return loadHttp(page, url, limits, transfer, cookies);
    }
    return failure(QStringLiteral("%1: only http, https and file addresses can be read").arg(page));
}

PageLoad loadPage(const QString& page, const PageLimits& limits)
{
    // The null QtTransfer pointer picks the transfer type, and loadHttp then makes its own
    // QtTransfer for this load.
    return loadAny(page, limits, static_cast<QtTransfer*>(nullptr), {});
}

PageLoad loadPage(const QString& page, const PageLimits& limits, CurlTransfer& transfer, const QList<Cookie>& cookies)
{
    // The caller's transfer is used, so several loads can share one, and only this path passes
    // cookies to the fetch.
    return loadAny(page, limits, &transfer, cookies);
}

} // namespace zv
