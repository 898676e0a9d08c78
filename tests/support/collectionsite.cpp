/*
 * Serves a generated site through the wrapped TestHttpServer. The constructor registers routes for
 * pages, movies and an index, and each route answers from the Plan it holds by value, so a page's
 * HTML, its movie addresses and the movie bytes always agree. Movie content depends only on the
 * page and movie numbers, so a test can recompute the expected bytes with movie() instead of
 * storing them.
 */
#include "support/collectionsite.h"

#include <httplib.h>

#include <chrono>
#include <thread>

namespace zv::test {

CollectionSite::CollectionSite(const Plan& plan) : m_plan(plan)
{
    httplib::Server& server = m_http.server();
    // Headers and body go out as two writes: without this, each answer
    // waits for the client's delayed acknowledgement (about 40 ms).
    server.set_tcp_nodelay(true);
    server.Get(R"(/page/(\d+)\.html)", [this](const httplib::Request& req, httplib::Response& res) {
        const int page = std::stoi(req.matches[1]);
        // The missing check comes before the slow delay, so a page in both missing and slow
        // answers 404 at once. Pages in missing still serve their movies.
        if (page >= m_plan.pages || m_plan.missing.contains(page)) {
            res.status = 404;
            res.set_content("<html><body>no such page</body></html>", "text/html");
            return;
        }
        if (m_plan.slow.contains(page))
            std::this_thread::sleep_for(std::chrono::milliseconds(m_plan.slowMs));
        std::string html = "<html><head><title>page " + std::to_string(page) + "</title></head><body>\n";
        // With moviesPerPage 3, page 7 embeds /movie/7/0.swf, /movie/7/1.swf and /movie/7/2.swf.
        for (int k = 0; k < m_plan.moviesPerPage; ++k) {
            html += "<embed src=\"/movie/" + std::to_string(page) + "/" + std::to_string(k)
                    + ".swf\" width=\"100\" height=\"100\">\n";
        }
        html += "</body></html>\n";
        res.set_content(html, "text/html");
    });
    server.Get(R"(/movie/(\d+)/(\d+)\.swf)", [this](const httplib::Request& req, httplib::Response& res) {
        const int page = std::stoi(req.matches[1]);
        const int k = std::stoi(req.matches[2]);
        // Only movie 0 of a page in badMovie gets 500. Any other index outside the plan gets 404;
        // with 3 movies per page, /movie/5/3.swf is 404.
        if (page >= m_plan.pages || k >= m_plan.moviesPerPage || (k == 0 && m_plan.badMovie.contains(page))) {
            res.status = k == 0 && m_plan.badMovie.contains(page) ? 500 : 404;
            res.set_content("<html><body>no movie</body></html>", "text/html");
            return;
        }
        const QByteArray bytes = movie(page, k, m_plan.movieBytes);
        res.set_content(std::string(bytes.constData(), size_t(bytes.size())), "application/x-shockwave-flash");
    });
    server.Get("/index.html", [this](const httplib::Request&, httplib::Response& res) {
        std::string html = "<html><body>\n";
        for (int page = 0; page < m_plan.pages; ++page)
            html += "<a href=\"/page/" + std::to_string(page) + ".html\">page " + std::to_string(page) + "</a>\n";
        html += "</body></html>\n";
        res.set_content(html, "text/html");
    });
}

QString CollectionSite::pageUrl(int page) const
{
    return m_http.url(QStringLiteral("/page/%1.html").arg(page));
}

QString CollectionSite::movieUrl(int page, int movie) const
{
    return m_http.url(QStringLiteral("/movie/%1/%2.swf").arg(page).arg(movie));
}

QStringList CollectionSite::pageUrls() const
{
    QStringList urls;
    for (int page = 0; page < m_plan.pages; ++page)
        urls.append(pageUrl(page));
    return urls;
}

QByteArray CollectionSite::movie(int page, int movie, int bytes)
{
    QByteArray data("FWS");
    data.append(char(10));
    // The seed mixes page and movie, so each pair has a byte stream of its own. Each step advances
    // the state by a multiply-add modulo 2^32 and appends its top byte.
    quint32 state = quint32(page) * 2654435761u + quint32(movie) * 40503u + 1u;
    while (data.size() < bytes) {
        state = state * 1664525u + 1013904223u;
        data.append(char(state >> 24));
    }
    // The four header bytes are always kept. With bytes 2 the loop never runs and qMax(2, 4)
    // leaves all 4 header bytes.
    data.truncate(qMax(bytes, 4));
    return data;
}

} // namespace zv::test
