#pragma once
#include "support/testhttpserver.h"

#include <QByteArray>
#include <QSet>
#include <QStringList>

namespace zv::test {

// A generated site on 127.0.0.1 for collections of pages:
//   /page/N.html      page N (0 ... pages-1) with moviesPerPage movies,
//                     embedded as /movie/N/K.swf
//   /movie/N/K.swf    movie K of page N: movieBytes of its own (movie())
//   /index.html       a link to every page
// Pages in missing answer 404; pages in slow answer after slowMs; the first
// movie of a page in badMovie answers 500.
class CollectionSite {
public:
    struct Plan {
        int pages = 200;
        int moviesPerPage = 3;
        int movieBytes = 2000;
        QSet<int> missing;
        QSet<int> slow;
        QSet<int> badMovie;
        int slowMs = 300;
    };

    explicit CollectionSite(const Plan& plan);
    bool start() { return m_http.start(); }
    int port() const { return m_http.port(); }
    QString pageUrl(int page) const;
    QString movieUrl(int page, int movie) const;
    // Every page address, one per element.
    QStringList pageUrls() const;
    const Plan& plan() const { return m_plan; }

    // The bytes of movie K of page N: a movie header, then bytes made of N and K.
    static QByteArray movie(int page, int movie, int bytes);

private:
    Plan m_plan;
    TestHttpServer m_http;
};

} // namespace zv::test
