/*
 * Payment account list page. Its description names the list request, six columns and the request
 * lines for the list and the picker, and takes rights from the enterprise authority. The two
 * dialog hooks open the account dialog empty, or filled from a grid row by caption. The
 * description is built once and shared.
 */
#include "masterdata/U_paytype.h"

#include "masterdata/U_addPaytype.h"
#include "templates/PageHost.h"

const MasterKind &TFpaytype::kind()
{
    static const MasterKind kind = [] {
        MasterKind k;
        k.listCaption = QStringLiteral("收付款账户管理");
        k.pickerCaption = QStringLiteral("收付款账号查询");
        k.listEndpoint = QStringLiteral("getAllPayType.do?");
        k.columns = {
            {QStringLiteral("PayTypeId"), 100, QStringLiteral("payTypeId"), true, 0},
            {QStringLiteral("收付款名称"), 200, QStringLiteral("payTypeName"), false, 159},
            {QStringLiteral("金额"), 200, QStringLiteral("money"), false, 188},
            {QStringLiteral("二维码"), 255, QStringLiteral("payQr"), false, 203},
            {QStringLiteral("备注"), 255, QStringLiteral("comment"), false, 232},
            {QStringLiteral("Valid"), 100, QStringLiteral("valid"), true, 0},
        };
        // The identifier and name are read by column caption, not by JSON key.
        k.idField = QStringLiteral("PayTypeId");
        k.nameField = QStringLiteral("收付款名称");
        // The list sends a bare isValid while the picker sends isValid=0; both ask with
        // pageSize=0.
        k.listLines = {"enterpriseId", "data", "isValid", "pageSize=0"};
        k.pickerLines = {"enterpriseId", "data", "isValid=0", "pageSize=0"};
        // The picker leaves the QR code column out; the list shows it.
        k.pickerHidden = {QStringLiteral("二维码")};
        // Rights come from the login's enterprise authority, not from a product one.
        k.right = &LoginContext::enterpriseAuthority;
        k.showAdd = [](PageHost &host, QWidget *parent) { return TFaddPaytype::bShowAdd(host, parent); };
        // "金额" is the service's own figure: it is neither passed nor sent.
        k.showUpdate = [](PageHost &host, QWidget *parent, const MasterRow &row, int id) {
            return TFaddPaytype::bUpdata(
                host, id, row.text(QStringLiteral("收付款名称")), row.text(QStringLiteral("备注")),
                row.integer(QStringLiteral("Valid")), row.text(QStringLiteral("二维码")), parent);
        };
        return k;
    }();
    return kind;
}

// The page is built from kind(), so it and the picker read the same description.
TFpaytype::TFpaytype(PageHost &host, QWidget *parent) : MasterListPage(host, kind(), parent) {}

bool TFpaytype::bShowForm(PageHost &host)
{
    host.dockPage(new TFpaytype(host));
    return true;
}
