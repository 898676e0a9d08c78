#pragma once
#include "tools/aria2rpc/aria2rpc.h"
#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QSet>
#include <QElapsedTimer>
#include <QString>
#include <QUrl>
#include <chrono>

namespace zv {

// One movie to hand to aria2, and how aria2 finished it.
struct Aria2Movie {
    QString address;
    QString name;
    // Filled in by deliver():
    QString gid;
    QString status; // aria2's: "complete", "error", "removed"; empty when never added
    QString file;   // the path aria2 saved it under, on aria2's machine
    qint64 bytes = -1;
    QString error;  // empty when complete
    QJsonObject json() const; // gid, status, and aria2's error code and message
    // How far it came, for the low-speed rule: the bytes when it last moved on.
    qint64 progressMark = 0;
    QElapsedTimer sinceProgress;
};

// The names a run has handed to aria2. aria2 finds a free name only among the
// files already there: two movies of one name running at once end in one
// file, the other lost. So within a run each name is handed out once, the
// next numbered one (name-2.swf) when it is taken. Safe from several threads.
class HandedNames {
public:
    QString claim(const QString& name);

private:
    QMutex m_mutex;
    QSet<QString> m_names;
};

// Hands movies to aria2 over JSON-RPC and waits until aria2 has finished
// them. Each movie goes into dir under its name; aria2 replaces no file (a
// taken name becomes name.1.swf and so on). A movie that aria2 moves on by
// fewer than the low-speed bytes within the low-speed window (the same rule
// as for a movie saved here) fails and is removed from aria2; a movie still
// waiting in aria2's queue fails so when no movie of the delivery moved on.
// Runs on the thread that made it, waiting in local event loops.
class Aria2Delivery {
public:
    Aria2Delivery(const QUrl& endpoint, const QString& secret, const QString& dir);

    // Asks aria2 for its version: whether it answers and takes the secret.
    aria2::Aria2Rpc::Outcome probe();

    // Adds every movie, then waits for each to end; fills in their outcomes.
    void deliver(QList<Aria2Movie>& movies);

    void setLowSpeedLimit(qint64 bytes, std::chrono::milliseconds window)
    {
        m_lowSpeedBytes = bytes;
        m_lowSpeedWindow = window;
    }

    // How often aria2 is asked about the movies still running.
    static constexpr int pollIntervalMs = 100;

private:
    void add(Aria2Movie& movie);
    bool poll(Aria2Movie& movie); // true when the movie has ended
    // Fails a movie that made too little progress; true when it did.
    bool failStalled(Aria2Movie& movie, const QString& status, qint64 completed);

    aria2::Aria2Rpc m_rpc;
    QString m_dir;
    qint64 m_lowSpeedBytes;
    std::chrono::milliseconds m_lowSpeedWindow;
    QElapsedTimer m_sinceAnyProgress; // of any movie of the delivery
};

} // namespace zv
