// zv-demoserver: serves the demo site on 127.0.0.1.
//   zv-demoserver SITE_DIR [--port N]
// Prints the site's address ("http://127.0.0.1:PORT/") as its first line and
// serves until it is ended. "{{ORIGIN}}" in an .html file becomes the
// server's own origin, so a page can hold an absolute address to itself.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QUrl>
#include <cstdio>
#include <httplib.h>

namespace {

// The suffix arrives already lowered; any suffix not listed is served as application/octet-stream.
const char* mimeType(const QString& suffix)
{
    if (suffix == QLatin1String("html") || suffix == QLatin1String("htm"))
        return "text/html; charset=utf-8";
    if (suffix == QLatin1String("swf"))
        return "application/x-shockwave-flash";
    if (suffix == QLatin1String("mp3"))
        return "audio/mpeg";
    return "application/octet-stream";
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fputs("usage: zv-demoserver SITE_DIR [--port N]\n", stderr);
        return 2;
    }
    const QDir site(QString::fromLocal8Bit(argv[1]));
    if (!site.exists()) {
        std::fprintf(stderr, "zv-demoserver: no such folder: %s\n", argv[1]);
        return 2;
    }
    int wantedPort = 0;
    // --port is honoured only as the second and third of exactly three arguments; toInt gives 0 on
    // bad text, which falls back to any free port.
    if (argc == 4 && QByteArray(argv[2]) == "--port")
        wantedPort = QByteArray(argv[3]).toInt();

    httplib::Server server;
    int port = 0;
    // The handler captures port by reference, so pages served after binding get the bound port in
    // {{ORIGIN}}.
    server.Get(R"(/(.*))", [&](const httplib::Request& request, httplib::Response& response) {
        QString path = QUrl::fromPercentEncoding(QByteArray::fromStdString(request.matches[1].str()));
        // A request for / or for any path ending in a slash serves that folder's index.html.
        if (path.isEmpty() || path.endsWith(QLatin1Char('/')))
            path += QStringLiteral("index.html");
        const QString file = QDir::cleanPath(site.absoluteFilePath(path));
        // cleanPath removes the .. steps, and the prefix check with the trailing slash keeps every
        // answer inside the site folder: /../x gets 404.
        if (!file.startsWith(site.absolutePath() + QLatin1Char('/')) || !QFileInfo(file).isFile()) {
            response.status = 404;
            response.set_content("not found", "text/plain");
            return;
        }
        QFile in(file);
        if (!in.open(QIODevice::ReadOnly)) {
            response.status = 403;
            return;
        }
        QByteArray body = in.readAll();
        const QString suffix = QFileInfo(file).suffix().toLower();
        // Only .html files get the origin filled in; .htm files are served unchanged.
        if (suffix == QLatin1String("html"))
            body.replace("{{ORIGIN}}", QStringLiteral("http://127.0.0.1:%1").arg(port).toUtf8());
        response.set_content(body.toStdString(), mimeType(suffix));
    });
    // A requested port that cannot be bound becomes -1; with no port requested, bind_to_any_port
    // picks a free one.
    port = wantedPort > 0 ? (server.bind_to_port("127.0.0.1", wantedPort) ? wantedPort : -1)
                          : server.bind_to_any_port("127.0.0.1");
    if (port <= 0) {
        std::fputs("zv-demoserver: cannot listen on 127.0.0.1\n", stderr);
        return 1;
    }
    // The address is printed first and flushed at once, so a process reading stdout gets it before
    // listen blocks.
    std::printf("http://127.0.0.1:%d/\n", port);
    std::fflush(stdout);
    return server.listen_after_bind() ? 0 : 1;
}
