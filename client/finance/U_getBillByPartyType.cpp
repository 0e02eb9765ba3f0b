/*
 * Builds the per-party statement page for suppliers or customers, choosing captions and the add
 * buttons' kinds from kSides by party type. LoadList asks the service for the rows and fills
 * ds_DataSet, which DBGridEh1 shows. The buttons then either open a bill dialog, reloading once a
 * bill is saved, or open the current party's bills. pdf() exports what the grid shows, titled with
 * the search stored in m_shownSearch by the last LoadList, so LoadList must run before an export
 * can name its search.
 */
#include "finance/U_getBillByPartyType.h"

#include "finance/FinanceRules.h"
#include "finance/U_addBill.h"
#include "finance/U_getAllBill.h"
#include "tables/RecordTable.h"
#include "templates/PageHost.h"
#include "templates/TemplateParts.h"
#include "widgets/GridExport.h"
#include "widgets/Messages.h"
#include "widgets/RecordGrid.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

namespace {

// What differs between the suppliers' and the customers' statement.
struct StatementSide
{
    // The value sideOf matches; the entry's other fields are what the page takes from it.
    int partyType;
    QString caption;
    QString nameTitle;
    int addKind; ///< the add button's payment kind
    QString addCaption;
    int copyAddKind; ///< the copy-add button's payment kind
    QString copyAddCaption;
};

// Entry 0 serves party type 1 and entry 1 serves party type 2; the kinds 5 to 8 go unchanged to
// addBill.
const StatementSide kSides[] = {
    {1, QStringLiteral("供应商对账单"), QStringLiteral("供应商名称"), 5, QStringLiteral("付款单"), 6,
     QStringLiteral("收款单")},
    {2, QStringLiteral("客户对账单"), QStringLiteral("客户名称"), 7, QStringLiteral("收款单"), 8,
     QStringLiteral("付款单")},
};

// Any type other than 2 falls back to the suppliers' entry, so 0 or 3 get supplier captions while
// iPartyType keeps the raw value sent to the service.
const StatementSide &sideOf(int partyType)
{
    return partyType == 2 ? kSides[1] : kSides[0];
}

} // namespace

TFgetBillByPartyType::TFgetBillByPartyType(PageHost &host, int partyType, QWidget *parent)
    : TFmodelMdic(parent), iPartyType(partyType), m_host(host)
{
    setObjectName(QStringLiteral("TFgetBillByPartyType"));
    // Qt deletes the page once it is closed.
    setAttribute(Qt::WA_DeleteOnClose);
    const StatementSide &side = sideOf(partyType);
    setWindowTitle(side.caption);
    BitBtn_add->setText(side.addCaption);
    BitBtn_copyadd->setText(side.copyAddCaption);
    BitBtn_update->setText(QStringLiteral("查看单据"));
    CheckBox1->hide();
    Edit_find->setPlaceholderText(QStringLiteral("输入单位名称查询"));

    // The balance column has no service field in LoadList's mapping; request.computeFields fills
    // it per row.
    ds_DataSet = new RecordTable({{QStringLiteral("partyId"), 100},
                                  {QStringLiteral("partyNum"), 200},
                                  {QStringLiteral("单位名称"), 200},
                                  {QStringLiteral("partyType"), 100},
                                  {QStringLiteral("应收付金额"), 200},
                                  {QStringLiteral("实收付金额"), 200},
                                  {QStringLiteral("应收付余额"), 200}},
                                 this);
    DBGridEh1 = new RecordGrid(this);
    DBGridEh1->setObjectName(QStringLiteral("DBGridEh1"));
    DBGridEh1->setTable(ds_DataSet);
    // Column names must match the table's; partyType stays in the table, hidden, because showBills
    // reads it from the current row, and the summed columns give the totals row pdf() rewrites.
    DBGridEh1->setColumns({
        RecordGrid::Column(QStringLiteral("partyId")).sized(89),
        RecordGrid::Column(QStringLiteral("partyNum")).hide(),
        RecordGrid::Column(QStringLiteral("单位名称")).sized(134).titled(side.nameTitle),
        RecordGrid::Column(QStringLiteral("partyType")).hide(),
        RecordGrid::Column(QStringLiteral("应收付金额")).sized(135).summed().alignedRight(),
        RecordGrid::Column(QStringLiteral("实收付金额")).sized(165).summed().alignedRight(),
        RecordGrid::Column(QStringLiteral("应收付余额")).sized(152).summed().alignedRight(),
    });
    placeGrid(DBGridEh1);

    BitBtn_pdf = templateparts::button(this, QStringLiteral("BitBtn_pdf"), QStringLiteral("导出PDF"));
    // The PDF button is put just left of the close button, only when that button's bar is a
    // QBoxLayout.
    if (auto *bar = qobject_cast<QBoxLayout *>(BitBtn_close->parentWidget()->layout())) {
        BitBtn_pdf->setParent(BitBtn_close->parentWidget());
        bar->insertWidget(bar->indexOf(BitBtn_close), BitBtn_pdf);
    }
    connect(BitBtn_pdf, &QPushButton::clicked, this, [this] {
        guarded(this, [this] {
            // The file name is the window title followed by an underscore and the date as
            // yyyyMMdd.
            GridExport::exportPdf(this, pdf(),
                                  windowTitle() + finance::now().toString(QStringLiteral("_yyyyMMdd")));
        });
    });

    // Enter in the search box does nothing here; "搜索" reloads.
    connect(BitBtn_find, &QPushButton::clicked, this, [this] { guarded(this, [this] { LoadList(); }); });
    // Each button's kind is captured once at construction, so a button always opens the same kind
    // of bill.
    connect(BitBtn_add, &QPushButton::clicked, this,
            [this, kind = side.addKind] { guarded(this, [this, kind] { addBill(kind); }); });
    connect(BitBtn_copyadd, &QPushButton::clicked, this,
            [this, kind = side.copyAddKind] { guarded(this, [this, kind] { addBill(kind); }); });
    connect(BitBtn_update, &QPushButton::clicked, this, [this] { guarded(this, [this] { showBills(); }); });
    connect(DBGridEh1, &RecordGrid::rowDoubleClicked, this,
            [this] { guarded(this, [this] { showBills(); }); });
}

bool TFgetBillByPartyType::bShowFind(PageHost &host, int riPartyType)
{
    // The page starts without a parent; dockPage gives it its place in the host.
    auto *page = new TFgetBillByPartyType(host, riPartyType);
    host.dockPage(page);
    // Rows load only after the page is docked; the search box then takes the focus so typing
    // starts a query.
    guarded(page, [page] { page->LoadList(); });
    page->Edit_find->setFocus();
    return true;
}

TablePdf TFgetBillByPartyType::pdf() const
{
    QStringList heading{finance::shopHeading(m_host.login())};
    QString line = QStringLiteral("截至 %1").arg(finance::now().toString(QStringLiteral("yyyy-MM-dd HH:mm")));
    // The stored search, not the box's current text, so text typed but not yet searched never
    // labels rows read for another query.
    if (!m_shownSearch.isEmpty())
        line += QStringLiteral("　查询：") + m_shownSearch;
    heading << line;
    TablePdf pdf = GridExport::shownPdf(*DBGridEh1, windowTitle(), heading);
    pdf.author = m_host.login().enterpriseName;
    // The service's record number means nothing to the party reading the statement.
    for (qsizetype c = pdf.columns.size() - 1; c >= 0; --c) {
        if (pdf.columns[c].title != u"partyId")
            continue;
        pdf.columns.removeAt(c);
        for (QStringList &row : pdf.rows)
            row.removeAt(c);
        if (!pdf.totals.isEmpty())
            pdf.totals.removeAt(c);
    }
    // The first totals cell, whichever column now comes first, is labelled as the sum line.
    if (!pdf.totals.isEmpty())
        pdf.totals.first() = QStringLiteral("合计");
    return pdf;
}

void TFgetBillByPartyType::LoadList()
{
    RefillRequest request;
    request.endpoint = QStringLiteral("getBillByPartyType.do?");
    // The search is sent trimmed; an empty box sends "data=" with nothing after it.
    request.lines = {QStringLiteral("enterpriseId=%1").arg(m_host.login().enterpriseId),
                     QStringLiteral("partyType=%1").arg(iPartyType),
                     QStringLiteral("data=") + Edit_find->text().trimmed()};
    m_shownSearch = Edit_find->text().trimmed();
    // Service field on the left, table column on the right; partyName lands in the name column.
    request.mapping = {{QStringLiteral("partyId"), QStringLiteral("partyId")},
                       {QStringLiteral("partyNum"), QStringLiteral("partyNum")},
                       {QStringLiteral("partyName"), QStringLiteral("单位名称")},
                       {QStringLiteral("partyType"), QStringLiteral("partyType")},
                       {QStringLiteral("allPayableSum"), QStringLiteral("应收付金额")},
                       {QStringLiteral("allActualSum"), QStringLiteral("实收付金额")}};
    request.computeFields = finance::balanceStatementRow;
    // 10003 is the code the header names for an empty list.
    request.silentCode = 10003;
    refillShown(this, m_host.service(), *ds_DataSet, request);
}

void TFgetBillByPartyType::addBill(int billType)
{
    // A saved bill changes the balances: the statement is read again so it never shows stale ones.
    if (TFaddBill::bShowFind(m_host, billType, m_host.dialogParent()))
        LoadList();
}

void TFgetBillByPartyType::showBills()
{
    // No current row, or a row whose partyId is blank, opens nothing.
    if (ds_DataSet->currentRow() < 0 || ds_DataSet->text(u"partyId").isEmpty())
        return;
    const QString name = ds_DataSet->text(u"单位名称");
    const int partyType = finance::integerField(*ds_DataSet, u"partyType");
    const int partyId = finance::integerField(*ds_DataSet, u"partyId");
    TFgetAllBill::bShowFormPartyType(m_host, partyId, partyType, name);
}
