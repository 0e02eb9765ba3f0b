/*
 * Implements the cash-flow report page. kFields declares the table's fields and kColumns the
 * grid's columns. LoadList posts getAllBill.do with the page's party filter and the pickers'
 * range, maps reply keys to fields and lets finance::signCashFlowRow compute the signed amounts
 * and the balance. A double click either previews a payment or receipt bill or opens the bill
 * itself, depending on whether printedPayment accepts the row's kind. pdf() builds the export from
 * the grid as shown, dropping the party columns on a one-party page.
 */
#include "finance/U_getAllBill.h"

#include "finance/FinanceRules.h"
#include "finance/PaymentPrint.h"
#include "service/u_Public.h"
#include "stock/OpenBill.h"
#include "tables/RecordTable.h"
#include "templates/PageHost.h"
#include "templates/TemplateParts.h"
#include "widgets/GridExport.h"
#include "widgets/Messages.h"
#include "widgets/RecordGrid.h"

#include <QBoxLayout>
#include <QDateTimeEdit>
#include <QPushButton>

namespace {

// The table's fields in declared order, with the reply key each is filled from (empty: computed).
const struct
{
    const char16_t *field;
    int width;
    // An empty key marks a field that signCashFlowRow computes, so LoadList maps no reply key to
    // it.
    const char *jsonKey;
} kFields[] = {
    {u"billId", 100, "billId"},         {u"单据编号", 200, "billNum"},
    {u"单据日期", 100, "date"},         {u"userId", 100, "userId"},
    {u"制单人", 200, "userName"},       {u"单据类型", 100, "billType"},
    {u"payTypeId", 100, "payTypeId"},   {u"收付款账户", 200, "payTypeName"},
    {u"应收付金额", 200, "payableSum"}, {u"实收付金额", 200, "actualSum"},
    {u"应收付余额", 200, ""},           {u"partyId", 100, "partyId"},
    {u"单位名称", 200, "partyName"},    {u"单位类型", 100, "partyType"},
    {u"comment", 255, "comment"},
};

// The grid's columns in order; the hidden ones carry what commands need.
const struct
{
    const char16_t *field;
    // Hidden columns stay in the grid so that commands can read their ids from the row.
    bool hidden;
} kColumns[] = {
    {u"billId", true},      {u"单据日期", false},   {u"单据编号", false},   {u"单据类型", false},
    {u"单位类型", false},   {u"partyId", true},     {u"单位名称", false},   {u"payTypeId", true},
    {u"收付款账户", false}, {u"应收付金额", false}, {u"实收付金额", false}, {u"应收付余额", false},
    {u"userId", true},      {u"制单人", false},     {u"comment", false},
};

// The amount columns are summed and right-aligned.
const QStringList kAmounts = {QStringLiteral("应收付金额"), QStringLiteral("实收付金额"),
                              QStringLiteral("应收付余额")};

QString field(const char16_t *name)
{
    return QString::fromUtf16(name);
}

} // namespace

// The report template takes finance::now for its default range. WA_DeleteOnClose frees the pages
// that the static openers create with new.
TFgetAllBill::TFgetAllBill(PageHost &host, QWidget *parent)
    : TFmodelReport(parent, finance::now()), m_host(host)
{
    setObjectName(QStringLiteral("TFgetAllBill"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("收付款流水"));

    QList<RecordTable::Field> fields;
    for (const auto &f : kFields)
        fields.append({field(f.field), f.width});
    ds_DataSet = new RecordTable(fields, this);

    DBGridEh1 = new RecordGrid(this);
    DBGridEh1->setObjectName(QStringLiteral("DBGridEh1"));
    DBGridEh1->setTable(ds_DataSet);
    QList<RecordGrid::Column> columns;
    for (const auto &c : kColumns) {
        RecordGrid::Column column(field(c.field));
        column.sized(120);
        if (c.hidden)
            column.hide();
        if (kAmounts.contains(column.field))
            column.summed().alignedRight();
        columns.append(column);
    }
    // Indexes 3 and 4 are the bill-type and party-type columns in kColumns order. Reordering
    // kColumns means changing them.
    columns[3].coded(finance::billTypeCaptions());
    columns[4].coded(finance::partyTypeCaptions());
    DBGridEh1->setColumns(columns);
    DBGridEh1->setRowSelect(true);
    placeGrid(DBGridEh1);

    BitBtn_pdf = templateparts::button(this, QStringLiteral("BitBtn_pdf"), QStringLiteral("导出PDF"));
    // The PDF button goes just before close, but only if the template's bar uses a box layout.
    if (auto *bar = qobject_cast<QBoxLayout *>(BitBtn_close->parentWidget()->layout())) {
        BitBtn_pdf->setParent(BitBtn_close->parentWidget());
        bar->insertWidget(bar->indexOf(BitBtn_close), BitBtn_pdf);
    }
    setTabOrder(DBGridEh1, BitBtn_pdf);

    connect(BitBtn_find, &QPushButton::clicked, this, [this] { guarded(this, [this] { LoadList(); }); });
    connect(BitBtn_pdf, &QPushButton::clicked, this, [this] { guarded(this, [this] { exportPdf(); }); });
    connect(DBGridEh1, &RecordGrid::rowDoubleClicked, this,
            [this](int row) { guarded(this, [this, row] { openRow(row); }); });
}

// Reads the row's texts by field name. Outgoing kinds are stored negated, so a kind 5 row showing
// "-300.00" prints as "300.00", since the printed title already says which way the money went.
std::optional<PrintedBill> TFgetAllBill::paymentToPrint(int row) const
{
    if (row < 0 || row >= ds_DataSet->count())
        return std::nullopt;
    const auto text = [this, row](const char16_t *name) {
        return ds_DataSet->text(row, ds_DataSet->fieldIndex(QString::fromUtf16(name)));
    };
    PaymentRecord record;
    record.billType = text(u"单据类型").toInt();
    record.number = text(u"单据编号");
    record.date = text(u"单据日期");
    record.party = text(u"单位名称");
    record.account = text(u"收付款账户");
    // The flow signs the amount by the money's direction; the bill names the direction itself.
    record.amount = text(u"实收付金额").trimmed();
    if (record.amount.startsWith(u'-'))
        record.amount.remove(0, 1);
    record.operatorName = text(u"制单人");
    record.comment = text(u"comment");
    // printedPayment gives nothing for kinds other than 5 to 8, which is how openRow tells the two
    // cases apart.
    return printedPayment(m_host.login(), record);
}

void TFgetAllBill::openRow(int row)
{
    if (row < 0 || row >= ds_DataSet->count())
        return;
    if (const std::optional<PrintedBill> bill = paymentToPrint(row)) {
        TFbillPrint::bShowForm(*bill, this);
        return;
    }
    // Every other kind opens by its bill type and number.
    const int kind = ds_DataSet->text(row, ds_DataSet->fieldIndex(u"单据类型")).toInt();
    openBillByNumber(m_host, this, kind, ds_DataSet->text(row, ds_DataSet->fieldIndex(u"单据编号")));
}

bool TFgetAllBill::bShowForm(PageHost &host)
{
    // The page frees itself on close because of WA_DeleteOnClose. The result is always true.
    auto *page = new TFgetAllBill(host);
    page->open();
    return true;
}

bool TFgetAllBill::bShowFormPartyType(PageHost &host, int riPartyId, int riPartyType, const QString &rname)
{
    auto *page = new TFgetAllBill(host);
    // The filters are set before open(), so the first refill already sends them.
    page->iPartyId = riPartyId;
    page->iPartyType = riPartyType;
    page->sPartyName = rname;
    page->setWindowTitle(rname + QStringLiteral("流水账"));
    page->open();
    return true;
}

void TFgetAllBill::open()
{
    m_host.dockPage(this);
    guarded(this, [this] { LoadList(); });
}

void TFgetAllBill::LoadList()
{
    const QDate start = startDate->date(), end = endDate->date();
    // The range is stored when the request is made. The PDF then names the range the rows were
    // read for, even if the pickers have changed since.
    m_shownStart = start;
    m_shownEnd = end;
    RefillRequest request;
    request.endpoint = QStringLiteral("getAllBill.do?");
    request.lines = {QStringLiteral("enterpriseId=%1").arg(m_host.login().enterpriseId),
                     QStringLiteral("partyType=%1").arg(iPartyType),
                     QStringLiteral("partyId=%1").arg(iPartyId),
                     QStringLiteral("startDate=") + start.toString(QStringLiteral("yyyy-MM-dd")),
                     QStringLiteral("endDate=") + end.toString(QStringLiteral("yyyy-MM-dd")),
                     QStringLiteral("pageSize=0")};
    // Only fields with a reply key are mapped; the balance is computed per row.
    for (const auto &f : kFields)
        if (*f.jsonKey)
            request.mapping.append({QString::fromLatin1(f.jsonKey), field(f.field)});
    request.computeFields = finance::signCashFlowRow;
    // No code is silent here: even "nothing found" is said.
    refillShown(this, m_host.service(), *ds_DataSet, request);
}

void TFgetAllBill::exportPdf()
{
    // The file name is the page title, then the start and end dates as yyyyMMdd, joined by
    // underscores.
    GridExport::exportPdf(this, pdf(),
                          QStringLiteral("%1_%2_%3")
                              .arg(windowTitle(), m_shownStart.toString(QStringLiteral("yyyyMMdd")),
                                   m_shownEnd.toString(QStringLiteral("yyyyMMdd"))));
}

TablePdf TFgetAllBill::pdf() const
{
    const LoginContext &login = m_host.login();
    QString party;
    // Party type 2 is captioned as a customer and any other type as a supplier. A full-width space
    // separates the party from the range.
    if (!sPartyName.isEmpty())
        party = (iPartyType == 2 ? QStringLiteral("客户：") : QStringLiteral("供应商：")) + sPartyName + QStringLiteral("　");
    TablePdf pdf = GridExport::shownPdf(
        *DBGridEh1, windowTitle(),
        {finance::shopHeading(login),
         party + QStringLiteral("期间：%1 至 %2")
                     .arg(m_shownStart.toString(QStringLiteral("yyyy-MM-dd")),
                          m_shownEnd.toString(QStringLiteral("yyyy-MM-dd")))});
    pdf.author = login.enterpriseName;
    // A one-party flow names its party in the heading, not on every row.
    if (!sPartyName.isEmpty()) {
        // Columns are removed from the back so that indexes not yet checked do not shift. Rows and
        // totals lose the same index so that they stay aligned.
        for (const QString &title : {QStringLiteral("单位名称"), QStringLiteral("单位类型")}) {
            for (qsizetype c = pdf.columns.size() - 1; c >= 0; --c) {
                if (pdf.columns[c].title != title)
                    continue;
                pdf.columns.removeAt(c);
                for (QStringList &row : pdf.rows)
                    row.removeAt(c);
                if (!pdf.totals.isEmpty())
                    pdf.totals.removeAt(c);
            }
        }
        // The totals row gets its caption in its first cell when that cell is left empty.
        if (!pdf.totals.isEmpty() && pdf.totals.constFirst().isEmpty())
            pdf.totals.first() = QStringLiteral("合计");
    }
    // Only the PDF renames the comment column; the grid keeps the field name.
    for (TablePdf::Column &column : pdf.columns)
        if (column.title == u"comment")
            column.title = QStringLiteral("备注");
    return pdf;
}

bool TFgetAllBill::writePdf(const QString &path) const
{
    // write returns error text, so an empty result means success.
    return pdf().write(path).isEmpty();
}
