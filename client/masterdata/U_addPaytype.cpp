/*
 * Builds the payment account dialog from MasterEditDialog's boxes plus a picture field for the
 * account's QR picture. The picture is not a box, so the overrides add its name to the saved
 * values and to the shown state. beforeShow loads the name that bUpdata placed in sPayQr.
 */
#include "masterdata/U_addPaytype.h"

#include "masterdata/PhotoPanel.h"
#include "service/u_Public.h"
#include "templates/PageHost.h"
#include "widgets/Messages.h"

#include <QGridLayout>

TFaddPaytype::TFaddPaytype(PageHost &host, QWidget *parent)
    : MasterEditDialog(host,
                       {QStringLiteral("新增收付款账户"),
                        QSize(500, 500),
                        QStringLiteral("addPayType.do?"),
                        QStringLiteral("setPayType.do?"),
                        QStringLiteral("payTypeId"),
                        {"payTypeName", "payQr", "comment", "valid", "enterpriseId"}},
                       parent)
{
    addRows({{{"账户名称", "Edit_Name", "payTypeName"}}});
    Panel_image = new PhotoPanel(QStringLiteral("没有图片"), QSize(200, 200), PhotoPanel::Fit::NaturalTopLeft,
                                 Panel_client);
    Panel_image->setObjectName(QStringLiteral("Panel_image"));
    Field_image = new PictureField(host, Panel_image, Qt::Horizontal, Panel_client);
    Field_image->setObjectName(QStringLiteral("Field_image"));
    // addLabelled places the field at the current row without advancing it, hence the setNextRow
    // below, which puts the remark on the following row.
    addLabelled(QStringLiteral("收款二维码"), Field_image, nextRow(), 0);
    grid()->setAlignment(Field_image, Qt::AlignLeft);
    setNextRow(nextRow() + 1);
    addRows({{{"备注", "DBMemoEh_Comment", "comment"}}});
    requireText(QStringLiteral("payTypeName"), QStringLiteral("账户名称必须填写"));
    setFirstFocus(box(QStringLiteral("payTypeName")));
    setFailureFocus(box(QStringLiteral("payTypeName")));
}

void TFaddPaytype::beforeShow()
{
    // A picture that cannot be fetched is reported, and the dialog opens without it.
    Field_image->setPictureName(sPayQr);
}

MasterValues TFaddPaytype::collectValues() const
{
    MasterValues values = MasterEditDialog::collectValues();
    values.insert(QStringLiteral("payQr"), Field_image->pictureName());
    return values;
}

MasterValues TFaddPaytype::shownState() const
{
    MasterValues state = MasterEditDialog::shownState();
    state.insert(QStringLiteral("payQr"), Field_image->pictureName());
    return state;
}

bool TFaddPaytype::bShowAdd(PageHost &host, QWidget *parent)
{
    TFaddPaytype dialog(host, parent);
    return dialog.runAdd();
}

bool TFaddPaytype::bUpdata(PageHost &host, int riPayTypeId, const QString &rsPayTypeName,
                           const QString &rsComment, int riValid, const QString &rsPayQr, QWidget *parent)
{
    TFaddPaytype dialog(host, parent);
    // Set before runUpdate because beforeShow reads it when the dialog opens; the add path leaves
    // it empty, so no picture is fetched.
    dialog.sPayQr = rsPayQr;
    return dialog.runUpdate(
        riPayTypeId, {{QStringLiteral("payTypeName"), rsPayTypeName}, {QStringLiteral("comment"), rsComment}},
        riValid);
}
