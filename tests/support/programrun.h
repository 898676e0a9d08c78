#pragma once
#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace zv::test {

// A program run to its end, its two output streams apart. code is -1 when
// it did not start, did not end in time, or crashed.
struct ProgramRun {
    int code = -1;
    QByteArray out;
    QByteArray err;
};

// Runs program with arguments, input on its standard input, in env.
ProgramRun runProgram(const QString& program, const QStringList& arguments, const QByteArray& input = {},
                      const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
                      int timeoutMs = 120000);

} // namespace zv::test
