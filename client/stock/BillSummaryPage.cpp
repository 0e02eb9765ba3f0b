/*
 * Builds the list page shared by the purchase and sale summaries from a BillSummaryKind. The
 * constructor relabels the inherited template's controls, builds the table fields and grid columns
 * from the kind's own columns plus seven shared ones, and connects the find button, Enter, the
 * view button and double clicks to guarded actions. LoadList posts the kind's endpoint with the
 * shop, the chosen filter code and the search text, maps reply keys to fields and drops the
 * amount's sign. showBill passes ten values of the current row to the kind's openBill. The page
 * holds a reference to the kind, so the kind must outlive the page.
 */
#include "stock/BillSummaryPage.h"

#include "base/NumberText.h"
#include "service/u_Public.h"
#include "tables/RecordTable.h"
#include "tables/Refill.h"
#include "templates/PageHost.h"
#include "widgets/Messages.h"
#include "widgets/RecordGrid.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>

#include <cmath>

namespace {

// A column common to both summaries: its field name in UTF-8, the size given to the RecordTable
// field, the reply key it is filled from, and whether the grid shows it.
struct SharedColumn
{
    const char *field;
    int size;
    const char *jsonKey;
    bool shown;
};

// Columns 7–13 of both summaries.
const SharedColumn kShared[] = {
    {"金额", 200, "totalPrice", true},      {"warehouseId", 100, "warehouseId", false},
    {"仓库", 200, "warehouseName", true},   {"userId", 100, "userId", false},
    {"制单人", 200, "userName", true},      {"billId", 100, "billId", false},
    {"备注", 255, "comment", true},
};
// Both arrays are indexed by position in kind.ownColumns, so a kind may have at most six own
// columns; the first and fourth are hidden.
const int kOwnSizes[] = {100, 200, 200, 100, 200, 100};
const bool kOwnShown[] = {false, true, true, false, true, true};
const QString kAmount = QStringLiteral("金额");
// Drop-down entry i stands for code i, so the kind's filterTexts must follow this order.
const QStringList kFilterCodes = {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("-1")};

} // namespace

BillSummaryPage::BillSummaryPage(PageHost &host, const BillSummaryKind &kind, QWidget *parent)
    : TFmodelMdic(parent), m_host(host), m_kind(kind)
{
    setObjectName(kind.objectName);
    setWindowTitle(kind.caption);
    setAttribute(Qt::WA_DeleteOnClose);
    ComboBox1->clear();
    ComboBox1->addItems(kind.filterTexts);
    ComboBox1->setCurrentIndex(0);
    Edit_find->setPlaceholderText(QStringLiteral("输单据编号查询"));
    CheckBox1->hide();
    BitBtn_add->setText(QStringLiteral("查看单据"));
    // The add button is reused as the view button, so it gets a new object name as well as a new
    // caption.
    BitBtn_add->setObjectName(QStringLiteral("BitBtn_view"));
    BitBtn_copyadd->setText(QStringLiteral("打印"));
    BitBtn_copyadd->hide();
    BitBtn_update->setText(QStringLiteral("查询"));
    BitBtn_update->hide();

    QList<RecordTable::Field> fields;
    QList<RecordGrid::Column> columns;
    // Own columns come first, so every shared column sits after them in both the table and the
    // grid.
    for (int i = 0; i < kind.ownColumns.size(); ++i) {
        fields.append({kind.ownColumns[i].first, kOwnSizes[i]});
        RecordGrid::Column column(kind.ownColumns[i].first);
        if (!kOwnShown[i])
            column.hide();
        columns.append(column);
    }
    // The kind code in the last own column is shown through kindCaptions. This needs at least one
    // own column, because last() on an empty list is undefined.
    columns.last().coded(kind.kindCaptions);
    // Only the grid column is hidden when the cost right is missing. The amount is still loaded
    // into the table and passed on by showBill.
    const bool withAmount = !kind.amountNeedsCostRight || host.login().costAuthority != 0;
    for (const SharedColumn &c : kShared) {
        const QString name = QString::fromUtf8(c.field);
        fields.append({name, c.size});
        RecordGrid::Column column(name);
        if (!c.shown || (name == kAmount && !withAmount))
            column.hide();
        columns.append(column);
    }
    // Widths apply to as many columns as both lists cover; any extra entries on either side are
    // ignored.
    for (int i = 0; i < columns.size() && i < kind.widths.size(); ++i)
        columns[i].sized(kind.widths[i]);
    ds_DataSet = new RecordTable(fields, this);
    DBGridEh1 = new RecordGrid(this);
    DBGridEh1->setObjectName(QStringLiteral("DBGridEh1"));
    DBGridEh1->setTable(ds_DataSet);
    DBGridEh1->setColumns(columns);
    placeGrid(DBGridEh1);

    // Turns a member action into a slot that runs it through guarded with this page. Each button
    // and signal therefore gets the same wrapping.
    const auto guard = [this](void (BillSummaryPage::*action)()) {
        return [this, action] { guarded(this, [this, action] { (this->*action)(); }); };
    };
    connect(BitBtn_find, &QPushButton::clicked, this, guard(&BillSummaryPage::LoadList));
    // Enter reloads on both summaries: the sale twin has no reason to differ.
    connect(Edit_find, &QLineEdit::returnPressed, this, guard(&BillSummaryPage::LoadList));
    connect(BitBtn_add, &QPushButton::clicked, this, guard(&BillSummaryPage::showBill));
    connect(DBGridEh1, &RecordGrid::rowDoubleClicked, this, guard(&BillSummaryPage::showBill));
}

BillSummaryPage::~BillSummaryPage() = default;

// The list is loaded before the page is docked. The result is true whatever the load did.
bool BillSummaryPage::dockNew(PageHost &host, BillSummaryPage *page)
{
    guarded(page, [page] { page->LoadList(); });
    host.dockPage(page);
    return true;
}

// A spontaneous show comes from the window system, for example a restore, so only a show made by
// the program moves focus to the search box.
void BillSummaryPage::showEvent(QShowEvent *event)
{
    TFmodelMdic::showEvent(event);
    if (!event->spontaneous())
        Edit_find->setFocus();
}

void BillSummaryPage::LoadList()
{
    // An index outside the list, such as -1 for an empty drop-down, falls back to code "0".
    sType = kFilterCodes.value(ComboBox1->currentIndex(), kFilterCodes.first());
    RefillRequest request;
    request.endpoint = m_kind.endpoint;
    request.lines = {QStringLiteral("enterpriseId=%1").arg(m_host.login().enterpriseId),
                     m_kind.filterKey + QLatin1Char('=') + sType,
                     QStringLiteral("data=") + Edit_find->text().trimmed(), QStringLiteral("pageSize=0")};
    // ownColumns holds (field, key) pairs, while the mapping takes (key, field), so each pair is
    // swapped here.
    for (const auto &[field, key] : m_kind.ownColumns)
        request.mapping.append({key, field});
    for (const SharedColumn &c : kShared)
        request.mapping.append({QString::fromLatin1(c.jsonKey), QString::fromUtf8(c.field)});
    // Returns carry a negative total; the kind column tells them apart, so the amount shows
    // without its sign.
    request.computeFields = [](RecordTable &table) {
        const QString text = table.text(kAmount);
        double value = 0;
        if (readNumber(text, &value))
            table.setField(kAmount, numberText(std::fabs(value)));
    };
    // A reply with code 10003 is passed to refillShown as this page's nothing-found code.
    request.silentCode = 10003;
    refillShown(this, m_host.service(), *ds_DataSet, request);
}

void BillSummaryPage::showBill()
{
    // Own columns 0, 1, 2, 4 and 5 are read, skipping the hidden fourth. They are followed by five
    // shared fields without the hidden warehouse and user ids, which gives ten values in the order
    // openBill receives them. This needs at least six own columns.
    const RecordTable &t = *ds_DataSet;
    QStringList values;
    for (int i : {0, 1, 2, 4, 5})
        values.append(t.text(m_kind.ownColumns[i].first));
    for (const char16_t *field : {u"金额", u"仓库", u"制单人", u"billId", u"备注"})
        values.append(t.text(field));
    m_kind.openBill(m_host, values);
}
