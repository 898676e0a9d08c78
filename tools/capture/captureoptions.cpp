/*
 * Holds the usage text and turns the arguments that follow the command word into CaptureOptions. A
 * single pass sorts each argument into a valued option (given as --name=VALUE or followed by its
 * value), a flag, or a plain word. The words are then counted against the command's form: PAGE, or
 * --from, plus DIR for download. After that the --jobs range and the aria2 options are checked.
 * Each failure prints one error line through printCaptureError and returns std::nullopt.
 */
#include "captureoptions.h"

#include "tools/aria2rpc/aria2rpc.h"
#include "tools/aria2rpc/aria2secret.h"
#include "capturelist.h"

namespace zv {

// runCaptureProgram prints this text to stdout for -h or --help, and to stderr when no command or
// an unknown command is given.
const char* const captureUsage =
    "usage: zorvane-capture list [--live] [--json] PAGE\n"
    "       zorvane-capture list [--live] [--json] [--jobs N] --from FILE\n"
    "       zorvane-capture download [--live] [--json] [--resume] PAGE DIR\n"
    "       zorvane-capture download [--live] [--json] [--resume] [--jobs N] --from FILE DIR\n"
    "       zorvane-capture download [--aria2 URL [--aria2-secret-file FILE | --aria2-secret TOKEN]]\n"
    "                                [--json] [--jobs N] (PAGE | --from FILE) DIR\n"
    "PAGE is an http(s) address, a file address or a path. FILE holds one page per\n"
    "line (\"-\": standard input); blank lines and lines starting with # are passed\n"
    "over. --jobs N reads up to N pages at once (default: the processor count); a\n"
    "page that fails does not stop the others.\n"
    "list prints one line per movie: its file name, a tab, its address. download\n"
    "saves every movie into DIR under a free name and prints the path it was saved\n"
    "under. In both, \"%\" is written %25 and control characters (tab, line breaks,\n"
    "ESC, ...) as %XX of their UTF-8 bytes, so a line decodes back to exactly the\n"
    "name and address. Error lines go to stderr, with control characters written\n"
    "the same way.\n"
    "--json prints one JSON object per line instead: list: page, name, address;\n"
    "download: page, name, address, file, bytes, sha256, and error when there is\n"
    "one; a page that cannot be read gives a line with page and error.\n"
    "--resume keeps zorvane-manifest.jsonl in DIR, a line per saved movie, and\n"
    "skips a movie whose address it records with its file still whole there.\n"
    "--aria2 URL hands each movie to aria2's JSON-RPC interface at URL\n"
    "(http://HOST:6800/jsonrpc) with DIR (absolute, a folder on aria2's machine)\n"
    "and its name, and waits for aria2 to finish it. The secret is the first found\n"
    "of --aria2-secret (readable by every user in the process list),\n"
    "--aria2-secret-file (one line) and the variable ZORVANE_ARIA2_SECRET.\n"
    "Exit status: 0 when every page was read and every movie saved, 1 when any\n"
    "failed, 2 for bad arguments (and for the one page of the one-page form that\n"
    "cannot be read).\n";

namespace {

// Options that take a value, as "--name VALUE" or "--name=VALUE".
const QStringList valueOptions{QStringLiteral("--from"), QStringLiteral("--jobs"), QStringLiteral("--aria2"),
                               QStringLiteral("--aria2-secret"), QStringLiteral("--aria2-secret-file")};

} // namespace

std::optional<CaptureOptions> parseCaptureOptions(CaptureCommand command, const QStringList& args)
{
    const bool download = command == CaptureCommand::Download;
    const QString name = download ? QStringLiteral("download") : QStringLiteral("list");
    // Prefixes the command word to the message, for example "download: unknown option --x".
    auto fail = [&name](const QString& message) -> std::optional<CaptureOptions> {
        printCaptureError(QStringLiteral("%1: %2").arg(name, message));
        return std::nullopt;
    };

    CaptureOptions options;
    options.command = command;
    QStringList words;
    std::optional<QString> jobs, aria2, secret, secretFile;
    for (int i = 0; i < args.size(); ++i) {
        QString arg = args.at(i);
        // "--" alone, "-" (standard input for --from) and single-dash arguments all count as plain
        // words.
        if (!arg.startsWith(u"--") || arg.size() <= 2) {
            words.append(arg);
            continue;
        }
        std::optional<QString> value;
        // The argument is split at its first '=': "--jobs=4" gives the name "--jobs" and the value
        // "4", and "--from=a=b" gives the value "a=b". A leading '=' gives no split.
        const qsizetype equals = arg.indexOf(QLatin1Char('='));
        if (equals > 0) {
            value = arg.mid(equals + 1);
            arg.truncate(equals);
        }
        if (valueOptions.contains(arg)) {
            if (!value) {
                if (i + 1 >= args.size())
                    return fail(QStringLiteral("%1 wants a value").arg(arg));
                // The next argument is taken as the value even when it looks like an option, so
                // "--from --json" reads a file named "--json".
                value = args.at(++i);
            }
            if (arg == u"--from")
                options.from = *value;
            else if (arg == u"--jobs")
                jobs = *value;
            else if (arg == u"--aria2")
                aria2 = *value;
            else if (arg == u"--aria2-secret")
                secret = *value;
            else
                secretFile = *value;
            // When an option is repeated, the later value replaces the earlier one.
            continue;
        }
        // A flag written with '=', such as "--json=1", is refused here rather than ignored.
        if (value)
            return fail(QStringLiteral("%1 takes no value").arg(arg));
        if (arg == u"--live")
            options.live = true;
        else if (arg == u"--json")
            options.json = true;
        else if (arg == u"--resume" && download)
            options.resume = true;
        else
            return fail(QStringLiteral("unknown option %1").arg(arg));
    }

    // download wants PAGE and DIR, and other commands want PAGE, with --from taking PAGE's place.
    // For example, "download --from f DIR" gives 2 - 1 = 1 word.
    const int wordCount = (download ? 2 : 1) - (options.collection() ? 1 : 0);
    if (words.size() != wordCount) {
        printCaptureError(download ? QStringLiteral("usage: zorvane-capture download [options] (PAGE | --from FILE) DIR")
                                   : QStringLiteral("usage: zorvane-capture list [options] (PAGE | --from FILE)"));
        return std::nullopt;
    }
    // "--from=" leaves an empty name, which is refused here.
    if (options.collection() && options.from->isEmpty())
        return fail(QStringLiteral("--from wants a file (\"-\" for standard input)"));
    if (!options.collection())
        options.page = words.takeFirst();
    if (download)
        options.dir = words.takeFirst();

    if (jobs) {
        bool ok = false;
        // toInt fails on text that is not a whole number, and the result must lie from 1 to
        // maxCaptureJobs; "0" or "4x" both fail.
        options.jobs = jobs->toInt(&ok);
        if (!ok || options.jobs < 1 || options.jobs > maxCaptureJobs)
            return fail(QStringLiteral("--jobs wants a number from 1 to %1, not \"%2\"").arg(maxCaptureJobs).arg(*jobs));
    }
    // A secret given without --aria2 is refused rather than ignored.
    if ((secret || secretFile) && !aria2)
        return fail(QStringLiteral("the secret options go with --aria2"));
    if (aria2) {
        if (!download)
            return fail(QStringLiteral("--aria2 is for download"));
        // --resume records copies saved in DIR here, while --aria2 hands the saving over, so the
        // two cannot be combined.
        if (options.resume)
            return fail(QStringLiteral("--resume saves here and --aria2 hands over: give one of them"));
        options.aria2 = QUrl(*aria2);
        if (!aria2::Aria2Rpc::isEndpoint(options.aria2))
            return fail(QStringLiteral("--aria2 wants aria2's http(s) address (http://HOST:6800/jsonrpc), not \"%1\"")
                            .arg(*aria2));
        // Only a leading '/' is checked, because the folder lives on aria2's machine and cannot be
        // checked from this one.
        if (!options.dir.startsWith(QLatin1Char('/')))
            return fail(QStringLiteral("with --aria2, DIR is a folder on aria2's machine and must be absolute"));
        QString error;
        // chooseSecret picks among --aria2-secret, the secret file and the environment variable,
        // and any failure message it returns is printed as given.
        const std::optional<QString> chosen =
            aria2::chooseSecret(secret, secretFile, QStringLiteral("--aria2-secret-file"), error);
        if (!chosen)
            return fail(error);
        options.aria2Secret = *chosen;
    }
    return options;
}

} // namespace zv
