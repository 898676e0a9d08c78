#pragma once
#include <QDateTime>
#include <QString>
#include <QtGlobal>

namespace zv {

// With ZV_PLAYER_DEBUG set, what the players and their engines do, stamped
// with the wall clock (milliseconds), so it lines up with what other
// programs measured.
inline void tracePlayer(const QString& what)
{
    static const bool on = qEnvironmentVariableIsSet("ZV_PLAYER_DEBUG");
    if (on)
        qDebug("player %lld: %s", static_cast<long long>(QDateTime::currentMSecsSinceEpoch()), qPrintable(what));
}

} // namespace zv
