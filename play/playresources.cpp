/*
 * Answers the player's requests from disk under a per-play budget, both for movies inside an
 * archive and for loose movie files. Each answer first takes a request from the budget. It then
 * reads at most kMaxAnswerBytes with readBelow and charges the bytes read to the budget. A refused
 * budget or a failed read turns the answer into a bare 404. Every path ends in deliver, so the
 * observer hears each request once, before the player gets the answer.
 */
#include "playresources.h"
#include "boundedread.h"
#include <QDir>
#include <QFileInfo>
#include <cstdio>

namespace zv::play {

namespace {

void warn(const QString& text)
{
    std::fprintf(stderr, "zorvane-play: %s\n", qPrintable(text));
}

// Tells the observer, then gives the answer.
void deliver(const AnswerObserver& observer, const PlayerRequest& request, const PlayerAnswer& answer, bool missing,
             const std::function<void(PlayerAnswer)>& done)
{
    if (observer)
        observer(request, answer, missing);
    done(answer);
}

PlayerAnswer missingAnswer()
{
    PlayerAnswer a;
    a.status = 404;
    return a;
}

} // namespace

bool PlayBudget::takeRequest()
{
    // The request after the maxRequests-th spends the budget: with 10000, requests 1 to 10000 pass
    // and the 10001st is refused, as is every later one.
    if (!m_spent && m_asked >= maxRequests)
        spent();
    if (m_spent)
        return false;
    ++m_asked;
    return true;
}

bool PlayBudget::give(qint64 bytes)
{
    // Compared as bytes > maxBytes - m_given, so the sum never overflows. With 1 GiB allowed and 1
    // GiB minus 10 bytes given, an 11-byte answer spends the budget. Once the budget is spent,
    // even a zero-byte answer is refused.
    if (m_spent || bytes > maxBytes - m_given) {
        spent();
        return false;
    }
    m_given += bytes;
    return true;
}

void PlayBudget::spent()
{
    // The warning on stderr is printed only the first time.
    if (m_spent)
        return;
    m_spent = true;
    warn(QStringLiteral("the movie has asked %1 times and been given %2 bytes, its most: what it asks now is "
                        "answered as missing")
             .arg(m_asked)
             .arg(m_given));
}

ArchiveResources::ArchiveResources(QString dir, archive::Index index, PlayBudget budget)
    : m_dir(std::move(dir)), m_index(std::move(index)), m_budget(budget)
{
}

const archive::ResourceRecord* ArchiveResources::recordFor(const QUrl& url) const
{
    // The page spells addresses fully encoded; the archive kept them as the
    // movie asked, which may differ in encoding only.
    const QUrl plain = url.adjusted(QUrl::RemoveFragment);
    for (const QString& spelling : {plain.toString(QUrl::FullyEncoded), plain.toString(), url.toString()}) {
        if (const archive::ResourceRecord* r = m_index.resourceFor(spelling))
            return r;
    }
    return nullptr;
}

void ArchiveResources::answer(const PlayerRequest& request, std::function<void(PlayerAnswer)> done)
{
    PlayerAnswer answer = missingAnswer();
    bool missing = true;
    if (!m_budget.takeRequest())
        return deliver(m_observer, request, answer, missing, done);
    QString relative;
    const archive::ResourceRecord* record = recordFor(request.url);
    if (record) {
        answer.status = record->status;
        answer.contentType = record->type.toUtf8();
        // Only a 2xx record points at bytes to read; any other recorded status is given as it
        // stands, with the recorded type and no body.
        relative = record->status >= 200 && record->status <= 299 ? record->file : QString();
        missing = false;
        if (record->status >= 200 && record->status <= 299 && record->file.isEmpty()) {
            missing = true; // a success whose bytes were not kept
            answer = missingAnswer();
        }
    } else {
        // Not in the index: the file at the address's place in the layout,
        // as wget would have left it.
        relative = archive::relativePathFor(request.url);
        if (!relative.isEmpty())
            answer.status = 200;
    }
    if (!relative.isEmpty()) {
        QString why;
        const std::optional<QByteArray> bytes = readBelow(m_dir, relative, kMaxAnswerBytes, &why);
        // A file read whole but over the remaining budget is dropped as missing. A failed read is
        // warned of only for an address the index named; an unrecorded address whose layout file
        // is absent stays silent.
        if (bytes && m_budget.give(bytes->size())) {
            answer.body = *bytes;
            missing = false;
        } else if (bytes) {
            answer = missingAnswer();
            missing = true;
        } else {
            if (record)
                warn(QStringLiteral("%1: cannot read %2: %3").arg(request.url.toString(), relative, why));
            answer = missingAnswer();
            missing = true;
        }
    }
    deliver(m_observer, request, answer, missing, done);
}

FolderResources::FolderResources(QString folder, PlayBudget budget)
    : m_folder(QDir::cleanPath(QFileInfo(folder).absoluteFilePath())), m_budget(budget)
{
}

void FolderResources::answer(const PlayerRequest& request, std::function<void(PlayerAnswer)> done)
{
    PlayerAnswer answer = missingAnswer();
    bool missing = true;
    if (!m_budget.takeRequest())
        return deliver(m_observer, request, answer, missing, done);
    // A file address names a file whatever its query: the query is left out,
    // as a player reading files would.
    if (request.url.isLocalFile() && request.url.host().isEmpty()) {
        // cleanPath removes . and .. segments, so a path that climbs out of the folder no longer
        // starts with the prefix, and a path equal to the folder itself is not read.
        const QString path = QDir::cleanPath(request.url.toLocalFile());
        const QString prefix = m_folder.endsWith(u'/') ? m_folder : m_folder + u'/';
        if (path.startsWith(prefix) && path.size() > prefix.size()) {
            const std::optional<QByteArray> bytes = readBelow(m_folder, path.mid(prefix.size()), kMaxAnswerBytes);
            if (bytes && m_budget.give(bytes->size())) {
                answer.status = 200;
                answer.body = *bytes;
                missing = false;
            }
        }
    }
    deliver(m_observer, request, answer, missing, done);
}

} // namespace zv::play
