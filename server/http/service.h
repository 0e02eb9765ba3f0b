#pragma once

#include "domain/accounts.h"
#include "domain/gate.h"
#include "domain/masterdata.h"
#include "domain/rights.h"
#include "http/json_rows.h"
#include "store/database.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zf {

/// What an endpoint answers: the reply code and the JSON text of `data`.
struct Reply
{
    int code = 10001;
    std::string data; ///< JSON text: an array, an object or a string
};

/// Reply codes of the envelope.
namespace code {
inline constexpr int kOk = 10001;
inline constexpr int kNothingProducts = 10002;
inline constexpr int kNothing = 10003;
inline constexpr int kBadInput = 10004;
inline constexpr int kRefused = 10005;
inline constexpr int kUnauthorized = 10006;
inline constexpr int kInternal = 10009;
inline constexpr int kBusy = 10009; ///< the envelope has no code of its own for "try again shortly"
} // namespace code

struct ServiceConfig
{
    AccountsConfig accounts;
    bool compatOpenAccess = false; ///< accept requests without a token (loopback only)
    bool allowNegativeStock = false;
    /// Hours an uploaded picture that no record names is kept before it is removed (at least 1).
    int uploadGraceHours = 24;
};

class Service;

/// Everything a handler gets: the decoded parameters, a database session for the whole
/// request, and who is asking (already checked against the route's rights and the shop).
struct RequestContext
{
    const Params &params;
    Database::Lease &lease;
    const Principal &who;
    Service &service;
    const std::string &peer; ///< the client's address as the transport saw it; empty in process
};

/// One endpoint: who may call it and what it does.
struct Route
{
    bool isPublic = false;         ///< no token needed (login)
    std::vector<Right> anyOf;      ///< the caller needs one of these; empty = any user of the shop
    bool needsShopParam = true;    ///< `enterpriseId` must be sent (and equal the token's shop)
    /// A read of one shop's master data, which takes well under a millisecond: the transport
    /// may answer it on its event threads instead of handing it to a worker thread.
    bool quick = false;
    std::function<Reply(RequestContext &)> handler;
};

/// The service without its transport: routes an endpoint name and decoded parameters to a
/// handler, checks the caller, and maps every failure to one reply code.
class Service
{
public:
    Service(Database &db, ServiceConfig config);

    Database &database() { return m_db; }
    Accounts &accounts() { return m_accounts; }
    const ServiceConfig &config() const { return m_config; }

    void addRoute(const std::string &name, Route route);
    bool hasRoute(const std::string &name) const { return m_routes.count(name) > 0; }
    /// The names of the routes marked quick.
    std::vector<std::string> quickRoutes() const;

    /// Runs endpoint `name` ("getAllProduct.do"). `bearer` is the token from the
    /// Authorization header, empty when none was sent; `peer` the client's address.
    Reply handle(const std::string &name, const Params &params, const std::string &bearer,
                 const std::string &peer = {});
    /// The same with the parameters still a form body (application/x-www-form-urlencoded): a
    /// body that does not decode is answered like any other bad parameter.
    Reply handleForm(const std::string &name, std::string_view body, const std::string &bearer,
                     const std::string &peer = {});

    /// The folder pictures are stored in and served from; empty: the service keeps none. The
    /// pictures already there under a name the service issues (stored before uploads were
    /// recorded) are recorded as uploaded now.
    void setPictureFolder(std::string folder);
    const std::string &pictureFolder() const { return m_pictureFolder; }
    /// Whether the picture `name` is served to the holder of `bearer`: only a picture this
    /// service stored, and only to a logged-in user of the shop that uploaded it. The transport
    /// asks before it serves any file of the folder.
    bool pictureVisible(const std::string &name, const std::string &bearer);

    /// How many pictures may be decoded at once (at least 1; 4 until set). The transport sets
    /// half its worker threads, so reads and bills always find a thread free; an upload that
    /// finds no slot free within a short wait is answered "busy" (10009).
    void setPictureDecoders(int decoders) { m_pictureDecoders.setLimit(decoders); }
    Gate &pictureDecoders() { return m_pictureDecoders; }
    /// Removes the stored pictures no record names that were uploaded more than the grace
    /// period ago (ServiceConfig::uploadGraceHours); returns their names.
    std::vector<std::string> sweepPictures(Database::Lease &lease);
    /// sweepPictures at most once a minute: uploads call it, so unused pictures go without a
    /// thread of their own. A failure is logged and is not the caller's.
    void sweepPicturesIfDue(Database::Lease &lease);

private:
    /// Runs `work` and turns whatever it throws into a reply: the one map from failures to
    /// reply codes.
    Reply guarded(const std::string &name, const std::function<Reply()> &work);
    Reply run(const std::string &name, const Params &params, const std::string &bearer, const std::string &peer);
    Principal identify(Database::Lease &lease, const Route &route, const Params &params, const std::string &bearer);

    Database &m_db;
    ServiceConfig m_config;
    Accounts m_accounts;
    std::map<std::string, Route> m_routes;
    std::string m_pictureFolder;
    Gate m_pictureDecoders{4};
    std::atomic<long long> m_lastPictureSweep{0};
};

/// JSON helpers for handlers.
std::string jsonString(const std::string &text);

/// Route registrations, one function per group of endpoints.
void registerLoginRoutes(Service &service);
void registerMasterDataRoutes(Service &service);
void registerBookkeepingRoutes(Service &service);
void registerPictureRoutes(Service &service);
void registerAnalysisRoutes(Service &service);

/// A service with every route of this build registered.
std::unique_ptr<Service> makeService(Database &db, ServiceConfig config);

} // namespace zf
