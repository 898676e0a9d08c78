#include "pagelist.h"
#include <QFile>
#include <cstdio>

namespace zv {

QStringList pagesOfList(const QByteArray& text)
{
    QStringList pages;
    for (const QByteArray& line : text.split('\n')) {
        const QString page = QString::fromUtf8(line).trimmed();
        if (!page.isEmpty() && !page.startsWith(QLatin1Char('#')))
            pages.append(page);
    }
    return pages;
}

std::optional<QStringList> readPageList(const QString& path, QString& error)
{
    const bool standardInput = path == u"-";
    QFile file(standardInput ? QString() : path);
    const bool opened = standardInput ? file.open(stdin, QIODevice::ReadOnly) : file.open(QIODevice::ReadOnly);
    if (!opened) {
        error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    // readAll stops quietly at a read error: the error string tells.
    const QByteArray text = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        error = QStringLiteral("%1: %2").arg(standardInput ? QStringLiteral("standard input") : path, file.errorString());
        return std::nullopt;
    }
    return pagesOfList(text);
}

} // namespace zv
