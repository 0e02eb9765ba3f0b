/*
 * Runs a recording HTTP stub with cpp-httplib on a loopback port, serving from a background
 * thread. Tests script answers per path through reply (a standing answer) and enqueue (one-shot
 * answers taken in order). Impl::handle, run on the server's threads, records each request, then
 * uses the first queued answer for its path, else the standing one, else a 404. One mutex guards
 * the recorded requests and both answer maps, so a test can script and inspect while requests
 * arrive. The destructor sets a stopping flag that cuts delayed answers short, stops the server
 * and joins its thread.
 */
#include "StubService.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

// The body is split at "&" before decoding, so an encoded "%26" stays inside its part; "+" becomes
// a blank before percent-decoding, so "%2B" stays "+". Example: "a=1+2&b=%26" gives "a=1 2" and
// "b=&".
QStringList StubRequest::lines() const
{
    QStringList out;
    for (const QByteArray &part : body.split('&')) {
        QByteArray p = part;
        p.replace('+', ' ');
        out << QUrl::fromPercentEncoding(p);
    }
    return out;
}

StubReply StubReply::envelope(int code, const QJsonValue &data)
{
    // QJsonObject keeps its keys sorted, so the compact text reads {"data":...,"returnCode":...}.
    QJsonObject object{{QStringLiteral("returnCode"), code}, {QStringLiteral("data"), data}};
    return raw(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

StubReply StubReply::raw(const QByteArray &body, const QByteArray &contentType)
{
    StubReply r;
    r.body = body;
    r.contentType = contentType;
    return r;
}

StubReply StubReply::redirect(const QString &to, int status)
{
    StubReply r;
    r.status = status;
    r.body = "moved";
    r.contentType = "text/plain";
    // A target starting with "http" is used as given; anything else becomes a path of the stub,
    // e.g. "b.do" gives "/b.do".
    const QString location = to.startsWith(QLatin1String("http")) ? to : QStringLiteral("/") + to;
    r.headers.append(qMakePair(QByteArray("Location"), location.toUtf8()));
    return r;
}

StubReply StubReply::withStatus(int code, const QByteArray &body)
{
    StubReply r;
    r.status = code;
    r.body = body;
    r.contentType = "text/plain";
    return r;
}

struct StubService::Impl
{
    httplib::Server server;
    std::thread thread;
    int port = 0;

    // Mutable so that the const readers can lock it.
    mutable std::mutex mutex;
    std::condition_variable stopped;
    bool stopping = false;
    QList<StubRequest> requests;
    std::map<QString, std::deque<StubReply>> queued;
    std::map<QString, StubReply> standing;

    void handle(const httplib::Request &req, httplib::Response &res)
    {
        StubRequest r;
        r.method = QString::fromStdString(req.method);
        // Dropping the leading "/" makes the path match the keys given to reply and enqueue; the
        // query stays only in target.
        r.path = QString::fromStdString(req.path).mid(1);
        r.target = QString::fromStdString(req.target);
        for (const auto &[name, value] : req.headers)
            r.headers.insert(QString::fromStdString(name).toLower(), QString::fromStdString(value));
        r.body = QByteArray::fromStdString(req.body);
        r.remotePort = req.remote_port;

        StubReply answer;
        bool found = false;
        {
            // The request is recorded under the same lock that picks its answer, so it is in
            // requests() even if the answer is delayed.
            std::lock_guard lock(mutex);
            requests.append(r);
            auto q = queued.find(r.path);
            if (q != queued.end() && !q->second.empty()) {
                answer = q->second.front();
                q->second.pop_front();
                found = true;
            } else if (auto s = standing.find(r.path); s != standing.end()) {
                answer = s->second;
                found = true;
            }
        }
        // A path with no scripted answer still gets a reply: a plain-text 404 naming the path.
        if (!found)
            answer = StubReply::withStatus(404, "no reply scripted for " + r.path.toUtf8());
        if (answer.delayMs > 0) {
            // Interruptible, so a stopping stub does not wait out a long stall.
            std::unique_lock lock(mutex);
            // wait_for releases the mutex while it waits, so other handlers and the test keep
            // working; it returns early once stopping is set.
            stopped.wait_for(lock, std::chrono::milliseconds(answer.delayMs), [this] { return stopping; });
        }
        res.status = answer.status;
        for (const auto &[name, value] : answer.headers)
            res.set_header(name.toStdString(), value.toStdString());
        res.set_content(answer.body.toStdString(), answer.contentType.toStdString());
    }
};

// The ".*" patterns route every GET and POST path to handle; bind_to_any_port picks a free port,
// and a port of zero or less is taken as failure.
StubService::StubService() : d(std::make_unique<Impl>())
{
    const auto handler = [this](const httplib::Request &req, httplib::Response &res) { d->handle(req, res); };
    d->server.Get(".*", handler);
    d->server.Post(".*", handler);
    d->port = d->server.bind_to_any_port("127.0.0.1");
    if (d->port <= 0)
        throw std::runtime_error("stub service: no loopback port");
    d->thread = std::thread([this] { d->server.listen_after_bind(); });
    // stop() is a no-op until the server runs, so a stub destroyed at once would never end.
    while (!d->server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// stopping is set under the lock before the notify, so a handler about to wait sees it and does
// not sleep out its delay; only then is the server stopped and its thread joined.
StubService::~StubService()
{
    {
        std::lock_guard lock(d->mutex);
        d->stopping = true;
    }
    d->stopped.notify_all();
    d->server.stop();
    d->thread.join();
}

QUrl StubService::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(d->port));
}

int StubService::port() const
{
    return d->port;
}

void StubService::reply(const QString &path, const StubReply &reply)
{
    std::lock_guard lock(d->mutex);
    d->standing[path] = reply;
}

void StubService::enqueue(const QString &path, const StubReply &reply)
{
    std::lock_guard lock(d->mutex);
    d->queued[path].push_back(reply);
}

QList<StubRequest> StubService::requests() const
{
    std::lock_guard lock(d->mutex);
    return d->requests;
}

QList<StubRequest> StubService::requests(const QString &path) const
{
    QList<StubRequest> out;
    // Copies the whole list under the lock through requests(), then filters the copy without
    // holding it.
    for (const StubRequest &r : requests()) {
        if (r.path == path)
            out.append(r);
    }
    return out;
}

StubRequest StubService::last() const
{
    std::lock_guard lock(d->mutex);
    if (d->requests.isEmpty()) {
        // With no request the test is failed but goes on, getting an empty default request.
        ADD_FAILURE() << "the stub service received no request";
        return StubRequest();
    }
    return d->requests.last();
}

int StubService::count() const
{
    std::lock_guard lock(d->mutex);
    return int(d->requests.size());
}

// Only the record is cleared; queued and standing answers stay scripted.
void StubService::clearRequests()
{
    std::lock_guard lock(d->mutex);
    d->requests.clear();
}
