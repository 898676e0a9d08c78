#pragma once
#include <QJsonArray>
#include <QJsonDocument>
#include <QString>

namespace zv {

// s as a JavaScript string literal, quotes included, for a script the
// player runs in its page (JSON's escaping is JavaScript's).
inline QString jsString(const QString& s)
{
    const QByteArray json = QJsonDocument(QJsonArray{s}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(json.mid(1, json.size() - 2));
}

} // namespace zv
