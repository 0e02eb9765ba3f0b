#include "finance/U_getAllBill.h"

#include "finance/FinanceRules.h"
#include "service/u_Public.h"
#include "tables/RecordTable.h"
#include "templates/PageHost.h"
#include "templates/TemplateParts.h"
#include "widgets/Messages.h"
#include "widgets/RecordGrid.h"

#include <QBoxLayout>
#include <QDateTimeEdit>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QPushButton>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTextDocument>

namespace {

// The table's fields in declared order, with the reply key each is filled from (empty: computed).
const struct
{
    const char16_t *field;
    int width;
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
    bool hidden;
} kColumns[] = {
    {u"billId", true},      {u"单据日期", false},   {u"单据编号", false},   {u"单据类型", false},
    {u"单位类型", false},   {u"partyId", true},     {u"单位名称", false},   {u"payTypeId", true},
    {u"收付款账户", false}, {u"应收付金额", false}, {u"实收付金额", false}, {u"应收付余额", false},
    {u"userId", true},      {u"制单人", false},     {u"comment", false},
};

const QStringList kAmounts = {QStringLiteral("应收付金额"), QStringLiteral("实收付金额"),
                              QStringLiteral("应收付余额")};

QString field(const char16_t *name)
{
    return QString::fromUtf16(name);
}

} // namespace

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
    columns[3].coded(finance::billTypeCaptions());
    columns[4].coded(finance::partyTypeCaptions());
    DBGridEh1->setColumns(columns);
    DBGridEh1->setRowSelect(true);
    placeGrid(DBGridEh1);

    BitBtn_pdf = templateparts::button(this, QStringLiteral("BitBtn_pdf"), QStringLiteral("导出PDF"));
    if (auto *bar = qobject_cast<QBoxLayout *>(BitBtn_close->parentWidget()->layout())) {
        BitBtn_pdf->setParent(BitBtn_close->parentWidget());
        bar->insertWidget(bar->indexOf(BitBtn_close), BitBtn_pdf);
    }
    setTabOrder(DBGridEh1, BitBtn_pdf);

    connect(BitBtn_find, &QPushButton::clicked, this, [this] { guarded(this, [this] { LoadList(); }); });
    connect(BitBtn_pdf, &QPushButton::clicked, this, [this] { guarded(this, [this] { exportPdf(); }); });
}

bool TFgetAllBill::bShowForm(PageHost &host)
{
    auto *page = new TFgetAllBill(host);
    page->open();
    return true;
}

bool TFgetAllBill::bShowFormPartyType(PageHost &host, int riPartyId, int riPartyType, const QString &rname)
{
    auto *page = new TFgetAllBill(host);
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
    for (const auto &f : kFields)
        if (*f.jsonKey)
            request.mapping.append({QString::fromLatin1(f.jsonKey), field(f.field)});
    request.computeFields = finance::signCashFlowRow;
    // No code is silent here: even "nothing found" is said.
    refillShown(this, m_host.service(), *ds_DataSet, request);
}

void TFgetAllBill::exportPdf()
{
    // A party's name may hold characters a file name cannot.
    QString name = windowTitle();
    name.replace(QRegularExpression(QStringLiteral("[\\\\/:*?\"<>|]")), QStringLiteral("_"));
    name += QStringLiteral("_%1_%2.pdf")
                .arg(m_shownStart.toString(QStringLiteral("yyyyMMdd")),
                     m_shownEnd.toString(QStringLiteral("yyyyMMdd")));
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty())
        folder = QDir::homePath();
    const QString path = QFileDialog::getSaveFileName(
        this, QStringLiteral("导出PDF"), QDir(folder).filePath(name), QStringLiteral("PDF (*.pdf)"));
    if (path.isEmpty())
        return;
    if (writePdf(path))
        Messages::info(this, QStringLiteral("已导出到 %1").arg(QDir::toNativeSeparators(path)));
    else
        Messages::error(this, QStringLiteral("无法写入文件 %1").arg(QDir::toNativeSeparators(path)));
}

bool TFgetAllBill::writePdf(const QString &path) const
{
    const LoginContext &login = m_host.login();
    QString html = QStringLiteral("<html><body style=\"font-size:9pt\">");
    html += QStringLiteral("<h2 align=\"center\">%1</h2>").arg(login.enterpriseName.toHtmlEscaped());
    if (!login.enterprisePhone.isEmpty())
        html += QStringLiteral("<p align=\"center\">电话：%1</p>").arg(login.enterprisePhone.toHtmlEscaped());
    html += QStringLiteral("<h3>%1</h3>").arg(windowTitle().toHtmlEscaped());
    if (!sPartyName.isEmpty()) {
        const QString type = iPartyType == 2 ? QStringLiteral("客户") : QStringLiteral("供应商");
        html += QStringLiteral("<p>%1：%2</p>").arg(type, sPartyName.toHtmlEscaped());
    }
    html += QStringLiteral("<p>期间：%1 至 %2</p>")
                .arg(m_shownStart.toString(QStringLiteral("yyyy-MM-dd")),
                     m_shownEnd.toString(QStringLiteral("yyyy-MM-dd")));

    // The shown columns, in the grid's order; a one-party page leaves out the party's columns.
    struct Shown
    {
        QString field, title;
    };
    QList<Shown> shown;
    for (const auto &c : kColumns) {
        const QString f = field(c.field);
        if (c.hidden || (!sPartyName.isEmpty() && (f == u"单位名称" || f == u"单位类型")))
            continue;
        shown.append({f, f == u"comment" ? QStringLiteral("备注") : f});
    }
    html += QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\" width=\"100%\"><tr>");
    for (const Shown &s : shown)
        html += QStringLiteral("<th>%1</th>").arg(s.title.toHtmlEscaped());
    html += QStringLiteral("</tr>");
    for (int row = 0; row < ds_DataSet->count(); ++row) {
        html += QStringLiteral("<tr>");
        for (const Shown &s : shown) {
            const bool amount = kAmounts.contains(s.field);
            html += QStringLiteral("<td%1>%2</td>")
                        .arg(amount ? QStringLiteral(" align=\"right\"") : QString(),
                             DBGridEh1->shownText(row, s.field).toHtmlEscaped());
        }
        html += QStringLiteral("</tr>");
    }
    html += QStringLiteral("<tr>");
    for (int i = 0; i < shown.size(); ++i) {
        const QString &f = shown[i].field;
        const QString text =
            kAmounts.contains(f) ? DBGridEh1->footerText(f) : (i == 0 ? QStringLiteral("合计") : QString());
        html += QStringLiteral("<td%1><b>%2</b></td>")
                    .arg(kAmounts.contains(f) ? QStringLiteral(" align=\"right\"") : QString(),
                         text.toHtmlEscaped());
    }
    html += QStringLiteral("</tr></table>");
    html += QStringLiteral("<p>应收付金额合计：%1　实收付金额合计：%2　<b>余额：%3</b></p>")
                .arg(DBGridEh1->footerText(kAmounts[0]), DBGridEh1->footerText(kAmounts[1]),
                     DBGridEh1->footerText(kAmounts[2]));
    html += QStringLiteral("</body></html>");

    // Written beside the target and moved into place, so a failed export leaves no half file.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    {
        QPdfWriter writer(&file);
        writer.setTitle(windowTitle());
        writer.setCreator(QStringLiteral("砾桥账房"));
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape,
                                         QMarginsF(12, 12, 12, 12), QPageLayout::Millimeter));
        QTextDocument document;
        document.setHtml(html);
        document.print(&writer);
    }
    return file.commit();
}
