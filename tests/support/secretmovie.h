#pragma once
#include <QByteArray>
#include <QColor>
#include <QString>

// The movies of the local-file tests: each file a movie may try to read holds
// the secret variables, and the movie shows its rectangle over its stage only
// once it has read them, so the screen tells whether the read went through.
namespace zv::test {

inline constexpr char kSecretValue[] = "TOPSECRET";
inline constexpr char kVariables[] = "zvsecret=TOPSECRET";
inline const QColor kBackground(0x00, 0x00, 0x80);
inline const QColor kRect(0xFF, 0xFF, 0x00);

// A 200x120 movie that loads variables from readFrom and shows kRect once
// they hold the secret; with reportTo, it also sends what it read there.
QByteArray readingMovie(const QString& readFrom, const QString& reportTo = QString());

} // namespace zv::test
