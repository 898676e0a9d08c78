#include "captureoptions.h"

#include "tools/aria2rpc/aria2rpc.h"
#include "tools/aria2rpc/aria2secret.h"
#include "capturelist.h"

namespace zv {

const char* const captureUsage =
    "usage: zorvane-capture list [--live] [--json] PAGE\n"
    "       zorvane-capture list [--live] [--json] [--jobs N] --from FILE\n"
    "       zorvane-capture download [--live] [--json] [--resume] PAGE DIR\n"
    "       zorvane-capture download [--live] [--json] [--resume] [--jobs N] --from FILE DIR\n"
    "       zorvane-capture download [--aria2 URL [--aria2-secret-file FILE | --aria2-secret TOKEN]]\n"
    "                                [--json] [--jobs N] (PAGE | --from FILE) DIR\n"
    "       zorvane-capture archive [--play-seconds N] [--load-cookies FILE] [--referer URL] [--json]\n"
    "                               [--jobs N] (PAGE | --from FILE) DIR\n"
    "download and archive also take --load-cookies FILE and --referer URL.\n"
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
    "--referer URL is sent as Referer with every movie (and, in archive, every\n"
    "file a movie loads) instead of the page's address. --load-cookies FILE reads\n"
    "cookies in the Netscape cookies.txt format (as curl and wget read it; at most\n"
    "4 MiB) and sends each only where its domain, path and secure flag match,\n"
    "redirects included; with --aria2 they go to aria2 as Referer and Cookie\n"
    "header options over its RPC interface, never on a command line. A movie\n"
    "refused with 401 or 403 fails with that status.\n"
    "archive plays each movie of the page offscreen in Zorvane's player for up to\n"
    "--play-seconds N (default 10, at most 600; it stops earlier once the movie\n"
    "made no request for 3 s) and fetches every request it makes (a POST is\n"
    "fetched as a GET), recursively for the movies it loads, at most 1000\n"
    "requests and 256 MiB per movie, up to --jobs movies at once (default 2).\n"
    "Each address is saved once, under\n"
    "DIR/HOST[:PORT]/PATH as wget --force-directories saves it (the query kept,\n"
    "index.html for a path ending in \"/\"); an identical file there is kept and a\n"
    "different one replaced and reported. DIR/zorvane-archive.jsonl gets a line\n"
    "per movie and per address. An error answer is recorded with its status, not\n"
    "saved. It prints the path of each movie saved (--json: a line per movie with\n"
    "its requests, bytes and seconds).\n"
    "Exit status: 0 when every page was read and every movie saved (archive:\n"
    "every movie and every file that answered 200), 1 when any failed, 2 for bad\n"
    "arguments (and for the one page of the one-page form of list and download\n"
    "that cannot be read).\n";

namespace {

// Options that take a value, as "--name VALUE" or "--name=VALUE".
const QStringList valueOptions{QStringLiteral("--from"),          QStringLiteral("--jobs"),
                               QStringLiteral("--aria2"),         QStringLiteral("--aria2-secret"),
                               QStringLiteral("--aria2-secret-file"), QStringLiteral("--referer"),
                               QStringLiteral("--load-cookies"),  QStringLiteral("--play-seconds")};

} // namespace

std::optional<CaptureOptions> parseCaptureOptions(CaptureCommand command, const QStringList& args)
{
    const bool archive = command == CaptureCommand::Archive;
    // Both save into DIR.
    const bool download = command == CaptureCommand::Download || archive;
    const QString name = archive ? QStringLiteral("archive") : download ? QStringLiteral("download") : QStringLiteral("list");
    auto fail = [&name](const QString& message) -> std::optional<CaptureOptions> {
        printCaptureError(QStringLiteral("%1: %2").arg(name, message));
        return std::nullopt;
    };

    CaptureOptions options;
    options.command = command;
    QStringList words;
    std::optional<QString> jobs, aria2, secret, secretFile, referer, playSeconds;
    for (int i = 0; i < args.size(); ++i) {
        QString arg = args.at(i);
        if (!arg.startsWith(u"--") || arg.size() <= 2) {
            words.append(arg);
            continue;
        }
        std::optional<QString> value;
        const qsizetype equals = arg.indexOf(QLatin1Char('='));
        if (equals > 0) {
            value = arg.mid(equals + 1);
            arg.truncate(equals);
        }
        if (valueOptions.contains(arg)) {
            if (!value) {
                if (i + 1 >= args.size())
                    return fail(QStringLiteral("%1 wants a value").arg(arg));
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
            else if (arg == u"--aria2-secret-file")
                secretFile = *value;
            else if (arg == u"--referer")
                referer = *value;
            else if (arg == u"--load-cookies")
                options.cookiesFile = *value;
            else
                playSeconds = *value;
            continue;
        }
        if (value)
            return fail(QStringLiteral("%1 takes no value").arg(arg));
        if (arg == u"--live" && !archive)
            options.live = true;
        else if (arg == u"--json")
            options.json = true;
        else if (arg == u"--resume" && download && !archive)
            options.resume = true;
        else
            return fail(QStringLiteral("unknown option %1").arg(arg));
    }

    const int wordCount = (download ? 2 : 1) - (options.collection() ? 1 : 0);
    if (words.size() != wordCount) {
        printCaptureError(download ? QStringLiteral("usage: zorvane-capture %1 [options] (PAGE | --from FILE) DIR").arg(name)
                                   : QStringLiteral("usage: zorvane-capture list [options] (PAGE | --from FILE)"));
        return std::nullopt;
    }
    if (options.collection() && options.from->isEmpty())
        return fail(QStringLiteral("--from wants a file (\"-\" for standard input)"));
    if (!options.collection())
        options.page = words.takeFirst();
    if (download)
        options.dir = words.takeFirst();

    if (jobs) {
        bool ok = false;
        options.jobs = jobs->toInt(&ok);
        if (!ok || options.jobs < 1 || options.jobs > maxCaptureJobs)
            return fail(QStringLiteral("--jobs wants a number from 1 to %1, not \"%2\"").arg(maxCaptureJobs).arg(*jobs));
    }
    if ((referer || options.cookiesFile) && !download)
        return fail(QStringLiteral("--referer and --load-cookies are for download and archive"));
    if (referer) {
        const QUrl url(*referer, QUrl::StrictMode);
        const QString scheme = url.scheme().toLower();
        if (!url.isValid() || url.host().isEmpty() || (scheme != u"http" && scheme != u"https"))
            return fail(QStringLiteral("--referer wants an http(s) address, not \"%1\"").arg(*referer));
        options.referer = url.toString(QUrl::FullyEncoded | QUrl::RemoveFragment | QUrl::RemoveUserInfo);
    }
    if (options.cookiesFile && options.cookiesFile->isEmpty())
        return fail(QStringLiteral("--load-cookies wants a file"));
    if (playSeconds) {
        if (!archive)
            return fail(QStringLiteral("--play-seconds is for archive"));
        bool ok = false;
        options.playSeconds = playSeconds->toInt(&ok);
        if (!ok || options.playSeconds < 1 || options.playSeconds > maxPlaySeconds)
            return fail(QStringLiteral("--play-seconds wants a number from 1 to %1, not \"%2\"")
                            .arg(maxPlaySeconds)
                            .arg(*playSeconds));
    }
    if (archive && aria2)
        return fail(QStringLiteral("--aria2 is for download"));
    if ((secret || secretFile) && !aria2)
        return fail(QStringLiteral("the secret options go with --aria2"));
    if (aria2) {
        if (!download)
            return fail(QStringLiteral("--aria2 is for download"));
        if (options.resume)
            return fail(QStringLiteral("--resume saves here and --aria2 hands over: give one of them"));
        options.aria2 = QUrl(*aria2);
        if (!aria2::Aria2Rpc::isEndpoint(options.aria2))
            return fail(QStringLiteral("--aria2 wants aria2's http(s) address (http://HOST:6800/jsonrpc), not \"%1\"")
                            .arg(*aria2));
        if (!options.dir.startsWith(QLatin1Char('/')))
            return fail(QStringLiteral("with --aria2, DIR is a folder on aria2's machine and must be absolute"));
        QString error;
        const std::optional<QString> chosen =
            aria2::chooseSecret(secret, secretFile, QStringLiteral("--aria2-secret-file"), error);
        if (!chosen)
            return fail(error);
        options.aria2Secret = *chosen;
    }
    return options;
}

} // namespace zv
