/*
 * Builds the warehouse dialog on the shared edit dialog with six rows of boxes and two required
 * fields. The static entry points each run one stack dialog: empty for a new warehouse, or filled
 * from the passed values with the valid flag kept apart.
 */
#include "masterdata/U_addWarehouse.h"

TFaddWarehouse::TFaddWarehouse(PageHost &host, QWidget *parent)
    : MasterEditDialog(host,
                       {QStringLiteral("新增仓库"),
                        QSize(500, 500),
                        QStringLiteral("addWarehouse.do?"),
                        QStringLiteral("setWarehouse.do?"),
                        QStringLiteral("warehouseId"),
                        {"warehouseNum", "warehouseName", "phone", "address", "person", "personPhone", "fax",
                         "comment", "valid", "enterpriseId"}},
                       parent)
{
    // Each inner list is one row of the form, so contact person with phone, and fax with warehouse
    // phone, sit side by side.
    addRows({
        {{"仓库名称", "Edit_Name", "warehouseName"}},
        {{"仓库编号", "Edit_Num", "warehouseNum"}},
        {{"联系人", "Edit_Person", "person"}, {"联系人电话", "Edit_PersonPhone", "personPhone"}},
        {{"地址", "Edit_Address", "address"}},
        {{"传真", "Edit_Fax", "fax"}, {"仓库电话", "Edit_Phone", "phone"}},
        {{"备注", "DBMemoEh_Comment", "comment"}},
    });
    // Number and name are both required. The name box, first in the form, takes focus on opening
    // and after a refused save.
    requireText(QStringLiteral("warehouseNum"), QStringLiteral("仓库编号必须填写"));
    requireText(QStringLiteral("warehouseName"), QStringLiteral("仓库名称必须填写"));
    setFirstFocus(box(QStringLiteral("warehouseName")));
    setFailureFocus(box(QStringLiteral("warehouseName")));
}

bool TFaddWarehouse::bShowAdd(PageHost &host, QWidget *parent)
{
    TFaddWarehouse dialog(host, parent);
    return dialog.runAdd();
}

// In this signature riValid comes before rsComment, unlike the supplier one, so callers must keep
// this order.
bool TFaddWarehouse::bUpdata(PageHost &host, int riWarehouseId, const QString &rsWarehouseNum,
                             const QString &rsWarehouseName, const QString &rsPhone, const QString &rsAddress,
                             const QString &rsPerson, const QString &rsPersonPhone, const QString &rsFax,
                             int riValid, const QString &rsComment, QWidget *parent)
{
    TFaddWarehouse dialog(host, parent);
    // Only the eight text fields are passed as box values. "valid" goes on its own, and
    // "enterpriseId" is listed in the request fields but not passed here.
    return dialog.runUpdate(riWarehouseId,
                            {{QStringLiteral("warehouseNum"), rsWarehouseNum},
                             {QStringLiteral("warehouseName"), rsWarehouseName},
                             {QStringLiteral("phone"), rsPhone},
                             {QStringLiteral("address"), rsAddress},
                             {QStringLiteral("person"), rsPerson},
                             {QStringLiteral("personPhone"), rsPersonPhone},
                             {QStringLiteral("fax"), rsFax},
                             {QStringLiteral("comment"), rsComment}},
                            riValid);
}
