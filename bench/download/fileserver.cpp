// Serves the files of one directory on 127.0.0.1 at a free port, which it
// prints on stdout, until it is terminated. Files are streamed from disk in
// pieces, so the server's own memory does not depend on their size.
#include <httplib.h>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The server that stop() reaches; while it is null, a signal does nothing.
httplib::Server* running = nullptr;

// Signal handler: stopping the server makes listen_after_bind return, so main ends with 0.
void stop(int)
{
    if (running)
        running->stop();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: zv-bench-fileserver DIR\n");
        return 2;
    }
    const std::string root = argv[1];
    httplib::Server server;
    // The pattern allows one path segment of letters, digits, dots, underscores and hyphens, with
    // no slash, so only names directly inside root are served.
    server.Get(R"(/([A-Za-z0-9._-]+))", [root](const httplib::Request& req, httplib::Response& res) {
        const std::string path = root + "/" + req.matches[1].str();
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat info {};
        // A failed open or fstat, or a non-regular file such as a directory, answers 404; an
        // opened descriptor is closed first.
        if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            if (fd >= 0)
                ::close(fd);
            res.status = 404;
            return;
        }
        // The descriptor closes when the last copy of the provider goes, after the response.
        auto file = std::shared_ptr<int>(new int(fd), [](int* f) {
            ::close(*f);
            delete f;
        });
        // "a.html" is served as text/html; any other name as a flash movie.
        const bool html = path.size() > 5 && path.compare(path.size() - 5, 5, ".html") == 0;
        res.set_content_provider(
            size_t(info.st_size), html ? "text/html" : "application/x-shockwave-flash",
            [file](size_t offset, size_t length, httplib::DataSink& sink) {
                // One 1 MiB buffer per server thread; pread at each offset, so a 3 MiB file takes
                // at least three writes.
                static thread_local std::string buffer(1 << 20, '\0');
                const size_t want = std::min(length, buffer.size());
                const ssize_t got = ::pread(*file, buffer.data(), want, off_t(offset));
                // A read error, or end of file before the declared size, ends the response.
                if (got <= 0)
                    return false;
                return sink.write(buffer.data(), size_t(got));
            });
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    if (port <= 0) {
        std::fprintf(stderr, "zv-bench-fileserver: cannot bind\n");
        return 1;
    }
    std::printf("%d\n", port);
    std::fflush(stdout);
    running = &server;
    std::signal(SIGTERM, stop);
    std::signal(SIGINT, stop);
    server.listen_after_bind();
    return 0;
}
