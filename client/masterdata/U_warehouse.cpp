/*
 * Sets up the warehouse list as one MasterKind record and builds the list page on it.
 * TFqueryWarehouse builds its picker from the same record, so captions, columns and dialogs set
 * here apply to both.
 */
#include "masterdata/U_warehouse.h"

#include "masterdata/U_addWarehouse.h"
#include "templates/PageHost.h"

const MasterKind &TFwarehouse::kind()
{
    // The lambda builds this only on the first call, and every later call returns the same object.
    static const MasterKind kind = [] {
        MasterKind k;
        k.listCaption = QStringLiteral("仓库管理");
        k.pickerCaption = QStringLiteral("仓库查询");
        k.listEndpoint = QStringLiteral("getAllWarehouse.do?");
        k.columns = {
            {QStringLiteral("WarehouseId"), 100, QStringLiteral("warehouseId"), true, 0},
            {QStringLiteral("仓库编号"), 200, QStringLiteral("warehouseNum"), false, 121},
            {QStringLiteral("仓库名称"), 200, QStringLiteral("warehouseName"), false, 153},
            {QStringLiteral("电话"), 200, QStringLiteral("phone"), false, 146},
            {QStringLiteral("地址"), 255, QStringLiteral("address"), false, 122},
            {QStringLiteral("联系人"), 200, QStringLiteral("person"), false, 142},
            {QStringLiteral("联系人电话"), 200, QStringLiteral("personPhone"), false, 132},
            {QStringLiteral("传真"), 200, QStringLiteral("fax"), false, 108},
            {QStringLiteral("备注"), 255, QStringLiteral("comment"), false, 207},
            {QStringLiteral("Valid"), 100, QStringLiteral("valid"), true, 0},
        };
        k.idField = QStringLiteral("WarehouseId");
        k.nameField = QStringLiteral("仓库名称");
        // Besides the id and the name, this record names a number column by its caption, which
        // must match one in columns.
        k.numField = QStringLiteral("仓库编号");
        k.listLines = {"enterpriseId", "data", "isValid", "pageSize=0"};
        k.pickerLines = {"enterpriseId", "data", "isValid=0", "pageSize=0"};
        // The warehouse page keeps its search text after "空白新增".
        k.listAddEmptiesSearch = false;
        // A pointer to the LoginContext member read for this kind: the stock right rather than the
        // product right.
        k.right = &LoginContext::stockAuthority;
        k.showAdd = [](PageHost &host, QWidget *parent) { return TFaddWarehouse::bShowAdd(host, parent); };
        k.showUpdate = [](PageHost &host, QWidget *parent, const MasterRow &row, int id) {
            auto t = [&row](const char *field) { return row.text(QString::fromUtf8(field)); };
            // Argument order follows bUpdata, where the Valid number comes before the 备注 text,
            // unlike the supplier dialog.
            return TFaddWarehouse::bUpdata(host, id, t("仓库编号"), t("仓库名称"), t("电话"), t("地址"),
                                           t("联系人"), t("联系人电话"), t("传真"),
                                           row.integer(QStringLiteral("Valid")), t("备注"), parent);
        };
        return k;
    }();
    return kind;
}

TFwarehouse::TFwarehouse(PageHost &host, QWidget *parent) : MasterListPage(host, kind(), parent) {}

bool TFwarehouse::bShowForm(PageHost &host)
{
    // Returns true on every call; the page gets no parent here.
    host.dockPage(new TFwarehouse(host));
    return true;
}
