// The three endpoints of each master-data kind: getAll<Kind>.do, add<Kind>.do, set<Kind>.do.
#include "http/service.h"

namespace zf {

namespace {

std::string rowsJson(const Kind &kind, const std::vector<Record> &rows)
{
    std::string out;
    out.reserve(rows.size() * 64 * kind.fields.size() / 4 + 2);
    out += '[';
    for (std::size_t r = 0; r < rows.size(); ++r) {
        if (r)
            out += ',';
        out += '{';
        for (std::size_t c = 0; c < kind.fields.size(); ++c) {
            const Field &f = kind.fields[c];
            if (c)
                out += ',';
            out += '"';
            out += f.key;
            out += "\":";
            // Ids and the state travel as JSON integers; everything else as text.
            if (f.type == FieldType::Id || f.type == FieldType::Flag)
                out += rows[r].values[c];
            else
                appendJsonString(out, rows[r].values[c]);
        }
        out += '}';
    }
    out += ']';
    return out;
}

void addKind(Service &service, const Kind &kind)
{
    Route list;
    list.handler = [&kind](RequestContext &ctx) -> Reply {
        std::vector<Record> rows = MasterData::list(ctx.lease, kind, ctx.who.shopId, ctx.params);
        if (rows.empty() && kind.nothingFoundCode != code::kOk)
            return {kind.nothingFoundCode, jsonString("没有找到符合条件的" + kind.label)};
        return {code::kOk, rowsJson(kind, rows)};
    };
    service.addRoute("getAll" + kind.name + ".do", list);

    Route add;
    add.anyOf = {kind.writeRight};
    add.handler = [&kind](RequestContext &ctx) -> Reply {
        MasterData::add(ctx.lease, kind, ctx.who.shopId, ctx.params);
        return {code::kOk, jsonString("添加成功")};
    };
    service.addRoute("add" + kind.name + ".do", add);

    Route set;
    set.anyOf = {kind.writeRight};
    set.handler = [&kind](RequestContext &ctx) -> Reply {
        MasterData::set(ctx.lease, kind, ctx.who.shopId, ctx.params);
        return {code::kOk, jsonString("修改成功")};
    };
    service.addRoute("set" + kind.name + ".do", set);
}

} // namespace

void registerMasterDataRoutes(Service &service)
{
    for (const Kind &kind : kinds())
        addKind(service, kind);
}

} // namespace zf
