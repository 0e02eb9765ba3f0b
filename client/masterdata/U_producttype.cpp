/*
 * Sets up the product type list as one MasterKind record and builds the list page on it.
 * TFqueryProducttype builds its picker from the same record, so captions, columns and dialogs set
 * here apply to both.
 */
#include "masterdata/U_producttype.h"

#include "masterdata/U_addProducttype.h"
#include "templates/PageHost.h"

const MasterKind &TFproducttype::kind()
{
    // The lambda builds this only on the first call, and every later call returns the same object.
    static const MasterKind kind = [] {
        MasterKind k;
        k.listCaption = QStringLiteral("商品类型");
        k.pickerCaption = QStringLiteral("商品类型查询");
        k.listEndpoint = QStringLiteral("getAllProductType.do?");
        k.columns = {
            {QStringLiteral("ProductTypeId"), 100, QStringLiteral("productTypeId"), true, 0},
            {QStringLiteral("类型名称"), 200, QStringLiteral("productTypeName"), false, 249},
            {QStringLiteral("备注"), 255, QStringLiteral("comment"), false, 325},
            {QStringLiteral("Valid"), 50, QStringLiteral("valid"), true, 0},
        };
        k.idField = QStringLiteral("ProductTypeId");
        k.nameField = QStringLiteral("类型名称");
        k.listLines = {"enterpriseId", "data", "isValid", "pageSize=0"};
        k.pickerLines = {"enterpriseId", "data", "pageSize=0", "isValid=0"};
        // The picker keeps its design widths, keeps its search text after "新增", and hands
        // back the caller's type when cancelled, so the product keeps the type it had.
        k.pickerWidths = {152, 249};
        k.pickerAddEmptiesSearch = false;
        k.pickerStartsFromCaller = true;
        k.right = &LoginContext::productAuthority;
        k.showAdd = [](PageHost &host, QWidget *parent) { return TFaddProducttype::bShowAdd(host, parent); };
        // The dialog gets the row's values by column caption, so each caption here must match one
        // in columns. The id comes from the caller, not from the row.
        k.showUpdate = [](PageHost &host, QWidget *parent, const MasterRow &row, int id) {
            return TFaddProducttype::bUpdata(host, id, row.text(QStringLiteral("类型名称")),
                                             row.text(QStringLiteral("备注")),
                                             row.integer(QStringLiteral("Valid")), parent);
        };
        return k;
    }();
    return kind;
}

TFproducttype::TFproducttype(PageHost &host, QWidget *parent) : MasterListPage(host, kind(), parent) {}

bool TFproducttype::bShowForm(PageHost &host)
{
    // Returns true on every call. The new page gets no parent here and is handed straight to
    // dockPage.
    host.dockPage(new TFproducttype(host));
    return true;
}
