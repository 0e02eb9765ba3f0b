/*
 * Product list page with two extra actions. The first gives blank-barcode products a shop barcode,
 * with one set request per product. The second prints labels for the chosen rows, or for every row
 * when none is chosen. The product description is built once, and its columns double as the field
 * source when a row is saved back.
 */
#include "masterdata/U_product.h"

#include "base/ServiceError.h"
#include "labels/ShopBarcode.h"
#include "masterdata/MasterTable.h"
#include "masterdata/U_addProduct.h"
#include "tables/RecordTable.h"
#include "templates/PageHost.h"
#include "widgets/LabelPrintDialog.h"
#include "widgets/Messages.h"
#include "widgets/RecordGrid.h"

#include <QBoxLayout>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QTableView>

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
        // The list and the picker both send supplierId=0. Only the isValid line differs between
        // them.
        k.listLines = {"enterpriseId", "supplierId=0", "data", "isValid", "pageSize=0"};
        k.pickerLines = {"enterpriseId", "supplierId=0", "data", "isValid=0", "pageSize=0"};
        // 10002 means no product matched: both windows stay quiet about it.
        k.listSilentCode = 10002;
        k.listForm = MessageForm::CodeEqualsData;
        k.pickerSilentCode = 10002;
        k.listHint = false;
        k.right = &LoginContext::productAuthority;
        k.showAdd = [](PageHost &host, QWidget *parent) { return TFaddProduct::bShowAdd(host, parent); };
        // Arguments follow bUpdata's order: supplier before type, and barcode before maker ("厂家").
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

// The host is kept because the button handlers use it after construction.
TFproduct::TFproduct(PageHost &host, QWidget *parent) : MasterListPage(host, kind(), parent), m_productHost(host)
{
    BitBtn_shopCode = new QPushButton(QStringLiteral("生成店内码"), BitBtn_update->parentWidget());
    BitBtn_shopCode->setObjectName(QStringLiteral("BitBtn_shopCode"));
    BitBtn_labels = new QPushButton(QStringLiteral("打印标签"), BitBtn_update->parentWidget());
    BitBtn_labels->setObjectName(QStringLiteral("BitBtn_labels"));
    // Beside "修改", before the stretch that keeps "退出" at the right edge.
    if (auto *row = qobject_cast<QBoxLayout *>(BitBtn_update->parentWidget()->layout())) {
        // Both buttons are inserted at the same index. Shop code goes in last, so it lands first:
        // 修改, 生成店内码, 打印标签.
        const int after = row->indexOf(BitBtn_update) + 1;
        row->insertWidget(after, BitBtn_labels);
        row->insertWidget(after, BitBtn_shopCode);
    }
    // Labels and in-shop codes act on several rows at once: Ctrl or Shift and a click add rows,
    // Ctrl+A takes every row shown.
    DBGridEh1->view()->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // The shop code button is enabled only when the login's product authority is nonzero.
    BitBtn_shopCode->setEnabled(host.login().productAuthority != 0);
    connect(BitBtn_shopCode, &QPushButton::clicked, this, [this] { guarded(this, [this] { giveShopCodes(); }); });
    connect(BitBtn_labels, &QPushButton::clicked, this, [this] {
        guarded(this, [this] { LabelPrintDialog::bShowPrint(m_productHost, labelLines(), this); });
    });
}

// selectedIndexes has one entry per cell, so each row is kept once and the list is sorted.
// Selected cells in rows 3, 1, 3 give [1, 3].
QList<int> TFproduct::chosenRows() const
{
    QList<int> rows;
    if (QItemSelectionModel *selection = DBGridEh1->view()->selectionModel())
        for (const QModelIndex &index : selection->selectedIndexes())
            if (!rows.contains(index.row()))
                rows.append(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

QList<LabelLine> TFproduct::labelLines() const
{
    QList<int> rows = chosenRows();
    // With no selection, every row shown is printed.
    if (rows.isEmpty())
        for (int row = 0; row < masterRowCount(*ds_DataSet); ++row)
            rows.append(row);
    QList<LabelLine> lines;
    for (int row : rows) {
        const MasterTableRow r = masterRowAt(*ds_DataSet, row);
        auto t = [&r](const char *field) { return r.text(QString::fromUtf8(field)); };
        // Each label carries name, number, spec, sale price and barcode, with a count of 1.
        lines.append({{t("商品名称"), t("商品编号"), t("规格"), t("建议售价"), t("条码")}, 1});
    }
    return lines;
}

void TFproduct::giveShopCodes()
{
    QList<int> rows = chosenRows();
    // With no selection, the current row is used, if the grid has one.
    if (rows.isEmpty() && ds_DataSet->currentRow() >= 0 && masterRowCount(*ds_DataSet) > 0)
        rows.append(ds_DataSet->currentRow());
    QList<MasterTableRow> without;
    for (int row : rows) {
        const MasterTableRow r = masterRowAt(*ds_DataSet, row);
        // Only products whose barcode is blank or whitespace get a code.
        if (r.text(QStringLiteral("条码")).trimmed().isEmpty())
            without.append(r);
    }
    if (without.isEmpty()) {
        Messages::info(this, QStringLiteral("选中的商品都已有条码"));
        return;
    }
    if (!Messages::ask(this, QStringLiteral("为选中的 %1 个没有条码的商品生成店内码吗？").arg(without.size())))
        return;
    // The set request is the product dialog's: the identifier, then every field as it is, with
    // the new barcode.
    const QStringList order = {"productNum", "productName", "standard", "type", "unit", "area", "barcode",
                               "buyPrice", "salePrice", "supplierId", "productTypeId", "smallPhoto", "comment",
                               "valid", "enterpriseId"};
    // Counts saved products, so a failure part way still knows what was stored.
    int given = 0;
    try {
        for (const MasterTableRow &r : without) {
            // A fresh code is requested for each product, inside the loop.
            const QString code = requestShopBarcode(m_productHost.service(), m_productHost.login().enterpriseId);
            MasterValues values;
            // Every column's text goes under its JSON key; then the barcode is replaced and
            // enterpriseId is added.
            for (const MasterColumn &c : kind().columns)
                values.insert(c.jsonKey, r.text(c.field));
            values.insert(QStringLiteral("barcode"), code);
            values.insert(QStringLiteral("enterpriseId"), QString::number(m_productHost.login().enterpriseId));
            // productId leads, then the fields follow in the set request's order.
            QStringList lines{QStringLiteral("productId=") + r.text(kind().idField)};
            lines += masterLines(order, values);
            const ServiceReply reply =
                ServiceReply::parse(m_productHost.service().PostForm(QStringLiteral("setProduct.do?"), lines));
            // A refused save stops the loop with the product's name; the products saved before it
            // stay saved.
            if (!reply.ok())
                throw ServiceError(QStringLiteral("商品“%1”保存店内码失败：%2")
                                       .arg(r.text(kind().nameField), reply.message(MessageForm::DataAlone)));
            ++given;
        }
    } catch (...) {
        // If products 1 and 2 of 3 are saved and 3 fails, given is 2: the list is reloaded to show
        // them, then the error is rethrown.
        if (given > 0)
            LoadList();
        throw;
    }
    LoadList();
    Messages::info(this, QStringLiteral("已为 %1 个商品生成店内码").arg(given));
}

// Docks a new page as a tab and always returns true.
bool TFproduct::bShowForm(PageHost &host)
{
    host.dockPage(new TFproduct(host));
    return true;
}
