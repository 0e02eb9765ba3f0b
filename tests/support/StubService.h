#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>

/// One request as the stub received it.
struct StubRequest
{
    QString method;            ///< "POST", "GET"
    QString path;              ///< without the leading "/": "getAllProduct.do", "imgs/a.png"
    QString target;            ///< the request target as sent: "/getAllProduct.do?"
    QMap<QString, QString> headers; ///< names in lower case
    QByteArray body;           ///< raw bytes
    int remotePort = 0;        ///< the caller's port: requests on one connection share it

    QString header(const QString &name) const { return headers.value(name.toLower()); }
    bool hasHeader(const QString &name) const { return headers.contains(name.toLower()); }
    /// The body split at "&" and decoded; for checking lines by name (wire tests use body).
    QStringList lines() const;
};

/// A scripted answer.
struct StubReply
{
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json; charset=utf-8";
    QList<QPair<QByteArray, QByteArray>> headers; ///< extra headers (Set-Cookie, Location…)
    int delayMs = 0;                              ///< wait this long before answering

    /// The JSON envelope {"returnCode":code,"data":data}.
    static StubReply envelope(int code, const QJsonValue &data);
    /// 10001 with data inline.
    static StubReply ok(const QJsonValue &data) { return envelope(10001, data); }
    /// A raw body as given (UTF-8 text, non-JSON, a picture…).
    static StubReply raw(const QByteArray &body, const QByteArray &contentType = "application/json; charset=utf-8");
    /// A redirect to another path of the stub ("b.do") or an absolute URL.
    static StubReply redirect(const QString &to, int status = 307);
    /// A non-success status with a small body.
    static StubReply withStatus(int code, const QByteArray &body = "error");
};

/// A recording HTTP service on an ephemeral loopback port, run in its own thread. Every request
/// is recorded; answers come from a queue per path first, then the standing reply for the path,
/// else 404.
///
///     StubService stub;
///     stub.reply("getAllProduct.do", R"({"returnCode":10001,"data":[]})");
///     ServiceClient client(stub.baseUrl());
///     client.PostForm("getAllProduct.do", {...});
///     EXPECT_EQ(stub.last().body, "enterpriseId=3&data=&pageSize=0");
class StubService
{
public:
    StubService();
    ~StubService();
    StubService(const StubService &) = delete;
    StubService &operator=(const StubService &) = delete;

    /// "http://127.0.0.1:PORT/"
    QUrl baseUrl() const;
    int port() const;

    /// Standing answer for every request to the path (endpoint or "imgs/name").
    void reply(const QString &path, const StubReply &reply);
    void reply(const QString &path, const QByteArray &body) { reply(path, StubReply::raw(body)); }
    void reply(const QString &path, const char *body) { reply(path, StubReply::raw(QByteArray(body))); }
    /// One-shot answer, used before the standing one; several queue up in order.
    void enqueue(const QString &path, const StubReply &reply);
    void enqueue(const QString &path, const QByteArray &body) { enqueue(path, StubReply::raw(body)); }

    QList<StubRequest> requests() const;
    /// Requests to one path.
    QList<StubRequest> requests(const QString &path) const;
    /// The last request; fails the current test when there is none.
    StubRequest last() const;
    int count() const;
    void clearRequests();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
