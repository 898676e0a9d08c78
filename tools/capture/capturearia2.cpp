/*
 * Hands movies to an aria2 daemon over JSON-RPC and waits for each one to end. deliver adds every
 * movie with aria2.addUri, keeping the GID aria2 returns. It then polls each movie that got a GID
 * with aria2.tellStatus every pollIntervalMs, until every one has ended. Each movie's progress
 * mark and the delivery-wide m_sinceAnyProgress clock feed the low-speed rule in failStalled.
 * HandedNames works apart from the delivery and keeps a run's names unique across threads under
 * its mutex.
 */
#include "capturearia2.h"

#include "library/download/savemovie.h"
#include "platform/transfer/qttransfer.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QTimer>

namespace zv {

QString HandedNames::claim(const QString& name)
{
    const QMutexLocker lock(&m_mutex);
    // Tries numbers 1, 2, 3… through numberedFileName until a candidate is not yet handed out;
    // inserting it reserves it for the rest of the run.
    for (int number = 1;; ++number) {
        const QString candidate = numberedFileName(name, number);
        if (!m_names.contains(candidate)) {
            m_names.insert(candidate);
            return candidate;
        }
    }
}

QJsonObject Aria2Movie::json() const
{
    QJsonObject object;
    if (!gid.isEmpty())
        object.insert(QStringLiteral("gid"), gid);
    if (!status.isEmpty())
        object.insert(QStringLiteral("status"), status);
    if (!error.isEmpty())
        object.insert(QStringLiteral("message"), error);
    return object;
}

Aria2Delivery::Aria2Delivery(const QUrl& endpoint, const QString& secret, const QString& dir)
    : m_rpc(endpoint, secret),
      m_dir(dir),
      m_lowSpeedBytes(QtTransfer::defaultLowSpeedBytes),
      m_lowSpeedWindow(QtTransfer::defaultLowSpeedWindow)
{
}

aria2::Aria2Rpc::Outcome Aria2Delivery::probe()
{
    return m_rpc.callAndWait(QStringLiteral("aria2.getVersion"), {});
}

void Aria2Delivery::add(Aria2Movie& movie)
{
    // With allow-overwrite off and auto-file-renaming on, aria2 picks another name rather than
    // replacing a file already in dir.
    const QJsonObject options{{QStringLiteral("dir"), m_dir},
                              {QStringLiteral("out"), movie.name},
                              {QStringLiteral("allow-overwrite"), QStringLiteral("false")},
                              {QStringLiteral("auto-file-renaming"), QStringLiteral("true")}};
    const aria2::Aria2Rpc::Outcome added =
        m_rpc.callAndWait(QStringLiteral("aria2.addUri"), QJsonArray{QJsonArray{movie.address}, options});
    // Without a GID the movie keeps an empty gid, so deliver never polls it; its error alone
    // reports the failure.
    if (!added.result || !added.result->isString()) {
        movie.error = added.error.isEmpty() ? QStringLiteral("aria2 gave no GID") : QStringLiteral("aria2: ") + added.error;
        return;
    }
    movie.gid = added.result->toString();
    // The active-movie stall window counts from the moment aria2 accepted it.
    movie.sinceProgress.start();
}

bool Aria2Delivery::failStalled(Aria2Movie& movie, const QString& status, qint64 completed)
{
    // Example: with 1000 low-speed bytes and a mark of 5000, a completed length of 6000 moves the
    // mark and restarts both clocks, while 5999 does not.
    if (completed >= movie.progressMark + m_lowSpeedBytes) {
        movie.progressMark = completed;
        movie.sinceProgress.start();
        m_sinceAnyProgress.start();
        return false;
    }
    // A movie in aria2's queue waits for others: it stalls only when they do.
    const QElapsedTimer& clock = status == u"active" ? movie.sinceProgress : m_sinceAnyProgress;
    // A movie that is not active (waiting or paused) is judged by the delivery-wide clock instead
    // of its own.
    if (clock.elapsed() <= m_lowSpeedWindow.count())
        return false;
    movie.error = QStringLiteral("aria2 moved it on by less than %1 bytes in %2 s (status \"%3\"); removed from aria2")
                      .arg(m_lowSpeedBytes)
                      .arg(double(m_lowSpeedWindow.count()) / 1000.0)
                      .arg(status);
    // The removal's outcome is not checked; the movie has already failed.
    m_rpc.callAndWait(QStringLiteral("aria2.forceRemove"), QJsonArray{movie.gid});
    return true;
}

bool Aria2Delivery::poll(Aria2Movie& movie)
{
    const QJsonArray keys{QStringLiteral("status"), QStringLiteral("errorCode"), QStringLiteral("errorMessage"),
                          QStringLiteral("completedLength"), QStringLiteral("files")};
    const aria2::Aria2Rpc::Outcome told =
        m_rpc.callAndWait(QStringLiteral("aria2.tellStatus"), QJsonArray{movie.gid, keys});
    if (!told.result || !told.result->isObject()) {
        // aria2 went away or forgot the movie: it will not tell any more.
        movie.error = QStringLiteral("aria2: ") + (told.error.isEmpty() ? QStringLiteral("no status") : told.error);
        return true;
    }
    const QJsonObject status = told.result->toObject();
    movie.status = status.value(QStringLiteral("status")).toString();
    // aria2 sends completedLength as a JSON string; text that does not parse gives 0.
    const qint64 completed = status.value(QStringLiteral("completedLength")).toString().toLongLong();
    // Only complete, error and removed end a movie; any other status goes through the stall check.
    if (movie.status != u"complete" && movie.status != u"error" && movie.status != u"removed")
        return failStalled(movie, movie.status, completed);
    const QJsonArray files = status.value(QStringLiteral("files")).toArray();
    if (!files.isEmpty())
        movie.file = files.first().toObject().value(QStringLiteral("path")).toString();
    movie.bytes = completed;
    // An ended movie counts as progress, so movies still queued behind it get a fresh window.
    m_sinceAnyProgress.start();
    if (movie.status == u"error") {
        const QString code = status.value(QStringLiteral("errorCode")).toString();
        const QString message = status.value(QStringLiteral("errorMessage")).toString();
        movie.error = QStringLiteral("aria2 error %1: %2").arg(code, message);
    } else if (movie.status == u"removed") {
        movie.error = QStringLiteral("removed from aria2 before it was done");
    }
    // Done with: aria2 need not keep its result.
    m_rpc.callAndWait(QStringLiteral("aria2.removeDownloadResult"), QJsonArray{movie.gid});
    return true;
}

void Aria2Delivery::deliver(QList<Aria2Movie>& movies)
{
    QList<Aria2Movie*> running;
    m_sinceAnyProgress.start();
    for (Aria2Movie& movie : movies) {
        add(movie);
        if (!movie.gid.isEmpty())
            running.append(&movie);
    }
    while (!running.isEmpty()) {
        // poll returns true for each movie that has ended, so removeIf drops it from the list
        // still being polled.
        running.removeIf([this](Aria2Movie* movie) { return poll(*movie); });
        if (running.isEmpty())
            break;
        // Waiting in a local event loop, rather than sleeping, keeps this thread's events handled
        // between polls.
        QEventLoop wait;
        QTimer::singleShot(pollIntervalMs, &wait, &QEventLoop::quit);
        wait.exec();
    }
}

} // namespace zv
