/*
 * Builds the supplier list page and the MasterKind it shares with TFquerySupplier. The columns,
 * captions and requests come from partyKind; only the add and edit dialogs are set here.
 */
#include "masterdata/U_supplier.h"

#include "masterdata/PartyKind.h"
#include "masterdata/U_addSupplier.h"
#include "templates/PageHost.h"

const MasterKind &TFsupplier::kind()
{
    static const MasterKind kind = [] {
        MasterKind k = partyKind(Party::Supplier);
        k.showAdd = [](PageHost &host, QWidget *parent) { return TFaddSupplier::bShowAdd(host, parent); };
        k.showUpdate = [](PageHost &host, QWidget *parent, const MasterRow &row, int id) {
            auto t = [&row](const char *field) { return row.text(QString::fromUtf8(field)); };
            // Texts are taken by caption in the order bUpdata expects them, with 备注 before the
            // Valid number.
            return TFaddSupplier::bUpdata(host, id, t("供应商编号"), t("供应商名称"), t("电话"), t("地址"),
                                          t("联系人"), t("联系人电话"), t("传真"), t("邮箱"), t("邮编"),
                                          t("qq"), t("备注"), row.integer(QStringLiteral("Valid")), parent);
        };
        return k;
    }();
    return kind;
}

TFsupplier::TFsupplier(PageHost &host, QWidget *parent) : MasterListPage(host, kind(), parent) {}

bool TFsupplier::bShowForm(PageHost &host)
{
    host.dockPage(new TFsupplier(host));
    return true;
}
