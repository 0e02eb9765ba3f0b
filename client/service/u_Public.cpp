/*
 * Sends form-encoded POSTs and image GETs to the service and waits for each reply in a local event
 * loop, following redirects itself and turning every failure into a ServiceError marked
 * unreachable or not. PostForm and FetchImage build a request with makeRequest and hand it to
 * transfer, which repeats an Exchange's start, waitFor and settle until a body arrives or settle
 * throws. A Batch lends the client its own manager, keep-alive and input settings for its
 * lifetime, restores the outer ones when destroyed, and runs several Exchanges at once under
 * numbered tickets. g_callsInFlight, raised by each InFlight guard, is the state that callInFlight
 * reads. The rest parses service replies, reads CA files and maps JSON values to text and
 * integers.
 */
#include "service/u_Public.h"

#include "base/NumberText.h"

#include <QBuffer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QSslConfiguration>
#include <QSslError>
#include <QStandardPaths>

#include <memory>
#include <optional>

namespace {

constexpr int kSuccessCode = 10001;
// The returnCode for a token the service no longer accepts; logOut treats it as nothing left to
// end.
constexpr int kUnauthorizedCode = 10006;

QUrl serviceUrl(const QUrl &base, const QString &path)
{
    return QUrl(base.toString() + path, QUrl::TolerantMode);
}

QNetworkRequest makeRequest(const QUrl &url, const QString &token, const QList<QSslCertificate> &authorities,
                            int timeoutMs, bool keepAlive)
{
    QNetworkRequest request(url);
    // Peers are always verified; a shop's own authority is trusted beside the system's.
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!authorities.isEmpty())
        tls.addCaCertificates(authorities);
    request.setSslConfiguration(tls);
    // Redirects are followed here, not by Qt, so a POST keeps its body on 307/308.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // The time-out counts time without data, not the length of the whole call; settle reports it
    // as "Read timed out".
    request.setTransferTimeout(timeoutMs);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // Always goes to the network, so being offline shows up as a failure, and PostForm alone
    // decides whether a saved copy may answer instead.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    // Nothing of one call reaches the next, also when calls share a client object.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    // Without keep-alive the server closes the connection after the reply; only a kept-alive Batch
    // lets calls share connections.
    if (!keepAlive)
        request.setRawHeader("Connection", "close");
    // An empty token sends no Authorization header at all.
    if (!token.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    return request;
}

// Failures of the network between client and service, after which the same request may be
// sent again later: no connection, no route, no answer in time, or the answer broken off.
// A TLS verification failure is not one: sending again does not make the peer trustworthy.
bool isUnreachable(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
        return true;
    default:
        return false;
    }
}

// A gateway in front of the service saying the service is not there.
bool isGatewayFailure(int status)
{
    // These come with a valid status attribute, so settle throws them from its status branch as
    // Unreachable, which lets PostForm answer from a saved copy.
    return status == 502 || status == 503 || status == 504;
}

// Counts calls waiting for their reply, so background work can keep out of a call's loop.
int g_callsInFlight = 0;

// The destructor also runs when transfer or take throws, so the counter never stays raised after a
// failure.
struct InFlight
{
    InFlight() { ++g_callsInFlight; }
    ~InFlight() { --g_callsInFlight; }
};

bool isRedirect(int status)
{
    // Only these are followed, and only when a Location is also present; any other 3xx, or a 302
    // without a Location, fails as a non-success status.
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// One call on the wire: the request, sent again to where a redirect points (up to
// kMaxRedirects), until it gives a body or fails.
class Exchange
{
public:
    // Request, verb and body are kept by value because a redirect rewrites all three before
    // sending again.
    Exchange(QNetworkRequest request, QByteArray verb, QByteArray body)
        : m_request(std::move(request)), m_verb(std::move(verb)), m_body(std::move(body))
    {
    }

    void start(QNetworkAccessManager &manager)
    {
        // Errors of the previous reply are cleared so a TLS message always describes the current
        // target.
        m_tlsErrors.clear();
        // A redirect is followed from within the reply's own finished signal: the old reply
        // goes once that is over.
        if (m_reply)
            m_reply.release()->deleteLater();
        // Any verb other than "POST" is sent as GET.
        m_reply.reset(m_verb == "POST" ? manager.post(m_request, m_body) : manager.get(m_request));
        // The reply is the connection's context, so the lambda stops being called once the reply
        // is deleted.
        QObject::connect(m_reply.get(), &QNetworkReply::sslErrors, m_reply.get(),
                         [this](const QList<QSslError> &errors) { m_tlsErrors += errors; });
    }

    QNetworkReply *reply() const { return m_reply.get(); }

    // Once the reply has finished: true with the body in `out`, false when a redirect was sent
    // (wait for the reply again). Throws the failure's message: the status line for a
    // non-success status.
    bool settle(QNetworkAccessManager &manager, QByteArray *out)
    {
        // Needs start to have run, so m_reply is set.
        QNetworkReply &reply = *m_reply;
        const QVariant statusAttribute = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const int status = statusAttribute.toInt();
        const QUrl location = reply.attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
        if (isRedirect(status) && location.isValid()) {
            // With kMaxRedirects at N, N redirects are followed and the next one throws.
            if (m_redirects == ServiceClient::kMaxRedirects)
                throw ServiceError(QStringLiteral("Too many redirects (more than %1)").arg(ServiceClient::kMaxRedirects));
            ++m_redirects;
            // Resolving against the current URL makes a relative Location such as "/x" work.
            const QUrl target = reply.url().resolved(location);
            // A step down from https to http is refused; http to https is followed.
            if (reply.url().scheme() == QLatin1String("https") && target.scheme() != QLatin1String("https"))
                throw ServiceError(QStringLiteral("Refused redirect from HTTPS to %1").arg(target.toString()));
            // As browsers do: 303, and 301/302 after a POST, continue as GET without the body.
            if (status == 303 || ((status == 301 || status == 302) && m_verb == "POST")) {
                m_verb = "GET";
                m_body.clear();
                // The body is gone, so its content type must go with it.
                m_request.setHeader(QNetworkRequest::ContentTypeHeader, QVariant());
            }
            // The credential is for the service only: it does not follow a redirect elsewhere.
            if (target.scheme() != reply.url().scheme() || target.host() != reply.url().host()
                || target.port() != reply.url().port())
                m_request.setRawHeader("Authorization", QByteArray());
            m_request.setUrl(target);
            start(manager);
            // start has replaced the reply; returning false makes the caller wait on the new one.
            return false;
        }
        // The status attribute is invalid when no HTTP answer came at all, so those failures fall
        // through to the network-error checks. A 404 throws "HTTP/1.1 404 Not Found" as Other;
        // trimmed drops the trailing space when no reason phrase was given.
        if (statusAttribute.isValid() && (status < 200 || status > 299)) {
            const QString reason = reply.attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
            throw ServiceError(QStringLiteral("HTTP/1.1 %1 %2").arg(status).arg(reason).trimmed(),
                               isGatewayFailure(status) ? ServiceError::Reach::Unreachable : ServiceError::Reach::Other);
        }
        if (reply.error() == QNetworkReply::OperationCanceledError || reply.error() == QNetworkReply::TimeoutError) {
            // The only cancel is the transfer time-out; say so instead of "Operation canceled".
            throw ServiceError(QStringLiteral("Read timed out (%1 ms without data)").arg(m_request.transferTimeout()),
                               ServiceError::Reach::Unreachable);
        }
        if (reply.error() == QNetworkReply::SslHandshakeFailedError) {
            // The first collected sslErrors entry names the concrete cause, which is more useful
            // than the generic handshake text.
            const QString reason = m_tlsErrors.isEmpty() ? reply.errorString() : m_tlsErrors.first().errorString();
            throw ServiceError(QStringLiteral("服务器证书未通过验证（%1）。服务器使用自己签发的证书时，"
                                              "请在“服务器设置”中指定它的CA证书文件。")
                                   .arg(reason));
        }
        if (reply.error() != QNetworkReply::NoError)
            throw ServiceError(reply.errorString(), isUnreachable(reply.error()) ? ServiceError::Reach::Unreachable
                                                                                 : ServiceError::Reach::Other);
        *out = reply.readAll();
        return true;
    }

private:
    QNetworkRequest m_request;
    QByteArray m_verb;
    QByteArray m_body;
    int m_redirects = 0;
    std::unique_ptr<QNetworkReply> m_reply;
    QList<QSslError> m_tlsErrors;
};

// Runs a local event loop until the reply has finished. User input waits for later unless
// `takeInput`; the window still repaints either way.
void waitFor(QNetworkReply *reply, bool takeInput)
{
    // A finished reply emits finished no more, so starting the loop here would never return.
    if (reply->isFinished())
        return;
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec(takeInput ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
}

// Sends the request and waits for its body, following redirects. Throws ServiceError.
QByteArray transfer(QNetworkAccessManager &manager, QNetworkRequest request, QByteArray verb, QByteArray body,
                    bool takeInput = false)
{
    // The guard covers every redirect of the call and is released when settle throws.
    const InFlight inFlight;
    Exchange call(std::move(request), std::move(verb), std::move(body));
    call.start(manager);
    QByteArray out;
    // Each false from settle means a new reply was started; the loop is bounded because settle
    // throws after kMaxRedirects.
    for (;;) {
        waitFor(call.reply(), takeInput);
        if (call.settle(manager, &out))
            return out;
    }
}

bool keptAsIs(uchar c)
{
    // Everything else is percent-encoded, including '~', which becomes "%7E".
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' || c == '-'
           || c == '.' || c == '_';
}

// Percent-encodes the UTF-8 bytes with upper-case hex digits and turns a space into '+': "a b&c"
// gives "a+b%26c", and each Chinese character becomes three %XX groups.
void encodePart(QByteArray &out, QStringView text)
{
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray bytes = text.toUtf8();
    for (const char ch : bytes) {
        const uchar c = uchar(ch);
        if (keptAsIs(c)) {
            out += char(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            // High nibble first, then low: the byte 0x26 writes '2' then '6'.
            out += hex[c >> 4];
            out += hex[c & 0xf];
        }
    }
}

// Booleans give 1 or 0; a double that is not an exact integer is truncated, so 3.7 gives 3. A
// string is tried as integer text first, then as number text truncated the same way; null,
// missing, arrays, objects and unreadable text all give 0. The result is narrowed from 64 bits to
// int.
int jsonInteger(const QJsonValue &value)
{
    if (value.isBool())
        return value.toBool() ? 1 : 0;
    if (value.isDouble())
        return int(value.toInteger(qint64(value.toDouble())));
    if (value.isString()) {
        qint64 number = 0;
        if (readInteger(value.toString(), &number))
            return int(number);
        double d = 0;
        if (readNumber(value.toString(), &d))
            return int(d);
    }
    return 0;
}

} // namespace

// Never throws: a missing key gives empty text or 0.
LoginContext LoginContext::fromJson(const QJsonObject &object)
{
    const auto text = [&](const char *key) { return jsonValueText(object.value(QLatin1String(key))); };
    const auto integer = [&](const char *key) { return jsonInteger(object.value(QLatin1String(key))); };
    LoginContext c;
    c.address = text("address");
    c.email = text("email");
    c.enterpriseAddress = text("enterpriseAddress");
    c.enterpriseId = integer("enterpriseId");
    c.enterpriseName = text("enterpriseName");
    c.enterprisePhone = text("enterprisePhone");
    c.fax = text("fax");
    c.phone = text("phone");
    c.superUser = integer("superUser");
    c.userId = integer("userId");
    c.userName = text("userName");
    c.userNum = text("userNum");
    c.valid = integer("valid");
    c.costAuthority = integer("costAuthority");
    c.customerAuthority = integer("customerAuthority");
    c.enterpriseAuthority = integer("enterpriseAuthority");
    c.financeAuthority = integer("financeAuthority");
    c.productAuthority = integer("productAuthority");
    c.purchaseAuthority = integer("purchaseAuthority");
    c.saleAuthority = integer("saleAuthority");
    c.stockAuthority = integer("stockAuthority");
    c.supplierAuthority = integer("supplierAuthority");
    c.token = text("token");
    return c;
}

ServiceClient::ServiceClient(QUrl baseUrl) : m_baseUrl(std::move(baseUrl)) {}

// True while any transfer or Batch::take is waiting in its loop, nested ones included.
bool ServiceClient::callInFlight()
{
    return g_callsInFlight > 0;
}

// Each line is split at its first '=' and both sides are encoded on their own, so {"a=1=2", "b c"}
// gives "a=1%3D2&b+c". A line without '=' is encoded whole, and an empty list gives an empty body.
QByteArray ServiceClient::EncodeForm(const QStringList &lines)
{
    QByteArray out;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0)
            out += '&';
        const QString &line = lines[i];
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0) {
            encodePart(out, line);
        } else {
            encodePart(out, QStringView(line).left(eq));
            out += '=';
            encodePart(out, QStringView(line).mid(eq + 1));
        }
    }
    return out;
}

QNetworkRequest ServiceClient::formRequest(const QString &endpoint) const
{
    // "logout.do" becomes "logout.do?"; an endpoint already ending in '?' is kept as is.
    const QString path = endpoint.endsWith(u'?') ? endpoint : endpoint + u'?';
    // A CA file problem only blocks https calls, and it throws before anything is sent; plain http
    // still proceeds.
    if (!m_caProblem.isEmpty() && m_baseUrl.scheme() == QLatin1String("https"))
        throw ServiceError(m_caProblem);
    QNetworkRequest request =
        makeRequest(serviceUrl(m_baseUrl, path), m_token, m_caCertificates, m_timeoutMs, m_batch.keepAlive);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    return request;
}

QString ServiceClient::PostForm(const QString &endpoint, const QStringList &lines) const
{
    // An empty endpoint gives an empty reply without any network call.
    if (endpoint.isEmpty())
        return QString();
    const QNetworkRequest request = formRequest(endpoint);
    // A manager per call, unless a batch lends one: no cookie lives on either way, and a
    // connection only for a kept-alive batch's life.
    std::optional<QNetworkAccessManager> own;
    // The call's own manager is destroyed when PostForm returns, taking its connections and
    // cookies with it.
    QNetworkAccessManager &manager = m_batch.manager ? *m_batch.manager : own.emplace();
    QString replyText;
    try {
        replyText = QString::fromUtf8(transfer(manager, request, "POST", EncodeForm(lines), m_batch.takeInput));
    } catch (const ServiceError &e) {
        // Only an unreachable failure may be answered from a copy; a refusal, a TLS failure or a
        // missing copy rethrows the original error.
        if (m_copies && e.unreachable()) {
            if (std::optional<QString> copy = m_copies->answer(endpoint, lines))
                return *copy;
        }
        throw;
    }
    // The reply is stored before it is parsed, so any returnCode is kept.
    if (m_copies)
        m_copies->keep(endpoint, lines, replyText);
    return replyText;
}

// Fetches "imgs/" + name unencoded, stretches the picture to 200x200 on white without keeping its
// aspect, so transparent parts show white, and returns it as BMP bytes. An empty or undecodable
// body throws; no saved copy is consulted.
QByteArray ServiceClient::FetchImage(const QString &name) const
{
    if (name.isEmpty())
        return QByteArray();
    if (!m_caProblem.isEmpty() && m_baseUrl.scheme() == QLatin1String("https"))
        throw ServiceError(m_caProblem);
    std::optional<QNetworkAccessManager> own;
    QNetworkAccessManager &manager = m_batch.manager ? *m_batch.manager : own.emplace();
    const QByteArray body = transfer(
        manager,
        makeRequest(serviceUrl(m_baseUrl, QStringLiteral("imgs/") + name), m_token, m_caCertificates, m_timeoutMs,
                    m_batch.keepAlive),
        "GET", {}, m_batch.takeInput);

    QImage picture;
    if (body.isEmpty() || !picture.loadFromData(body))
        throw ServiceError(QStringLiteral("Unsupported stream format"));
    QImage bitmap(200, 200, QImage::Format_RGB888);
    bitmap.fill(Qt::white);
    {
        QPainter painter(&bitmap);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRect(0, 0, 200, 200), picture);
    }
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    if (!bitmap.save(&buffer, "BMP"))
        throw ServiceError(QStringLiteral("Unsupported stream format"));
    return out;
}

// Per-ticket state: `then` is the callback whenDone left, and `waiting` points to the loop take
// runs while it waits.
struct ServiceClient::Batch::Pending
{
    std::unique_ptr<Exchange> call;
    bool done = false;
    QByteArray body;
    std::optional<ServiceError> failure;
    std::function<void()> then;
    QEventLoop *waiting = nullptr;
};

// The outer settings are saved so a nested Batch, when destroyed, returns the client to the
// enclosing Batch's settings.
ServiceClient::Batch::Batch(const ServiceClient &service, Connections connections, Input input)
    : m_service(service), m_manager(std::make_unique<QNetworkAccessManager>()),
      m_outerManager(service.m_batch.manager), m_outerKeepAlive(service.m_batch.keepAlive),
      m_outerTakeInput(service.m_batch.takeInput)
{
    // From here on every PostForm and FetchImage on this client uses the batch's manager and
    // settings, not only send.
    m_service.m_batch.manager = m_manager.get();
    m_service.m_batch.keepAlive = connections == Connections::KeptAlive;
    m_service.m_batch.takeInput = input == Input::Taken;
}

ServiceClient::Batch::~Batch()
{
    // Dropping first means no settle can run against a restored client.
    dropAll();
    m_service.m_batch.manager = m_outerManager;
    m_service.m_batch.keepAlive = m_outerKeepAlive;
    m_service.m_batch.takeInput = m_outerTakeInput;
}

ServiceClient::Batch::Ticket ServiceClient::Batch::send(const QString &endpoint, const QStringList &lines)
{
    // Tickets count up from m_next, starting at 1 for a new Batch.
    const Ticket ticket = ++m_next;
    auto pending = std::make_unique<Pending>();
    // formRequest may throw here, before anything is stored or sent.
    pending->call = std::make_unique<Exchange>(m_service.formRequest(endpoint), "POST", EncodeForm(lines));
    pending->call->start(*m_manager);
    // The manager is the connection's context, so the connection ends when the Batch destroys its
    // manager.
    QObject::connect(pending->call->reply(), &QNetworkReply::finished, m_manager.get(),
                     [this, ticket] { settle(ticket); });
    m_pending.emplace(ticket, std::move(pending));
    return ticket;
}

// A ticket already taken, dropped or done is ignored. A failure is stored rather than thrown,
// because this runs from the reply's finished signal; take throws it later.
void ServiceClient::Batch::settle(Ticket ticket)
{
    const auto it = m_pending.find(ticket);
    if (it == m_pending.end() || it->second->done)
        return;
    Pending &p = *it->second;
    try {
        if (!p.call->settle(*m_manager, &p.body)) {
            // Redirected: the same call goes on to the new address.
            QObject::connect(p.call->reply(), &QNetworkReply::finished, m_manager.get(),
                             [this, ticket] { settle(ticket); });
            return;
        }
    } catch (const ServiceError &e) {
        p.failure = e;
    }
    p.done = true;
    if (p.waiting)
        p.waiting->quit();
    if (p.then) {
        // The callback is moved out and cleared before it runs, so it runs once and never touches
        // `p` if it calls take and frees the entry.
        const std::function<void()> then = std::move(p.then);
        p.then = nullptr;
        then();
    }
}

// An unknown ticket drops the callback silently; a finished one runs it at once; otherwise it
// replaces any earlier callback.
void ServiceClient::Batch::whenDone(Ticket ticket, std::function<void()> then)
{
    const auto it = m_pending.find(ticket);
    if (it == m_pending.end())
        return;
    if (it->second->done)
        then();
    else
        it->second->then = std::move(then);
}

// Each ticket can be taken once; afterwards it is unknown and throws "没有这个请求". A finished ticket
// returns at once without raising the in-flight count.
QString ServiceClient::Batch::take(Ticket ticket)
{
    const auto it = m_pending.find(ticket);
    if (it == m_pending.end())
        throw ServiceError(QStringLiteral("没有这个请求"));
    Pending *p = it->second.get();
    if (!p->done) {
        const InFlight inFlight;
        QEventLoop loop;
        p->waiting = &loop;
        // The loop ends when settle or dropAll quits it.
        loop.exec(m_service.m_batch.takeInput ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
        // The loop may have ended for a drop instead of the reply.
        const auto still = m_pending.find(ticket);
        if (still == m_pending.end())
            throw ServiceError(QStringLiteral("请求已取消"));
        p->waiting = nullptr;
    }
    // Moved out and erased, so the Pending and its reply are freed when take returns or throws.
    std::unique_ptr<Pending> taken = std::move(m_pending.find(ticket)->second);
    m_pending.erase(ticket);
    if (!taken->done)
        throw ServiceError(QStringLiteral("请求已取消"));
    if (taken->failure)
        throw *taken->failure;
    return QString::fromUtf8(taken->body);
}

void ServiceClient::Batch::dropAll()
{
    std::map<Ticket, std::unique_ptr<Pending>> dropped;
    // Swapping first leaves m_pending empty, so any settle reached during abort finds no ticket.
    dropped.swap(m_pending);
    for (auto &[ticket, p] : dropped) {
        if (p->waiting)
            p->waiting->quit();
        if (p->call && p->call->reply()) {
            // Disconnected before abort so the aborted reply's finished signal does not reach
            // settle; pending whenDone callbacks never run, and everything is freed when `dropped`
            // goes out of scope.
            p->call->reply()->disconnect(m_manager.get());
            p->call->reply()->abort();
        }
    }
}

// Problems are not thrown here; they are kept and reported on every https call. An empty path
// clears both the certificates and the problem.
void ServiceClient::setCaFile(const QString &path)
{
    m_caFile = path;
    m_caCertificates.clear();
    m_caProblem = readCaFile(path, &m_caCertificates);
}

// Returns an empty string on success or for an empty path, otherwise the message to show.
QString ServiceClient::readCaFile(const QString &path, QList<QSslCertificate> *certificates)
{
    certificates->clear();
    if (path.isEmpty())
        return QString();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("无法读取CA证书文件“%1”：%2").arg(path, file.errorString());
    // A certificate file is a few kilobytes; a bundle a few hundred.
    const QByteArray data = file.read(4 * 1024 * 1024);
    QList<QSslCertificate> found = QSslCertificate::fromData(data, QSsl::Pem);
    if (found.isEmpty())
        found = QSslCertificate::fromData(data, QSsl::Der);
    found.removeIf([](const QSslCertificate &c) { return c.isNull(); });
    if (found.isEmpty())
        return QStringLiteral("文件“%1”不是CA证书（应为PEM或DER格式的证书）").arg(path);
    *certificates = found;
    return QString();
}

// Names match without regard to case; an unknown name gives an empty path, and "AppData" maps to
// the generic data folder.
QString ServiceClient::ShellFolderPath(const QString &name)
{
    static const struct
    {
        const char *name;
        QStandardPaths::StandardLocation location;
    } folders[] = {
        {"Desktop", QStandardPaths::DesktopLocation},      {"Personal", QStandardPaths::DocumentsLocation},
        {"My Pictures", QStandardPaths::PicturesLocation}, {"My Music", QStandardPaths::MusicLocation},
        {"My Video", QStandardPaths::MoviesLocation},      {"AppData", QStandardPaths::GenericDataLocation},
        {"Fonts", QStandardPaths::FontsLocation},
    };
    for (const auto &folder : folders) {
        if (name.compare(QLatin1String(folder.name), Qt::CaseInsensitive) == 0)
            return QStandardPaths::writableLocation(folder.location);
    }
    return QString();
}

// Unlike parseLean, dataText is also filled for inline array or object data, as compact JSON.
ServiceReply ServiceReply::parse(const QString &replyText)
{
    ServiceReply reply = parseLean(replyText);
    if (!reply.m_inline.isUndefined() && reply.dataText.isEmpty())
        reply.dataText = jsonValueText(reply.m_inline);
    return reply;
}

// Invalid JSON throws the parser's message, and a non-object throws too; a missing returnCode
// reads as 0. When data is a string such as "[1,2]", only its text is kept and payload parses it
// later.
ServiceReply ServiceReply::parseLean(const QString &replyText)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(replyText.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        throw ServiceError(error.errorString());
    if (!doc.isObject())
        throw ServiceError(QStringLiteral("服务的回复不是JSON对象"));
    const QJsonObject object = doc.object();
    ServiceReply reply;
    reply.returnCode = jsonInteger(object.value(QLatin1String("returnCode")));
    const QJsonValue data = object.value(QLatin1String("data"));
    if (data.isArray() || data.isObject())
        reply.m_inline = data;
    // A failure's data is its message: always keep its text.
    if (reply.m_inline.isUndefined() || !reply.ok())
        reply.dataText = jsonValueText(data);
    return reply;
}

QJsonValue ServiceReply::payload() const
{
    // Inline data is the same JSON its text would parse to; skip the second parse.
    if (!m_inline.isUndefined())
        return m_inline;
    // Wrapped in brackets so any JSON value, not only arrays and objects, parses.
    QJsonParseError error{};
    // dataText "5" becomes "[5]" and yields 5; an empty text gives "[]", and "1,2" gives two
    // elements, both of which throw "data不是一个JSON值".
    const QJsonDocument doc = QJsonDocument::fromJson("[" + dataText.toUtf8() + "]", &error);
    if (error.error != QJsonParseError::NoError || doc.array().size() != 1)
        throw ServiceError(error.error != QJsonParseError::NoError ? error.errorString()
                                                                   : QStringLiteral("data不是一个JSON值"));
    return doc.array().first();
}

QString ServiceReply::message(MessageForm form) const
{
    if (form == MessageForm::CodeEqualsData)
        return QString::number(returnCode) + u'=' + dataText;
    return dataText;
}

QString jsonValueText(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double: {
        // Integers (stored exactly as 64-bit by the reader) keep every digit.
        constexpr qint64 kNotInteger = std::numeric_limits<qint64>::min();
        // A double too large for 64 bits, such as 1e20, fails here and is formatted by numberText.
        const qint64 integer = value.toInteger(kNotInteger);
        if (integer != kNotInteger)
            return QString::number(integer);
        return numberText(value.toDouble());
    }
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    return QString();
}

QString logOut(const ServiceClient &service, const LoginContext &login)
{
    // Without a token there is no session to end and nothing is sent.
    if (service.token().isEmpty())
        return QString();
    try {
        const ServiceReply reply = ServiceReply::parse(service.PostForm(
            QStringLiteral("logout.do?"), {QStringLiteral("enterpriseId=") + QString::number(login.enterpriseId),
                                           QStringLiteral("userId=") + QString::number(login.userId)}));
        // 10006: the service no longer takes the token (expired, revoked): nothing left to end.
        if (reply.ok() || reply.returnCode == kUnauthorizedCode)
            return QString();
        return reply.message(MessageForm::CodeEqualsData);
    } catch (const ServiceError &e) {
        // Failures come back as text, so logOut never throws a ServiceError to its caller.
        return e.message();
    }
}
