/*
 * Builds the template for bill entry pages: a header grid of captioned fields, a middle area for
 * the lines grid, a totals row and a bottom button row, handed in that order to
 * templateparts::stackPanels. A derived page builds its lines grid and passes it to placeGrid(),
 * which splices it into the tab order that the constructor has already fixed, so it must run after
 * construction. Closing always goes through closeEvent(), including via "退出", which is wired to
 * close(). There bConfirmClose() is asked only when the derived page's closeNeedsConfirmation()
 * says so.
 */
#include "templates/U_modelBill.h"

#include "templates/DateRange.h"
#include "templates/TemplateParts.h"
#include "widgets/KeyFilters.h"
#include "widgets/Messages.h"
#include "widgets/SearchBox.h"

#include <QCloseEvent>
#include <QDateTimeEdit>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Creates a line edit owned by parent and gives it the object name of the member it will be stored
// in.
QLineEdit *lineEdit(QWidget *parent, const QString &name)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(name);
    return edit;
}

// Same as lineEdit() for a SearchBox, so every header and totals control carries its member's
// name.
SearchBox *searchBox(QWidget *parent, const QString &name)
{
    auto *box = new SearchBox(parent);
    box->setObjectName(name);
    return box;
}

// Boxes the page computes or fills itself: shown, never edited, skipped by Tab.
void makeDisplayOnly(QLineEdit *edit)
{
    edit->setReadOnly(true);
    edit->setFocusPolicy(Qt::NoFocus);
}

} // namespace

TFmodelBill::TFmodelBill(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("TFmodelBill"));
    resize(1276, 598);

    auto *header = templateparts::panel(this, QStringLiteral("Panel_header"), 80);
    SearchBox_Name = searchBox(header, QStringLiteral("SearchBox_Name"));
    Edit_UserName = lineEdit(header, QStringLiteral("Edit_UserName"));
    // The operator name box takes no focus, so it is left out of the tab order set at the end of
    // the constructor.
    makeDisplayOnly(Edit_UserName);
    // The picker starts at the moment the page is built, and daterange::limitPicker then applies
    // the shared limits to it.
    DateTimePicker = new QDateTimeEdit(QDateTime::currentDateTime(), header);
    DateTimePicker->setObjectName(QStringLiteral("DateTimePicker"));
    DateTimePicker->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    DateTimePicker->setCalendarPopup(true);
    daterange::limitPicker(DateTimePicker);
    Edit_PurchaseNum = lineEdit(header, QStringLiteral("Edit_PurchaseNum"));
    SearchBox_Warehouse = searchBox(header, QStringLiteral("SearchBox_Warehouse"));
    Edit_Comment = lineEdit(header, QStringLiteral("Edit_Comment"));

    auto *headerGrid = new QGridLayout(header);
    headerGrid->setContentsMargins(8, 6, 8, 6);
    headerGrid->setHorizontalSpacing(8);
    // Each entry gives the control's logical row and column, and each logical column takes two
    // grid columns: the caption goes in column*2 and the control in column*2+1. For example, "仓库"
    // at (1,1) puts its caption in grid column 2 and its box in column 3.
    const struct
    {
        const char *caption;
        QWidget *control;
        int row, column;
    } headerCells[] = {
        {"单位名称", SearchBox_Name, 0, 0},  {"制单人", Edit_UserName, 0, 1},
        {"录单时间", DateTimePicker, 0, 2},  {"单据编号", Edit_PurchaseNum, 1, 0},
        {"仓库", SearchBox_Warehouse, 1, 1}, {"备注", Edit_Comment, 1, 2},
    };
    for (const auto &cell : headerCells) {
        headerGrid->addWidget(templateparts::label(header, QString::fromUtf8(cell.caption), cell.control),
                              cell.row, cell.column * 2);
        headerGrid->addWidget(cell.control, cell.row, cell.column * 2 + 1);
    }
    // Columns 1, 3 and 5 hold the controls. Stretching only these keeps the captions at their
    // natural width and shares any extra width evenly among the three controls.
    for (int column = 1; column < 6; column += 2)
        headerGrid->setColumnStretch(column, 1);

    auto *middle = templateparts::gridPanel(this, m_gridLayout);

    auto *totals = templateparts::panel(this, QStringLiteral("Panel_totals"), 40);
    SearchBox_Paytype = searchBox(totals, QStringLiteral("SearchBox_Paytype"));
    Edit_PayableSum = lineEdit(totals, QStringLiteral("Edit_PayableSum"));
    makeDisplayOnly(Edit_PayableSum);
    Edit_ActualSum = lineEdit(totals, QStringLiteral("Edit_ActualSum"));
    // The actual sum is the only editable box in the totals row. The payable and balance sums are
    // display-only, and this one gets the decimal key filter.
    installDecimalKeyFilter(Edit_ActualSum);
    Edit_BalanceSum = lineEdit(totals, QStringLiteral("Edit_BalanceSum"));
    makeDisplayOnly(Edit_BalanceSum);
    auto *totalsLayout = new QHBoxLayout(totals);
    totalsLayout->setContentsMargins(8, 0, 8, 0);
    // Each total gets its caption, then its control with stretch 1, then 12 pixels of spacing, the
    // last one included.
    const struct
    {
        const char *caption;
        QWidget *control;
    } totalCells[] = {
        {"收付款账户", SearchBox_Paytype},
        {"合计金额", Edit_PayableSum},
        {"实付金额", Edit_ActualSum},
        {"应付余额", Edit_BalanceSum},
    };
    for (const auto &cell : totalCells) {
        totalsLayout->addWidget(templateparts::label(totals, QString::fromUtf8(cell.caption), cell.control));
        totalsLayout->addWidget(cell.control, 1);
        totalsLayout->addSpacing(12);
    }

    auto *bottom = templateparts::panel(this, QStringLiteral("Panel_bottom"), 40);
    BitBtn1 = templateparts::button(bottom, QStringLiteral("BitBtn1"), QStringLiteral("存为草稿"));
    // "存为草稿" and "打印" are created and laid out but start hidden. They are public members, so a
    // derived page can show and connect them.
    BitBtn1->hide();
    BitBtn4 = templateparts::button(bottom, QStringLiteral("BitBtn4"), QStringLiteral("打印"));
    BitBtn4->hide();
    BitBtn_ok = templateparts::button(bottom, QStringLiteral("BitBtn_ok"), QStringLiteral("提交单据"));
    BitBtn_close = templateparts::button(bottom, QStringLiteral("BitBtn_close"), QStringLiteral("退出"));
    auto *bottomLayout = new QHBoxLayout(bottom);
    bottomLayout->setContentsMargins(8, 0, 8, 0);
    bottomLayout->addWidget(BitBtn1);
    bottomLayout->addWidget(BitBtn4);
    bottomLayout->addStretch(1);
    bottomLayout->addWidget(BitBtn_ok);
    bottomLayout->addWidget(BitBtn_close);
    // "退出" closes through close(), so it reaches closeEvent() and its confirmation like any other
    // close.
    connect(BitBtn_close, &QPushButton::clicked, this, &QWidget::close);

    templateparts::stackPanels(this, {header, middle, totals, bottom}, middle);

    // Tab runs header, totals, then buttons. The display-only boxes are absent because they take
    // no focus. Until placeGrid() runs, Edit_Comment leads straight to SearchBox_Paytype.
    setTabOrder(SearchBox_Name, DateTimePicker);
    setTabOrder(DateTimePicker, Edit_PurchaseNum);
    setTabOrder(Edit_PurchaseNum, SearchBox_Warehouse);
    setTabOrder(SearchBox_Warehouse, Edit_Comment);
    setTabOrder(Edit_Comment, SearchBox_Paytype);
    setTabOrder(SearchBox_Paytype, Edit_ActualSum);
    setTabOrder(Edit_ActualSum, BitBtn_ok);
    setTabOrder(BitBtn_ok, BitBtn_close);
    // Focusing the page as a whole puts the cursor in the party search box.
    setFocusProxy(SearchBox_Name);
}

void TFmodelBill::placeGrid(QWidget *grid)
{
    m_gridLayout->addWidget(grid);
    // These two links replace the direct Edit_Comment to SearchBox_Paytype step with Edit_Comment,
    // then the grid, then SearchBox_Paytype.
    setTabOrder(Edit_Comment, grid);
    setTabOrder(grid, SearchBox_Paytype);
}

bool TFmodelBill::bConfirmClose()
{
    return Messages::ask(this, QStringLiteral("您确定关闭退出？"));
}

void TFmodelBill::closeEvent(QCloseEvent *event)
{
    // Because of short-circuiting, the question is only asked when the page needs it. Ignoring the
    // event keeps the page open when the operator says No.
    if (closeNeedsConfirmation() && !bConfirmClose()) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}
