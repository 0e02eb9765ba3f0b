#include "masterdata/U_product.h"

#include "masterdata/U_addProduct.h"
#include "templates/PageHost.h"

const MasterKind &TFproduct::kind()
{
    static const MasterKind kind = [] {
        MasterKind k;
        k.listCaption = QStringLiteral("商品管理");
        k.pickerCaption = QStringLiteral("商品查询");
        k.listEndpoint = QStringLiteral("getAllProduct.do?");
        k.columns = {
            {QStringLiteral("ProductId"), 100, QStringLiteral("productId"), true, 0},
            {QStringLiteral("商品编号"), 200, QStringLiteral("productNum"), false, 138},
            {QStringLiteral("商品名称"), 200, QStringLiteral("productName"), false, 200},
            {QStringLiteral("类型id"), 100, QStringLiteral("productTypeId"), true, 0},
            {QStringLiteral("类型名称"), 200, QStringLiteral("productTypeName"), false, 205},
            {QStringLiteral("SupplierId"), 100, QStringLiteral("supplierId"), true, 0},
            {QStringLiteral("供应商编号"), 200, QStringLiteral("supplierNum"), true, 0},
            {QStringLiteral("供应商名称"), 200, QStringLiteral("supplierName"), false, 118},
            {QStringLiteral("建议进价"), 200, QStringLiteral("buyPrice"), false, 119},
            {QStringLiteral("建议售价"), 200, QStringLiteral("salePrice"), false, 92},
            {QStringLiteral("规格"), 200, QStringLiteral("standard"), false, 109},
            {QStringLiteral("型号"), 200, QStringLiteral("type"), false, 122},
            {QStringLiteral("单位"), 200, QStringLiteral("unit"), false, 106},
            {QStringLiteral("厂家"), 200, QStringLiteral("area"), false, 96},
            {QStringLiteral("条码"), 200, QStringLiteral("barcode"), false, 81},
            {QStringLiteral("备注"), 255, QStringLiteral("comment"), false, 210},
            {QStringLiteral("照片"), 255, QStringLiteral("smallPhoto"), true, 0},
            {QStringLiteral("Valid"), 100, QStringLiteral("valid"), true, 0},
        };
        k.idField = QStringLiteral("ProductId");
        k.nameField = QStringLiteral("商品名称");
        k.numField = QStringLiteral("商品编号");
        k.listLines = {"enterpriseId", "supplierId=0", "data", "isValid", "pageSize=0"};
        k.pickerLines = {"enterpriseId", "supplierId=0", "data", "isValid=0", "pageSize=0"};
        // 10002 means no product matched: both windows stay quiet about it.
        k.listSilentCode = 10002;
        k.listForm = MessageForm::CodeEqualsData;
        k.pickerSilentCode = 10002;
        k.listHint = false;
        k.right = &LoginContext::productAuthority;
        k.showAdd = [](PageHost &host, QWidget *parent) { return TFaddProduct::bShowAdd(host, parent); };
        k.showUpdate = [](PageHost &host, QWidget *parent, const MasterRow &row, int id) {
            auto t = [&row](const char *field) { return row.text(QString::fromUtf8(field)); };
            return TFaddProduct::bUpdata(
                host, id, t("商品编号"), t("商品名称"), row.integer(QStringLiteral("SupplierId")),
                t("供应商名称"), row.integer(QStringLiteral("类型id")), t("类型名称"),
                row.number(QStringLiteral("建议进价")), row.number(QStringLiteral("建议售价")), t("规格"),
                t("型号"), t("单位"), t("条码"), t("厂家"), t("照片"), row.integer(QStringLiteral("Valid")),
                t("备注"), parent);
        };
        return k;
    }();
    return kind;
}

TFproduct::TFproduct(PageHost &host, QWidget *parent) : MasterListPage(host, kind(), parent) {}

bool TFproduct::bShowForm(PageHost &host)
{
    host.dockPage(new TFproduct(host));
    return true;
}
