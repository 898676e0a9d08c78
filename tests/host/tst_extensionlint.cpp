// The Firefox build of the extension passes Mozilla's linter (web-ext lint,
// from npm): no errors, no warnings, no notices.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

class TstExtensionLint : public QObject {
    Q_OBJECT
private slots:
    void firefoxExtensionPassesWebExtLint();
};

// Any finding fails the test, whether it is an error, a warning or a notice.
void TstExtensionLint::firefoxExtensionPassesWebExtLint()
{
    // web-ext is taken from the project's own node_modules, not from PATH.
    const QString webExt =
        qEnvironmentVariable("ZV_SOURCE_DIR") + QStringLiteral("/third_party/browser-tools/node_modules/.bin/web-ext");
    QVERIFY2(QFile::exists(webExt), "web-ext is missing: run scripts/install-deps");
    QProcess lint;
    // The output is JSON so it can be read back, and --no-config-discovery keeps any config file
    // on the machine out of the run.
    lint.start(webExt, {QStringLiteral("lint"), QStringLiteral("--source-dir"),
                        QStringLiteral(ZV_EXTENSION_DIR "/firefox"), QStringLiteral("--output"), QStringLiteral("json"),
                        QStringLiteral("--no-config-discovery")});
    QVERIFY(lint.waitForFinished(240000));
    const QByteArray output = lint.readAllStandardOutput();
    const QJsonObject report = QJsonDocument::fromJson(output).object();
    // A missing summary means the report did not parse, so stdout and stderr become the failure
    // message.
    QVERIFY2(report.contains("summary"), (output + lint.readAllStandardError()).constData());
    QStringList findings;
    // Each finding becomes a line "code: message", and all of them are printed together on
    // failure.
    for (const char* kind : {"errors", "warnings", "notices"})
        for (const QJsonValue& finding : report.value(QLatin1String(kind)).toArray())
            findings << finding.toObject().value("code").toString() + QStringLiteral(": ")
                            + finding.toObject().value("message").toString();
    QVERIFY2(findings.isEmpty(), qPrintable(findings.join(u'\n')));
    QCOMPARE(lint.exitCode(), 0);
}

QTEST_GUILESS_MAIN(TstExtensionLint)
#include "tst_extensionlint.moc"
