/*
 * Sets up MovieServer's HTTP routes, each a different way a movie download can go: full payloads,
 * empty and error replies, a dropped or stalled connection, a slow body, redirect chains and
 * loops, and large generated bodies. Payloads come from moviePayload, so a test can compare
 * downloaded bytes with the same call. The stall routes hold their server thread in waitFor until
 * m_released is set or 30 s pass. The destructor calls release() before the members go away.
 */
#include "download/movieserver.h"

#include <httplib.h>

#include <chrono>
#include <thread>

namespace zv::test {

namespace {

// Body of the 404 and 500 replies, so a client gets HTML where it expects a movie.
const char* const htmlPage = "<html><body><h1>Not here</h1></body></html>";

// Polls every 10 ms; the 30 s cap keeps a server thread from hanging forever when nothing sets the
// flag.
void waitFor(const std::atomic<bool>& released)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!released && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

} // namespace

// Starts with "FWS" and the tag, then repeats a to z until exactly 204800 bytes, e.g. tag 'A'
// gives "FWSAabc…". Different tags give different payloads of the same size.
QByteArray MovieServer::moviePayload(char tag)
{
    QByteArray data("FWS");
    data.append(tag);
    for (int i = 0; data.size() < 200 * 1024; ++i)
        data.append(char('a' + i % 26));
    return data;
}

MovieServer::MovieServer()
{
    auto& http = m_http.server();
    // Each route also answers as /swf/NAME.swf, for pages that name movies.
    struct Routes {
        httplib::Server& server;
        void Get(const std::string& path, httplib::Server::Handler handler)
        {
            server.Get(path, handler);
            // A regex route, recognised by its '(', gets no alias; otherwise "/movie" also answers
            // "/swf/movie.swf".
            if (path.find('(') == std::string::npos)
                server.Get("/swf" + path + ".swf", handler);
        }
    } s{http};
    // Built once and captured by value into each handler that serves them.
    const std::string movie = moviePayload('A').toStdString();
    const std::string movie2 = moviePayload('B').toStdString();
    s.Get("/movie", [movie](const httplib::Request&, httplib::Response& res) {
        res.set_content(movie, "application/x-shockwave-flash");
    });
    s.Get("/movie2", [movie2](const httplib::Request&, httplib::Response& res) {
        res.set_content(movie2, "application/x-shockwave-flash");
    });
    s.Get("/empty", [](const httplib::Request&, httplib::Response& res) {
        // A 200 reply with an empty body.
        res.set_content("", "application/x-shockwave-flash");
    });
    s.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
        res.set_content(htmlPage, "text/html");
    });
    s.Get("/error", [](const httplib::Request&, httplib::Response& res) {
        res.status = 500;
        res.set_content(htmlPage, "text/html");
    });
    s.Get("/reset", [movie](const httplib::Request&, httplib::Response& res) {
        // Declares the full length but sends only the first half. The next call comes at offset
        // half and returns false, which drops the connection short of the length.
        res.set_content_provider(movie.size(), "application/x-shockwave-flash",
                                 [movie](size_t offset, size_t, httplib::DataSink& sink) {
                                     if (offset >= movie.size() / 2)
                                         return false; // drops the connection
                                     sink.write(movie.data() + offset, movie.size() / 2 - offset);
                                     return true;
                                 });
    });
    s.Get("/stall", [this, movie](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(movie.size(), "application/x-shockwave-flash",
                                 [this, movie](size_t offset, size_t, httplib::DataSink& sink) {
                                     // The first call sends stallPrefix bytes; the next waits for
                                     // release and then drops the connection without the rest.
                                     if (offset == 0) {
                                         sink.write(movie.data(), stallPrefix);
                                         return true;
                                     }
                                     waitFor(m_released);
                                     return false;
                                 });
    });
    s.Get("/stallhead", [this](const httplib::Request&, httplib::Response& res) {
        // Holds back the reply itself until release, then answers 503 with no body.
        waitFor(m_released);
        res.status = 503;
    });
    s.Get("/slow", [movie2](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(movie2.size(), "application/x-shockwave-flash",
                                 [movie2](size_t offset, size_t, httplib::DataSink& sink) {
                                     std::this_thread::sleep_for(std::chrono::milliseconds(100));
                                     // A tenth of the payload plus one, per 100 ms. 204800 bytes
                                     // go out in 10 pieces of 20481, the last cut to 20471 by min,
                                     // in about one second.
                                     const size_t piece = movie2.size() / 10 + 1;
                                     return sink.write(movie2.data() + offset, std::min(piece, movie2.size() - offset));
                                 });
    });
    s.Get("/redirect", [](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("/movie");
    });
    s.Get(R"(/hop/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        // /hop/3 redirects to /hop/2, then /hop/1, then /hop/0, which serves payload 'A': N
        // redirects before the movie.
        const int left = std::stoi(req.matches[1]);
        if (left == 0)
            res.set_content(moviePayload('A').toStdString(), "application/x-shockwave-flash");
        else
            res.set_redirect("/hop/" + std::to_string(left - 1));
    });
    s.Get("/loop", [](const httplib::Request&, httplib::Response& res) {
        // Redirects to itself without end.
        res.set_redirect("/loop");
    });
    s.Get(R"(/big/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        // The size is in MiB, e.g. /big/3 gives 3145728 bytes of 'z' in 256 KiB blocks, the last
        // cut to what remains.
        const size_t total = std::stoull(req.matches[1]) * 1024 * 1024;
        res.set_content_provider(total, "application/octet-stream",
                                 [total](size_t offset, size_t, httplib::DataSink& sink) {
                                     static const std::string block(256 * 1024, 'z');
                                     const size_t n = std::min(block.size(), total - offset);
                                     return sink.write(block.data(), n);
                                 });
    });
}

MovieServer::~MovieServer()
{
    // Called on every destruction, before the server members are destroyed.
    release();
}

} // namespace zv::test
