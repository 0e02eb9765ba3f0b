// loginByUserNum.do: the user and shop record the client keeps for the session, plus a token;
// logout.do: ends that token.
#include "http/service.h"

namespace zf {

namespace {

Reply login(RequestContext &ctx)
{
    const std::string &shopName = requireParam(ctx.params, "enterpriseName", "店铺名称");
    const std::string &userNum = requireParam(ctx.params, "userNum", "用户名");
    const std::string &password = requireParam(ctx.params, "passWord", "密码");
    // The peer address goes to the accounts service along with the three required parameters, and
    // the reply is built only from the result it returns.
    LoginResult r = ctx.service.accounts().login(shopName, userNum, password, ctx.peer);

    // Every helper adds a trailing comma, so the token has to be written last, without one, to
    // close the object as valid JSON.
    std::string out = "{";
    auto text = [&](const char *key, const std::string &value) {
        out += '"';
        out += key;
        out += "\":";
        appendJsonString(out, value);
        out += ',';
    };
    auto number = [&](const char *key, long long value) {
        out += '"';
        out += key;
        out += "\":" + std::to_string(value) + ",";
    };
    text("address", r.user.address);
    text("email", r.user.email);
    text("enterpriseAddress", r.shop.address);
    number("enterpriseId", r.shop.id);
    text("enterpriseName", r.shop.name);
    text("enterprisePhone", r.shop.phone);
    text("fax", r.user.fax);
    text("phone", r.user.phone);
    number("superUser", r.user.superUser ? 1 : 0);
    number("userId", r.user.id);
    text("userName", r.user.name);
    text("userNum", r.user.num);
    number("valid", r.user.disabled ? 1 : 0);
    // A super user is sent 1 for every right, whatever its own set of rights holds.
    for (const RightInfo &info : allRights())
        number(info.replyKey, r.user.superUser || r.user.rights.count(info.right) ? 1 : 0);
    out += "\"token\":";
    appendJsonString(out, r.token);
    out += '}';
    return {code::kOk, out};
}

// The shop and user sent must be the token's (checked before this runs).
Reply logout(RequestContext &ctx)
{
    // The user id must be present, but its value is not used here; the token being ended is the
    // caller's, taken from ctx.who.
    requireParam(ctx.params, "userId", "用户id");
    ctx.service.accounts().logout(ctx.lease, ctx.who);
    return {code::kOk, jsonString("已退出登录")};
}

} // namespace

void registerLoginRoutes(Service &service)
{
    Route route;
    // Login is the only route here that needs no token and no shop parameter; logout keeps the
    // defaults of Route.
    route.isPublic = true;
    route.needsShopParam = false;
    route.handler = login;
    service.addRoute("loginByUserNum.do", route);

    Route out;
    out.handler = logout;
    service.addRoute("logout.do", out);
}

} // namespace zf
