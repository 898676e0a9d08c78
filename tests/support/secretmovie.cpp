/*
 * Writes files and builds the local-file tests' movie from options for the SWF generator.
 */
#include "support/secretmovie.h"
#include "tools/swfgen/swfgen.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace zv::test {

bool writeFile(const QString& path, const QByteArray& bytes)
{
    // Parent folders are made first; the write succeeds only if every byte was written.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QByteArray readingMovie(const QString& readFrom, const QString& reportTo)
{
    SwfOptions o;
    o.width = 200;
    o.height = 120;
    o.fps = 24;
    o.frames = 24;
    // Masking drops the alpha byte, leaving 0xRRGGBB.
    o.background = kBackground.rgb() & 0xFFFFFF;
    o.rectColor = kRect.rgb() & 0xFFFFFF;
    o.readVariablesFrom = readFrom;
    o.shownWhen = QStringLiteral("zvsecret=") + QLatin1String(kSecretValue);
    o.reportTo = reportTo;
    return makeSwf(o);
}

} // namespace zv::test
