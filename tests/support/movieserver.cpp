/*
 * Serves a fixed set of HTTP routes, each reproducing one download case: whole movies, empty
 * bodies, error statuses, cut, stalled or slow transfers, redirect chains, compressed bodies and
 * endless or very large streams. The constructor registers every route on the server behind
 * m_http, and each route also answers under a /swf/NAME.swf alias. The /stall, /stallhead, /drip
 * and /endless handlers keep a response open or keep sending until m_released is set, so a test
 * decides when they finish. Movie bodies come from moviePayload, so a test can compare a saved
 * file with the same bytes.
 */
#include "support/movieserver.h"

#include <httplib.h>
#include <zlib.h>

#include <chrono>
#include <thread>

namespace zv::test {

namespace {

// The body sent by the 404, 500 and Location-less 302 routes.
const char* const htmlPage = "<html><body><h1>Not here</h1></body></html>";

// Polls every 10 ms until released is set, but gives up after 30 seconds, so a held handler cannot
// keep its server thread forever.
void waitFor(const std::atomic<bool>& released)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!released && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

} // namespace

// Builds a body of exactly 204800 bytes: the bytes FWS, the tag byte, then the letters a to z over
// and over. Tag 'A' gives FWSAabc… and the loop stops once the size reaches 200 * 1024.
QByteArray MovieServer::moviePayload(char tag)
{
    QByteArray data("FWS");
    data.append(tag);
    for (int i = 0; data.size() < 200 * 1024; ++i)
        data.append(char('a' + i % 26));
    return data;
}

// Compresses data in a single deflate call. windowBits picks the wrapper as zlib defines it: 31
// gives a gzip header, 15 a zlib header and -15 raw deflate. Returns an empty array when setup
// fails or the stream does not reach its end.
QByteArray MovieServer::compressed(const QByteArray& data, int windowBits)
{
    z_stream z{};
    if (deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    // deflateBound is the worst case for a single Z_FINISH call, so out cannot run short; the 64
    // bytes are extra margin.
    QByteArray out(int(deflateBound(&z, uLong(data.size()))) + 64, Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    const int status = deflate(&z, Z_FINISH);
    // Keeps only what deflate wrote: the capacity minus what is left in avail_out.
    out.truncate(out.size() - qsizetype(z.avail_out));
    deflateEnd(&z);
    return status == Z_STREAM_END ? out : QByteArray();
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
            // A path holding a regex group, such as /hop/(\d+), gets no /swf alias.
            if (path.find('(') == std::string::npos)
                server.Get("/swf" + path + ".swf", handler);
        }
    } s{http};
    // Both payloads are built once and copied into each handler that uses them.
    const std::string movie = moviePayload('A').toStdString();
    const std::string movie2 = moviePayload('B').toStdString();
    s.Get("/movie", [movie](const httplib::Request&, httplib::Response& res) {
        res.set_content(movie, "application/x-shockwave-flash");
    });
    s.Get("/movie2", [movie2](const httplib::Request&, httplib::Response& res) {
        res.set_content(movie2, "application/x-shockwave-flash");
    });
    s.Get("/empty", [](const httplib::Request&, httplib::Response& res) {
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
        // Declares the whole movie's length but writes only its first half, offsets 0 to 102399 of
        // 204800, so the client gets a short body.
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
                                     // The first call sends stallPrefix bytes. The next one waits
                                     // for release (or 30 seconds) and then returns false, so the
                                     // response ends short.
                                     if (offset == 0) {
                                         sink.write(movie.data(), stallPrefix);
                                         return true;
                                     }
                                     waitFor(m_released);
                                     return false;
                                 });
    });
    s.Get("/stallhead", [this](const httplib::Request&, httplib::Response& res) {
        // Holds the response before any status or header is sent; once released it answers 503
        // with no body.
        waitFor(m_released);
        res.status = 503;
    });
    s.Get("/slow", [movie2](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(movie2.size(), "application/x-shockwave-flash",
                                 [movie2](size_t offset, size_t, httplib::DataSink& sink) {
                                     std::this_thread::sleep_for(std::chrono::milliseconds(100));
                                     // Each call sleeps 100 ms and sends a tenth of the movie plus
                                     // one byte. That is 20481 of 204800 bytes, so the transfer
                                     // takes ten calls, about a second.
                                     const size_t piece = movie2.size() / 10 + 1;
                                     return sink.write(movie2.data() + offset, std::min(piece, movie2.size() - offset));
                                 });
    });
    s.Get("/redirect", [](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("/movie");
    });
    s.Get(R"(/hop/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        // Counts redirects down: /hop/2 goes to /hop/1, then /hop/0, which serves movie A. The
        // number in the path sets the chain's length.
        const int left = std::stoi(req.matches[1]);
        if (left == 0)
            res.set_content(moviePayload('A').toStdString(), "application/x-shockwave-flash");
        else
            res.set_redirect("/hop/" + std::to_string(left - 1));
    });
    s.Get("/loop", [](const httplib::Request&, httplib::Response& res) {
        // Redirects to itself with no end.
        res.set_redirect("/loop");
    });
    // A compressed body, whole or cut in the middle; a cut one still ends as
    // a proper chunked answer, so only the stream itself shows the cut.
    auto encoded = [&](const std::string& path, const QByteArray& body, const char* encoding, bool cut) {
        // A cut keeps the first half of the compressed bytes, not of the payload.
        const std::string bytes = (cut ? body.left(body.size() / 2) : body).toStdString();
        s.Get(path, [bytes, encoding](const httplib::Request&, httplib::Response& res) {
            res.set_header("Content-Encoding", encoding);
            res.set_chunked_content_provider("application/x-shockwave-flash",
                                             [bytes](size_t offset, httplib::DataSink& sink) {
                                                 // Past the end the provider calls done(), which
                                                 // closes the chunked answer in the usual way.
                                                 if (offset >= bytes.size()) {
                                                     sink.done();
                                                     return true;
                                                 }
                                                 // Sends at most 16 KiB per chunk.
                                                 return sink.write(bytes.data() + offset,
                                                                   std::min<size_t>(16 * 1024, bytes.size() - offset));
                                             });
        });
    };
    const QByteArray payload = moviePayload('A');
    encoded("/gzip", compressed(payload, 31), "gzip", false);
    encoded("/gzipcut", compressed(payload, 31), "gzip", true);
    encoded("/deflate", compressed(payload, 15), "deflate", false);
    encoded("/deflateraw", compressed(payload, -15), "deflate", false);
    encoded("/deflatecut", compressed(payload, 15), "deflate", true);
    // These two send the payload uncompressed under a gzip or br header, so the body does not
    // match its declared encoding.
    encoded("/gzipjunk", payload, "gzip", false);
    encoded("/brotli", payload, "br", false);
    s.Get("/drip", [this](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("application/x-shockwave-flash", [this](size_t, httplib::DataSink& sink) {
            // Sends one byte every dripIntervalMs until m_released is set or a write fails.
            std::this_thread::sleep_for(std::chrono::milliseconds(dripIntervalMs));
            return !m_released && sink.write("F", 1);
        });
    });
    s.Get("/endless", [this](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("application/x-shockwave-flash", [this](size_t, httplib::DataSink& sink) {
            // Sends 256 KiB blocks of 'e' with no declared length until released or a write fails.
            static const std::string block(256 * 1024, 'e');
            return !m_released && sink.write(block.data(), block.size());
        });
    });
    s.Get("/partial", [movie](const httplib::Request&, httplib::Response& res) {
        res.status = 206;
        // Always answers 206 with the first half, whatever Range was asked for. The header reads
        // bytes 0-102399/204800.
        res.set_header("Content-Range", "bytes 0-" + std::to_string(movie.size() / 2 - 1) + "/" + std::to_string(movie.size()));
        res.set_content(movie.substr(0, movie.size() / 2), "application/x-shockwave-flash");
    });
    // A bare 304 with no body.
    s.Get("/notmodified", [](const httplib::Request&, httplib::Response& res) { res.status = 304; });
    s.Get("/nolocation", [](const httplib::Request&, httplib::Response& res) {
        // A redirect status with no Location header.
        res.status = 302;
        res.set_content(htmlPage, "text/html");
    });
    s.Get(R"(/big/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        // /big/N serves N MiB, e.g. /big/3 is 3145728 bytes, in 256 KiB blocks of 'z'.
        const size_t total = std::stoull(req.matches[1]) * 1024 * 1024;
        res.set_content_provider(total, "application/octet-stream",
                                 [total](size_t offset, size_t, httplib::DataSink& sink) {
                                     static const std::string block(256 * 1024, 'z');
                                     // The last block is cut to what remains of total.
                                     const size_t n = std::min(block.size(), total - offset);
                                     return sink.write(block.data(), n);
                                 });
    });
}

MovieServer::~MovieServer()
{
    // release() runs before the members, m_http among them, are destroyed.
    release();
}

} // namespace zv::test
