/*
 * Builds the product type dialog on the shared edit dialog. The base gets the caption, the size,
 * the add and set requests, the identifier key and the ordered request fields, and then two rows
 * of boxes. Each static entry point makes a dialog on the stack and runs it once.
 */
#include "masterdata/U_addProducttype.h"

TFaddProducttype::TFaddProducttype(PageHost &host, QWidget *parent)
    : MasterEditDialog(host,
                       {QStringLiteral("新增商品类型"),
                        QSize(500, 300),
                        QStringLiteral("addProductType.do?"),
                        QStringLiteral("setProductType.do?"),
                        QStringLiteral("productTypeId"),
                        {"productTypeName", "comment", "enterpriseId", "valid"}},
                       parent)
{
    addRows({
        {{"类型名称", "Edit_Name", "productTypeName"}},
        {{"备注", "DBMemoEh_Comment", "comment"}},
    });
    requireText(QStringLiteral("productTypeName"), QStringLiteral("类型名称必须填写"));
    setFirstFocus(box(QStringLiteral("productTypeName")));
    setFailureFocus(box(QStringLiteral("productTypeName")));
}

bool TFaddProducttype::bShowAdd(PageHost &host, QWidget *parent)
{
    TFaddProducttype dialog(host, parent);
    return dialog.runAdd();
}

// The valid flag is passed apart from the text values, since "valid" is in the request fields but
// has no box in the rows.
bool TFaddProducttype::bUpdata(PageHost &host, int riProductTypeId, const QString &rsProductTypeName,
                               const QString &rsComment, int riValid, QWidget *parent)
{
    TFaddProducttype dialog(host, parent);
    return dialog.runUpdate(
        riProductTypeId,
        {{QStringLiteral("productTypeName"), rsProductTypeName}, {QStringLiteral("comment"), rsComment}},
        riValid);
}
