/*
 * Serves one movie only to requests carrying the expected cookie and, once it is set, the expected
 * Referer. All state lives in a shared State that the route's lambda holds a pointer to, so
 * setReferer() after serve() still takes effect. The mutex guards the referer and the counters
 * against the server's handler threads.
 */
#include "support/guardedmovie.h"

#include <QUuid>
#include <httplib.h>

namespace zv::test {

GuardedMovie::GuardedMovie(QByteArray cookie, QByteArray body) : m_state(std::make_shared<State>())
{
    m_state->cookie = std::move(cookie);
    m_state->body = std::move(body);
}

void GuardedMovie::setReferer(const QString& referer)
{
    std::lock_guard lock(m_state->mutex);
    m_state->referer = referer.toStdString();
}

void GuardedMovie::serve(httplib::Server& server, const std::string& path) const
{
    std::shared_ptr<State> state = m_state;
    server.Get(path, [state](const httplib::Request& request, httplib::Response& response) {
        const std::string cookies = request.get_header_value("Cookie");
        const std::string referer = request.get_header_value("Referer");
        // The cookie header lists "a=1; b=2": the wanted one must be one of them.
        bool hasCookie = false;
        const std::string wanted = state->cookie.toStdString();
        // Splits on ';' and strips leading spaces, so "a=1; sid=x" yields "a=1" and "sid=x". An
        // absent header gives one empty part.
        for (size_t at = 0; at <= cookies.size();) {
            size_t end = cookies.find(';', at);
            if (end == std::string::npos)
                end = cookies.size();
            std::string part = cookies.substr(at, end - at);
            while (!part.empty() && part.front() == ' ')
                part.erase(0, 1);
            if (part == wanted)
                hasCookie = true;
            at = end + 1;
        }
        std::lock_guard lock(state->mutex);
        const bool allowed = hasCookie && (state->referer.empty() || referer == state->referer);
        {
            ++state->seen.requests;
            // Refused requests are counted too, so requests minus served is the number of 403
            // answers.
            state->seen.served += allowed ? 1 : 0;
            state->seen.lastCookie = cookies;
            state->seen.lastReferer = referer;
        }
        if (!allowed) {
            response.status = 403;
            response.set_content("<html><body>Forbidden</body></html>", "text/html");
            return;
        }
        response.set_content(state->body.toStdString(), "application/x-shockwave-flash");
    });
}

GuardedMovie::Seen GuardedMovie::seen() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->seen;
}

QByteArray uniqueCookieValue()
{
    return QUuid::createUuid().toByteArray(QUuid::WithoutBraces).replace('-', "");
}

} // namespace zv::test
