// The three endpoints of each master-data kind: getAll<Kind>.do, add<Kind>.do, set<Kind>.do;
// and newShopBarcode.do, which gives a product a code of the shop's own.
#include "http/service.h"

#include "domain/shop_codes.h"

namespace zf {

namespace {

void addKind(Service &service, const Kind &kind)
{
    Route list;
    list.quick = true;
    list.handler = [&kind](RequestContext &ctx) -> Reply {
        // Written while the rows stream from the store: the product list runs to megabytes.
        std::vector<JsonRowWriter::Column> wire;
        for (const Field &f : kind.fields) {
            // Ids and the state travel as JSON integers; everything else as text.
            JsonAs as = JsonAs::Text;
            if (f.type == FieldType::Id || f.type == FieldType::Flag)
                as = JsonAs::Integer;
            else if (f.type == FieldType::Money)
                as = JsonAs::Millionths;
            wire.push_back({f.key, as});
        }
        Reply reply;
        JsonRowWriter writer(reply.data, wire);
        MasterData::each(ctx.lease, kind, ctx.who.shopId, ctx.params,
                         [&](const std::string_view *values) { writer.row(values); });
        writer.finish();
        if (writer.rows() == 0 && kind.nothingFoundCode != code::kOk)
            return {kind.nothingFoundCode, jsonString("没有找到符合条件的" + kind.label)};
        return reply;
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

    // newShopBarcode.do: the next in-shop EAN-13 for a product that has no barcode of its own.
    Route shopCode;
    shopCode.anyOf = {Right::Product};
    shopCode.handler = [](RequestContext &ctx) -> Reply {
        return {code::kOk, jsonString(newShopBarcode(ctx.lease, ctx.who.shopId))};
    };
    service.addRoute("newShopBarcode.do", shopCode);
}

} // namespace zf
