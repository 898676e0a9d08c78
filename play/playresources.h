#pragma once
#include "library/archive/archive.h"
#include "zorvane/platform/playerresources.h"
#include <functional>

namespace zv::play {

// Told of every request once it is answered; missing: the folder lacks what
// was asked (the answer is then 404).
using AnswerObserver = std::function<void(const PlayerRequest&, const PlayerAnswer&, bool missing)>;

// The most bytes one answer reads from disk; a larger file counts as missing.
inline constexpr qint64 kMaxAnswerBytes = qint64(128) << 20;

// What one play may be given in all. A movie that asks again and again (a
// loop of loads, a poll) is answered as missing once it has asked maxRequests
// times or been given maxBytes: its requests then cost no read.
class PlayBudget {
public:
    static constexpr int kMaxRequests = 10000;
    static constexpr qint64 kMaxPlayBytes = qint64(1) << 30;
    int maxRequests = kMaxRequests;
    qint64 maxBytes = kMaxPlayBytes;

    // Takes one request; false once the play is past its budget.
    bool takeRequest();
    // Counts an answer's bytes; false when they take the play past maxBytes,
    // and the answer is then not given.
    bool give(qint64 bytes);

private:
    void spent(); // says so once on stderr
    int m_asked = 0;
    qint64 m_given = 0;
    bool m_spent = false;
};

// Answers from an archive: the recorded status, and for a success the saved
// bytes; 404 for an address the archive lacks (not in its index, and no file
// at its place in the layout), never the network. Reads stay below the
// archive's folder and follow no symbolic link.
class ArchiveResources final : public PlayerResources {
public:
    ArchiveResources(QString dir, archive::Index index, PlayBudget budget = {});
    void setObserver(AnswerObserver observer) { m_observer = std::move(observer); }
    void answer(const PlayerRequest& request, std::function<void(PlayerAnswer)> done) override;

    // The record of an address, however the page spelled it; nullptr when none.
    const archive::ResourceRecord* recordFor(const QUrl& url) const;
    const archive::Index& index() const { return m_index; }

private:
    QString m_dir;
    archive::Index m_index;
    PlayBudget m_budget;
    AnswerObserver m_observer;
};

// Answers a movie opened from a folder outside any archive: a file address
// below that folder gets the file's bytes, anything else (another folder, a
// link out of it, any other scheme) 404.
class FolderResources final : public PlayerResources {
public:
    explicit FolderResources(QString folder, PlayBudget budget = {});
    void setObserver(AnswerObserver observer) { m_observer = std::move(observer); }
    void answer(const PlayerRequest& request, std::function<void(PlayerAnswer)> done) override;

private:
    QString m_folder; // absolute and clean
    PlayBudget m_budget;
    AnswerObserver m_observer;
};

} // namespace zv::play
