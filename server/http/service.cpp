/*
 * Answers named endpoint calls by looking up a registered Route, checking the caller unless the
 * route is public, and running its handler. Calls go in this order: handle or handleForm, then
 * guarded, then run, then identify, then the handler. Any exception from these steps becomes a
 * Reply with a code and JSON text. One database lease is opened per request, and identify and the
 * handler share it. makeService builds the service and registers every route group.
 */
#include "http/service.h"

#include "domain/errors.h"
#include "http/form.h"

#include <soci/error.h>

#include <iostream>

namespace zf {

// Returns the text as a quoted, escaped JSON string, which is the form every error reply carries.
std::string jsonString(const std::string &text)
{
    std::string out;
    appendJsonString(out, text);
    return out;
}

// m_accounts is built from m_config.accounts after the move, which works because m_config is
// declared before m_accounts.
Service::Service(Database &db, ServiceConfig config)
    : m_db(db), m_config(std::move(config)), m_accounts(db, m_config.accounts)
{
}

void Service::addRoute(const std::string &name, Route route)
{
    // A second route under the same name replaces the first.
    m_routes[name] = std::move(route);
}

std::vector<std::string> Service::quickRoutes() const
{
    std::vector<std::string> names;
    for (const auto &[name, route] : m_routes)
        if (route.quick)
            names.push_back(name);
    return names;
}

Principal Service::identify(Database::Lease &lease, const Route &route, const Params &params,
                            const std::string &bearer)
{
    Principal who;
    // A sent token is always checked, even with open access on; open access applies only when no
    // token is sent.
    if (!bearer.empty() || !m_config.compatOpenAccess) {
        if (bearer.empty())
            throw unauthorized("未登录或登录已失效，请重新登录");
        who = m_accounts.authenticate(lease, bearer);
    } else {
        // Open access trusts the shop the request names; loopback only (checked at start).
        auto it = params.find("enterpriseId");
        if (it == params.end())
            throw unauthorized("未登录或登录已失效，请重新登录");
        who.shopId = parseId(it->second, "店铺id");
        if (!AccountRepository(lease).shopById(who.shopId))
            throw unauthorized("店铺不存在");
        if (auto u = params.find("userId"); u != params.end())
            who.userId = parseId(u->second, "用户id");
        who.superUser = true;
    }
    // For a token caller, a sent enterpriseId must equal the token's shop; under open access the
    // shop came from this same parameter, so the check passes.
    if (auto it = params.find("enterpriseId"); it != params.end()) {
        if (parseId(it->second, "店铺id") != who.shopId)
            throw unauthorized("无权访问其他店铺的数据");
    } else if (route.needsShopParam) {
        throw badInput("缺少参数: 店铺id");
    }
    // Only a sent userId is compared: a token caller can't act as another user, and an open-access
    // caller without one keeps the default userId.
    if (auto it = params.find("userId"); it != params.end() && parseId(it->second, "用户id") != who.userId)
        throw unauthorized("用户与登录不符");
    if (!route.anyOf.empty()) {
        bool allowed = false;
        // One matching right is enough; the refusal message names only the first right's category.
        for (Right r : route.anyOf)
            allowed = allowed || who.has(r);
        if (!allowed)
            throw unauthorized(std::string("没有") + rightInfo(route.anyOf.front()).category + "权限");
    }
    return who;
}

Reply Service::handle(const std::string &name, const Params &params, const std::string &bearer,
                      const std::string &peer)
{
    return guarded(name, [&] { return run(name, params, bearer, peer); });
}

Reply Service::handleForm(const std::string &name, std::string_view body, const std::string &bearer,
                          const std::string &peer)
{
    // The form is decoded inside the guarded work, so a body that fails to decode is answered like
    // any other bad input.
    return guarded(name, [&] { return run(name, decodeForm(body), bearer, peer); });
}

Reply Service::run(const std::string &name, const Params &params, const std::string &bearer,
                   const std::string &peer)
{
    auto it = m_routes.find(name);
    if (it == m_routes.end())
        throw badInput("未知的接口: " + name);
    const Route &route = it->second;
    // The lease lives until run returns, covering identify and the handler.
    Database::Lease lease(m_db);
    Principal who;
    if (!route.isPublic)
        who = identify(lease, route, params, bearer);
    RequestContext ctx{params, lease, who, *this, peer};
    return route.handler(ctx);
}

Reply Service::guarded(const std::string &name, const std::function<Reply()> &work)
{
    try {
        return work();
    } catch (const DomainError &e) {
        switch (e.kind()) {
        case DomainError::Kind::BadInput:
            return {code::kBadInput, jsonString(e.what())};
        case DomainError::Kind::Refused:
            return {code::kRefused, jsonString(e.what())};
        case DomainError::Kind::Unauthorized:
            return {code::kUnauthorized, jsonString(e.what())};
        case DomainError::Kind::Busy:
            return {code::kBusy, jsonString(e.what())};
        case DomainError::Kind::AlreadyStored:
            // An already-stored result counts as success (10001), with the message as data.
            return {code::kOk, jsonString(e.what())};
        }
    } catch (const soci::soci_error &e) {
        // Without the statement context, which carries bound values from the request.
        std::cerr << "zhangfang-server: " << name << " failed: " << e.get_error_message() << std::endl;
    } catch (const std::exception &e) {
        std::cerr << "zhangfang-server: " << name << " failed: " << e.what() << std::endl;
    } catch (...) {
        std::cerr << "zhangfang-server: " << name << " failed with an unknown error" << std::endl;
    }
    // Reached only after a non-domain failure was logged; the client gets a generic message, and
    // details stay in the server log.
    return {code::kInternal, jsonString("服务器内部错误，请稍后再试")};
}

std::unique_ptr<Service> makeService(Database &db, ServiceConfig config)
{
    auto service = std::make_unique<Service>(db, std::move(config));
    registerLoginRoutes(*service);
    registerMasterDataRoutes(*service);
    registerBookkeepingRoutes(*service);
    registerPictureRoutes(*service);
    registerAnalysisRoutes(*service);
    return service;
}

} // namespace zf
