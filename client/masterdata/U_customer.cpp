/*
 * Customer list page. Its table description starts from the shared party kind for customers, and
 * only the two dialog hooks are filled in: one opens the customer dialog empty, the other opens it
 * filled from a grid row.
 */
#include "masterdata/U_customer.h"

#include "masterdata/PartyKind.h"
#include "masterdata/U_addCustomer.h"
#include "templates/PageHost.h"

const MasterKind &TFcustomer::kind()
{
    // Function-local static: built once on first call and then shared by every page and picker
    // that asks for it.
    static const MasterKind kind = [] {
        MasterKind k = partyKind(Party::Customer);
        k.showAdd = [](PageHost &host, QWidget *parent) { return TFaddCustomer::bShowAdd(host, parent); };
        k.showUpdate = [](PageHost &host, QWidget *parent, const MasterRow &row, int id) {
            // Row values are looked up by column caption, so these captions must match the party
            // kind's columns exactly.
            auto t = [&row](const char *field) { return row.text(QString::fromUtf8(field)); };
            return TFaddCustomer::bUpdata(host, id, t("客户编号"), t("客户名称"), t("电话"), t("地址"),
                                          t("联系人"), t("联系人电话"), t("传真"), t("邮箱"), t("邮编"),
                                          t("qq"), t("备注"), row.integer(QStringLiteral("Valid")), parent);
        };
        return k;
    }();
    return kind;
}

TFcustomer::TFcustomer(PageHost &host, QWidget *parent) : MasterListPage(host, kind(), parent) {}

bool TFcustomer::bShowForm(PageHost &host)
{
    host.dockPage(new TFcustomer(host));
    return true;
}
