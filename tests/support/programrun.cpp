/*
 * Runs a program to its end with the given input on stdin and collects both output streams.
 */
#include "support/programrun.h"
#include <QProcess>

namespace zv::test {

ProgramRun runProgram(const QString& program, const QStringList& arguments, const QByteArray& input,
                      const QProcessEnvironment& env, int timeoutMs)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    ProgramRun run;
    if (!process.waitForStarted(10000))
        return run;
    process.write(input);
    // Closing stdin lets a program that reads to end of input finish.
    process.closeWriteChannel();
    // A run past timeoutMs is killed and returns code -1 with no output.
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(5000);
        return run;
    }
    run.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

} // namespace zv::test
