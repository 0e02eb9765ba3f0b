#pragma once

#include "base/ServiceError.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkRequest;

/// The logged-in user and shop, filled from the login reply. Integer fields are 0 and texts
/// empty before the first login.
struct LoginContext
{
    QString address;
    QString email;
    QString enterpriseAddress;
    int enterpriseId = 0;
    QString enterpriseName;
    QString enterprisePhone;
    QString fax;
    QString phone;
    int superUser = 0;
    int userId = 0;
    QString userName;
    QString userNum;
    int valid = 0;
    int costAuthority = 0;
    int customerAuthority = 0;
    int enterpriseAuthority = 0;
    int financeAuthority = 0;
    int productAuthority = 0;
    int purchaseAuthority = 0;
    int saleAuthority = 0;
    int stockAuthority = 0;
    int supplierAuthority = 0;
    /// Bearer credential issued by the service at login; empty when the service issues none.
    QString token;

    /// Fills every field from a login reply object. Integer fields accept a JSON integer,
    /// numeric text or true/false; a missing key leaves the field empty or 0.
    static LoginContext fromJson(const QJsonObject &object);
};

/// Where the gateway keeps the replies of lists, to answer from them when the service cannot
/// be reached (pickers and the scanner go on working while the network is down).
class ReplyCopies
{
public:
    virtual ~ReplyCopies() = default;
    /// A reply the service gave to the call.
    virtual void keep(const QString &endpoint, const QStringList &lines, const QString &replyText) = 0;
    /// The reply to use for a call the service could not be reached for; nothing when there
    /// is no copy to answer from.
    virtual std::optional<QString> answer(const QString &endpoint, const QStringList &lines) = 0;
};

/// The one gateway to the service. Stateless apart from its settings: every call makes its
/// own network manager, so no connection or cookie survives between calls (a Batch changes
/// that for its life only).
class ServiceClient
{
public:
    explicit ServiceClient(QUrl baseUrl = QUrl(QStringLiteral("http://127.0.0.1:8086/")));

    QUrl baseUrl() const { return m_baseUrl; }
    void setBaseUrl(const QUrl &url) { m_baseUrl = url; }

    /// Sent as "Authorization: Bearer TOKEN" while not empty.
    void setToken(const QString &token) { m_token = token; }
    QString token() const { return m_token; }

    /// How long a call may go without data before it fails (kTimeoutMs unless set).
    void setTimeoutMs(int ms) { m_timeoutMs = ms; }
    int timeoutMs() const { return m_timeoutMs; }

    /// Trusts the certificate authorities in a PEM or DER file for HTTPS, besides the system's
    /// (a shop's self-signed certificate). Empty path: the system's only. A file that gives no
    /// certificate makes every HTTPS call fail with the reason, never fall back silently.
    void setCaFile(const QString &path);
    QString caFile() const { return m_caFile; }
    /// The certificates in the file; the reason in Chinese when it gives none, else empty text.
    static QString readCaFile(const QString &path, QList<QSslCertificate> *certificates);

    /// Posts the lines form-encoded to base URL + endpoint ("getAllProduct.do?") and returns the
    /// body decoded as UTF-8. Waits with user input excluded. Throws ServiceError on failure.
    /// An empty endpoint sends nothing and returns empty text.
    QString PostForm(const QString &endpoint, const QStringList &lines) const;

    /// Replies of lists are kept in and, while the service cannot be reached, answered from
    /// `copies` (not owned; nullptr: none). Copies of this client share it.
    void setReplyCopies(ReplyCopies *copies) { m_copies = copies; }
    ReplyCopies *replyCopies() const { return m_copies; }

    /// True while a call of any client waits for its reply (its local event loop runs).
    static bool callInFlight();

    /// GETs base URL + "imgs/" + name and returns a 200 x 200, 24-bit BMP file image of it,
    /// stretched. Empty name: returns an empty array, sends nothing. Throws ServiceError.
    QByteArray FetchImage(const QString &name) const;

    /// The user's special folder by name ("Desktop"); empty when unknown.
    static QString ShellFolderPath(const QString &name);

    /// The form body of the lines: each name and value encoded separately (A-Z a-z 0-9 * - . _
    /// kept, blank as "+", other UTF-8 bytes as uppercase %XX), joined with "&".
    static QByteArray EncodeForm(const QStringList &lines);

    static constexpr int kTimeoutMs = 5000;
    static constexpr int kMaxRedirects = 15;

    /// While alive, the calls of this client share one HTTP client object instead of making one
    /// each: for a long run of small calls (the bulk import, the outbox's sender), where making
    /// the object costs more than the call. No cookie is kept, so nothing a call sends or
    /// receives reaches the next. By default each call still opens and closes its own
    /// connection; a batch with kept connections reuses them (they go with the batch), and may
    /// also send calls ahead of their turn (send/take), a few at once over parallel
    /// connections. A batch made while another lives takes over until it goes, then the outer
    /// one is in force again.
    class Batch
    {
    public:
        enum class Connections {
            ClosedAfterEachCall, ///< every call on a connection of its own
            KeptAlive,           ///< calls reuse the batch's open connections
        };
        /// What the batch's waits do with the user's clicks and keys.
        enum class Input {
            HeldBack, ///< delivered after the wait, as a single call does
            Taken,    ///< delivered at once; the caller keeps the rest of its window from acting
        };

        explicit Batch(const ServiceClient &service, Connections connections = Connections::ClosedAfterEachCall,
                       Input input = Input::HeldBack);
        ~Batch();
        Batch(const Batch &) = delete;
        Batch &operator=(const Batch &) = delete;

        using Ticket = quint64;
        /// Posts the lines as PostForm does but returns at once; the reply is collected with
        /// take(). Throws ServiceError only where PostForm would before sending anything.
        Ticket send(const QString &endpoint, const QStringList &lines);
        /// Runs `then` once the call's reply is in or it failed (at once when it already is).
        void whenDone(Ticket ticket, std::function<void()> then);
        /// Waits for the call's reply and returns it as PostForm would, or throws its failure.
        /// A ticket is taken once; an unknown one throws.
        QString take(Ticket ticket);
        /// Aborts every call not yet taken; their callbacks do not run.
        void dropAll();

    private:
        struct Pending;
        void settle(Ticket ticket);

        const ServiceClient &m_service;
        std::unique_ptr<QNetworkAccessManager> m_manager;
        std::map<Ticket, std::unique_ptr<Pending>> m_pending;
        Ticket m_next = 0;
        // The settings of the batch this one took over from, given back when it goes.
        QNetworkAccessManager *m_outerManager;
        bool m_outerKeepAlive;
        bool m_outerTakeInput;
    };

private:
    // The batch's client; never copied with the service client.
    struct BatchSlot
    {
        BatchSlot() = default;
        BatchSlot(const BatchSlot &) {}
        BatchSlot &operator=(const BatchSlot &) { return *this; }
        QNetworkAccessManager *manager = nullptr;
        bool keepAlive = false;
        bool takeInput = false;
    };

    // The request of a form post to the endpoint, as every call sends it.
    QNetworkRequest formRequest(const QString &endpoint) const;

    QUrl m_baseUrl;
    QString m_token;
    int m_timeoutMs = kTimeoutMs;
    QString m_caFile;
    QList<QSslCertificate> m_caCertificates;
    QString m_caProblem;
    mutable BatchSlot m_batch;
    ReplyCopies *m_copies = nullptr;
};

/// Ends the login `login` at the service (logout.do with the client's token), so the token is
/// refused from then on. Sends nothing when the client holds no token (a service that issues
/// none keeps no login). Never throws: returns why it failed, or empty text when the login is
/// over (also when the service no longer took the token).
QString logOut(const ServiceClient &service, const LoginContext &login);

/// How a page shows a failure reply.
enum class MessageForm { DataAlone, CodeEqualsData };

/// The reply envelope: returnCode and the text of data (a string's content, the JSON text of an
/// array or object, empty for null).
struct ServiceReply
{
    int returnCode = 0;
    QString dataText;

    /// Parses the reply text; throws ServiceError with the JSON reader's message when it is no JSON.
    static ServiceReply parse(const QString &replyText);
    /// As parse, but an inline array or object is not written back to text: dataText stays
    /// empty and payload() gives the value. For large list replies.
    static ServiceReply parseLean(const QString &replyText);

    bool ok() const { return returnCode == 10001; }
    /// The text of data parsed again as JSON; throws ServiceError when it is not JSON.
    QJsonValue payload() const;
    /// True when data came as an array or object rather than as text.
    bool hasInlineData() const { return !m_inline.isUndefined(); }
    /// "data" or "code=data".
    QString message(MessageForm form) const;
    /// True when the code is the page's nothing-found code (0: the page has none).
    bool isSilent(int silentCode) const { return silentCode != 0 && returnCode == silentCode; }

private:
    // data as the reply carried it when it was an array or object (undefined otherwise).
    QJsonValue m_inline = QJsonValue(QJsonValue::Undefined);
};

/// The text of a JSON value as stored in a record field: string as is, integers as digits,
/// fractions as number text, true/false, null as empty, arrays and objects as JSON text.
QString jsonValueText(const QJsonValue &value);
