/*
 * Runs the purchase or sale bill page, whose differences come from a BillSide: entry of a new
 * bill, or viewing a stored one. The header search boxes fill ids and names through Choice
 * bundles. The line grid edits a RecordTable through BillLines, and its LineDelegate routes keys,
 * double clicks and focus loss into editorKey, pickProduct and editorLeaves. submit builds a
 * BillHeader and the line array, posts them, and on an unreachable service keeps the request in
 * the outbox; openQueued brings such a bill back. m_busy marks a modal window being up and
 * m_removing marks rows being removed; while either is raised, the focus and cursor handlers stay
 * still.
 */
#include "bills/BillPage.h"

#include "base/NumberText.h"
#include "masterdata/MasterMatch.h"
#include "masterdata/MasterTable.h"
#include "masterdata/U_paytype.h"
#include "masterdata/U_product.h"
#include "masterdata/U_queryPaytype.h"
#include "masterdata/U_queryProduct.h"
#include "masterdata/U_queryWarehouse.h"
#include "masterdata/U_warehouse.h"
#include "outbox/Outbox.h"
#include "service/u_Public.h"
#include "stock/U_queryStock.h"
#include "tables/RecordTable.h"
#include "tables/Refill.h"
#include "templates/PageHost.h"
#include "widgets/KeyFilters.h"
#include "widgets/LabelPrintDialog.h"
#include "widgets/Messages.h"
#include "widgets/RecordGrid.h"
#include "widgets/SearchBox.h"

#include <QApplication>
#include <QBoxLayout>
#include <QDateTimeEdit>
#include <QFocusEvent>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>

namespace {

std::function<QDateTime()> &billClock()
{
    // One clock for every bill page in the process; when empty, now() reads the system time.
    // setClock replaces it for all pages at once.
    static std::function<QDateTime()> c;
    return c;
}

// Cursor columns in the order Tab and Enter walk them.
constexpr int kFirstEditable = BillLines::ProductNum;
constexpr int kLastEditable = BillLines::Amount;

// The two columns where Enter and double click open the product search.
bool isPicking(int column)
{
    return column == BillLines::ProductNum || column == BillLines::ProductName;
}

// A RAII mark that a modal window of the page is up.
struct Busy
{
    // A counter and not a flag, so nested windows such as a message shown during a search keep the
    // mark up until the outermost one closes.
    explicit Busy(int &counter) : m_counter(counter) { ++m_counter; }
    ~Busy() { --m_counter; }
    int &m_counter;
};

} // namespace

// The cell editor of the lines grid: a line edit under the number rule of its column, whose
// keys and focus the page handles before the view does.
class BillPage::LineDelegate : public QStyledItemDelegate
{
public:
    explicit LineDelegate(BillPage *page) : QStyledItemDelegate(page), m_page(page) {}
    /// The page is going: editors closing now are not the operator's.
    void detach() { m_page = nullptr; }

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &,
                          const QModelIndex &index) const override
    {
        // After detach the editor is plain, with no number rule and not read-only.
        auto *edit = new QLineEdit(parent);
        edit->setFrame(false);
        if (!m_page)
            return edit;
        const int column = index.column();
        // The figure columns, Quantity through Amount, get a number rule: quantity rules for
        // Quantity and decimal rules for the others.
        if (column >= BillLines::Quantity && column <= BillLines::Amount) {
            using Mode = NumberValidator::Mode;
            installNumberRule(edit, column == BillLines::Quantity ? Mode::Quantity : Mode::Decimal);
            // The figures of a line without a product take nothing.
            edit->setReadOnly(!m_page->m_lines->hasProduct(index.row()));
            edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        }
        return edit;
    }

    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        auto *edit = static_cast<QLineEdit *>(editor);
        const QString text = index.data(Qt::EditRole).toString();
        // Text is only set when it differs, so an editor already showing it keeps its cursor and
        // selection.
        if (edit->text() != text)
            edit->setText(text);
    }

    void setModelData(QWidget *editor, QAbstractItemModel *, const QModelIndex &index) const override
    {
        // The model argument is unused: every write goes through writeBack, which applies the
        // BillLines rules, and nothing is written once the page has detached.
        if (m_page)
            m_page->writeBack(index.row(), index.column(), static_cast<QLineEdit *>(editor)->text());
    }

protected:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        auto *editor = qobject_cast<QWidget *>(object);
        // Outside entry, or once detached, the editor behaves as a plain delegate editor.
        if (!editor || !m_page || !m_page->isEntry())
            return QStyledItemDelegate::eventFilter(object, event);
        switch (event->type()) {
        case QEvent::KeyPress: {
            const auto *key = static_cast<QKeyEvent *>(event);
            // A key that editorKey handles is consumed, so the view never sees Tab, Enter or
            // arrows that the page has acted on.
            if (m_page->editorKey(editor, key->key(), key->modifiers()))
                return true;
            break;
        }
        case QEvent::MouseButtonDblClick: {
            const QModelIndex current = m_page->DBGridEh1->view()->currentIndex();
            if (isPicking(current.column())) {
                const QString text = static_cast<QLineEdit *>(editor)->text();
                // The search uses the editor's live text, which may not have been written to the
                // cell yet.
                guarded(m_page, [&] { m_page->pickProduct(current.row(), text); });
                return true;
            }
            break;
        }
        case QEvent::FocusOut:
            // A picker or message of the page is up: the editor stays as it is.
            if (m_page->m_busy > 0)
                return true;
            // editorLeaves writes the cell itself and always returns false here, so the base
            // filter still commits and closes the editor; writeBack then finds the text equal to
            // the stored one and writes nothing.
            if (m_page->editorLeaves(editor))
                return true;
            break;
        default:
            break;
        }
        return QStyledItemDelegate::eventFilter(object, event);
    }

private:
    BillPage *m_page;
};

struct BillPage::Choice
{
    // The box shows the chosen name; id and name point into the page members the choice fills.
    SearchBox *box;
    int *id;
    QString *name;
    const MasterKind &kind;
    // find runs the search dialog for the box text and reports whether something was chosen.
    std::function<bool(const QString &, int &, QString &)> find;
    std::function<void()> next; // where the focus goes after a search
};

BillPage::BillPage(PageHost &host, const BillSide &side, QWidget *parent)
    : TFmodelBill(parent), m_host(host), m_side(side)
{
    // The object name differs by side, as do the captions below, which are set by finding each
    // label through its buddy box.
    setObjectName(side.isSale ? QStringLiteral("TFbillSale") : QStringLiteral("TFbillPurchase"));
    setAttribute(Qt::WA_DeleteOnClose);
    for (QLabel *label : findChildren<QLabel *>()) {
        if (label->buddy() == SearchBox_Name)
            label->setText(side.partyCaption);
        else if (label->buddy() == SearchBox_Warehouse)
            label->setText(side.warehouseCaption);
        else if (label->buddy() == Edit_Comment)
            label->setText(side.commentCaption);
    }
    buildGrid();

    // Each button and search action runs inside guarded, so a failure inside it is handled there
    // rather than escaping the signal.
    const auto guard = [this](void (BillPage::*action)()) {
        return [this, action] { guarded(this, [this, action] { (this->*action)(); }); };
    };
    connect(BitBtn_ok, &QPushButton::clicked, this, guard(&BillPage::submit));
    BitBtn4->show();
    // Print stays disabled until a bill has been saved or queued, or a stored one is opened.
    BitBtn4->setEnabled(false);
    BitBtn4->setToolTip(QStringLiteral("打印或导出单据（刚保存的单据或正在查看的单据）"));
    connect(BitBtn4, &QPushButton::clicked, this, guard(&BillPage::printCurrent));
    if (!side.isSale) {
        // Labels for goods received: shown once a stored purchase is opened.
        BitBtn_labels = new QPushButton(QStringLiteral("打印标签"), BitBtn4->parentWidget());
        BitBtn_labels->setObjectName(QStringLiteral("BitBtn_labels"));
        BitBtn_labels->hide();
        // The labels button is put right after the print button only when the row has a box
        // layout; otherwise it has no place in a layout.
        if (auto *row = qobject_cast<QBoxLayout *>(BitBtn4->parentWidget()->layout()))
            row->insertWidget(row->indexOf(BitBtn4) + 1, BitBtn_labels);
        connect(BitBtn_labels, &QPushButton::clicked, this, guard(&BillPage::printLabels));
    }
    connect(SearchBox_Name, &SearchBox::search, this, guard(&BillPage::chooseParty));
    connect(SearchBox_Warehouse, &SearchBox::search, this, guard(&BillPage::chooseWarehouse));
    connect(SearchBox_Paytype, &SearchBox::search, this, guard(&BillPage::choosePaytype));
    // Leaving a search box checks its text with leaving set, but not while a dialog of the page is
    // up or outside entry.
    const auto leaving = [this](Choice (BillPage::*make)()) {
        return [this, make] {
            if (m_busy > 0 || !isEntry())
                return;
            guarded(this, [this, make] {
                Choice choice = (this->*make)();
                runChoice(choice, true);
            });
        };
    };
    connect(SearchBox_Name, &SearchBox::exit, this, leaving(&BillPage::partyChoice));
    connect(SearchBox_Warehouse, &SearchBox::exit, this, leaving(&BillPage::warehouseChoice));
    connect(SearchBox_Paytype, &SearchBox::exit, this, leaving(&BillPage::paytypeChoice));
    // Both the recomputed payable and each keystroke in the actual box update the balance.
    connect(Edit_PayableSum, &QLineEdit::textChanged, this, &BillPage::updateBalance);
    connect(Edit_ActualSum, &QLineEdit::textChanged, this, &BillPage::updateBalance);
    Edit_ActualSum->installEventFilter(this);
    // Focus moving from the grid to another widget of the same window drops unfinished lines;
    // focus going to a dialog, another window, or nowhere does not.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *old, QWidget *now) {
        if (m_busy > 0 || !isEntry() || !now || now->window() != window())
            return;
        if (inGrid(old) && !inGrid(now))
            guarded(this, [this] { gridLeft(); });
    });
}

BillPage::~BillPage()
{
    // The widgets below still lose their focus while they go; nothing of the page may answer.
    for (SearchBox *box : {SearchBox_Name, SearchBox_Warehouse, SearchBox_Paytype})
        disconnect(box, nullptr, this, nullptr);
    disconnect(qApp, nullptr, this, nullptr);
    Edit_ActualSum->removeEventFilter(this);
    DBGridEh1->view()->removeEventFilter(this);
    // The delegate is a child of the page and outlives this body, so detach keeps editors that
    // close later from calling into a half-destroyed page.
    m_delegate->detach();
}

void BillPage::setClock(std::function<QDateTime()> c)
{
    billClock() = std::move(c);
}

QDateTime BillPage::now() const
{
    return billClock() ? billClock()() : QDateTime::currentDateTime();
}

void BillPage::buildGrid()
{
    // The table holds every BillLines field, and BillLines applies the side's rules on top of it;
    // grid, delegate and page all work on the same rows.
    ds_DataSet = new RecordTable(BillLines::fields(), this);
    ds_DataSet->open();
    m_lines = std::make_unique<BillLines>(*ds_DataSet, BillLines::Rules{m_side.isSale});
    DBGridEh1 = new RecordGrid(this);
    DBGridEh1->setObjectName(QStringLiteral("DBGridEh1"));
    DBGridEh1->setTable(ds_DataSet);
    QList<RecordGrid::Column> columns;
    const char *const titles[BillLines::ColumnCount] = {"",     "商品编号", "商品名称", "数量",
                                                        "单价", "金额",     "条码",     ""};
    for (int c = 0; c < BillLines::ColumnCount; ++c) {
        RecordGrid::Column column(BillLines::fieldName(BillLines::Column(c)));
        // QList::value gives 0 when the side lists fewer widths than there are columns.
        column.sized(m_side.widths.value(c));
        // An empty title leaves the column with its field name.
        if (*titles[c])
            column.titled(QString::fromUtf8(titles[c]));
        if (c >= BillLines::Quantity && c <= BillLines::Amount)
            column.alignedRight();
        columns.append(column);
    }
    // ProductId is hidden but carries the "合计" footer caption; Quantity and Amount show footer
    // sums.
    columns[BillLines::ProductId].hide().locked().footer(QStringLiteral("合计"));
    columns[BillLines::Quantity].summed();
    columns[BillLines::Amount].summed();
    columns[BillLines::Barcode].locked();
    columns[BillLines::SmallPhoto].hide();
    DBGridEh1->setColumns(columns);
    DBGridEh1->setTint(RecordGrid::Tint::Cream);
    // Sorting stays off because the page and BillLines address lines by row number in entry order.
    DBGridEh1->setSortEnabled(false);
    DBGridEh1->setEditable(true);
    QTableView *view = DBGridEh1->view();
    // The editor is shown on the current cell while the grid has the focus (cursorMoved opens
    // it), so typing goes straight into it; a cursor moved while the focus is elsewhere (lines
    // dropped on leaving) must not pull the focus back.
    view->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::AnyKeyPressed |
                          QAbstractItemView::EditKeyPressed);
    // Tab is left to editorKey and editorMove, which write the cell before moving.
    view->setTabKeyNavigation(false);
    m_delegate = new LineDelegate(this);
    view->setItemDelegate(m_delegate);
    view->installEventFilter(this);
    connect(view->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current, const QModelIndex &previous) {
                // cursorMoved runs on every current-cell change, also when the change comes from
                // moveTo.
                guarded(this, [&] { cursorMoved(current, previous); });
            });
    // Double click is handled here when no editor is open; with an editor open, the delegate's
    // filter has already taken it.
    connect(view, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &index) {
        // The editor is closed here (after Esc): the search takes the cell's stored text.
        if (isEntry() && isPicking(index.column()))
            guarded(this, [&] { pickProduct(index.row(), index.data(Qt::EditRole).toString()); });
    });
    placeGrid(DBGridEh1);
}

void BillPage::openEntry(const QString &type)
{
    // Entry mode: sHowToDo is "1" here and "0" in openView.
    sHowToDo = QStringLiteral("1");
    const BillSide::Kind *kind = m_side.kind(type);
    // An unknown type text opens a bill of kind "1".
    if (!kind)
        kind = &m_side.bill;
    sBillType = kind->type;
    sPnum = kind->prefix;
    setWindowTitle(kind->entryCaption);
    setFooterLabels(*kind);
    ResetBill();
    m_host.dockPage(this);
    SearchBox_Name->setFocus();
}

void BillPage::setFooterLabels(const BillSide::Kind &kind)
{
    // Kept as the prefix of messages about the actual box.
    m_actualCaption = kind.actualLabel;
    for (QLabel *label : findChildren<QLabel *>()) {
        if (label->buddy() == Edit_ActualSum)
            label->setText(kind.actualLabel);
        else if (label->buddy() == Edit_BalanceSum)
            label->setText(kind.balanceLabel);
    }
}

void BillPage::ResetBill()
{
    // The id and photo columns are hidden again on every reset.
    DBGridEh1->setColumnHidden(BillLines::fieldName(BillLines::ProductId), true);
    DBGridEh1->setColumnHidden(BillLines::fieldName(BillLines::SmallPhoto), true);
    ds_DataSet->clear();
    sBillNum.clear();
    sBillDate.clear();
    iPartyId = 0;
    sPartyName.clear();
    iWarehouseId = 0;
    sWarehouseName.clear();
    iPayTypeId = 0;
    sPayTypeName.clear();
    dPayableSum = dActualSum = dBalanceSum = 0;
    sComment.clear();
    // Clears the last picked product.
    rememberPick(PickedProduct());

    // The date picker and the new bill number take the same instant, so the number's time matches
    // the bill date.
    const QDateTime at = now();
    DateTimePicker->setDateTime(at);
    SearchBox_Name->setText(QString());
    SearchBox_Warehouse->setText(QString());
    SearchBox_Paytype->setText(QString());
    Edit_PurchaseNum->setText(billNumber(sPnum, at));
    Edit_UserName->setText(m_host.login().userName);
    Edit_UserName->setEnabled(false);
    Edit_Comment->clear();
    // Payable and balance keep exact text and show as money ("0.00"); the actual box holds raw
    // text, and m_lastActual is the value actualLeft falls back to.
    m_payable = m_balance = QStringLiteral("0");
    Edit_PayableSum->setText(moneyText(m_payable));
    Edit_PayableSum->setEnabled(false);
    Edit_ActualSum->setText(QStringLiteral("0"));
    m_lastActual = QStringLiteral("0");
    Edit_BalanceSum->setText(moneyText(m_balance));
    Edit_BalanceSum->setEnabled(false);
    SearchBox_Name->setFocus();
}

void BillPage::rememberPick(const PickedProduct &p)
{
    // A non-numeric id gives 0.
    iProductId = p.id.toInt();
    sProductNum = p.num;
    sProductName = p.name;
    sBarcode = p.barcode;
    sSmallPhoto = p.smallPhoto;
    // The picked price goes to the sale price or the buy price depending on the side.
    if (m_side.isSale)
        sSalePrice = p.price;
    else
        sBuyPrice = p.price;
}

// ---- Header choices -------------------------------------------------------------------------

BillPage::Choice BillPage::partyChoice()
{
    // After a successful party search the focus moves on to the warehouse.
    return {SearchBox_Name,
            &iPartyId,
            &sPartyName,
            partyKind(),
            [this](const QString &text, int &id, QString &name) { return findParty(text, id, name); },
            [this] { SearchBox_Warehouse->setFocus(); }};
}

BillPage::Choice BillPage::warehouseChoice()
{
    return {SearchBox_Warehouse,
            &iWarehouseId,
            &sWarehouseName,
            TFwarehouse::kind(),
            [this](const QString &text, int &id, QString &name) {
                return TFqueryWarehouse::bShowFind(m_host, text, id, name, m_host.dialogParent());
            },
            // Into the product number, where a scanned code fills the line at once.
            [this] { enterGrid(BillLines::ProductNum); }};
}

BillPage::Choice BillPage::paytypeChoice()
{
    return {SearchBox_Paytype,
            &iPayTypeId,
            &sPayTypeName,
            TFpaytype::kind(),
            [this](const QString &text, int &id, QString &name) {
                return TFqueryPaytype::bShowFind(m_host, text, id, name, m_host.dialogParent());
            },
            [this] {
                Edit_ActualSum->setFocus();
                Edit_ActualSum->selectAll();
            }};
}

void BillPage::chooseParty()
{
    Choice c = partyChoice();
    runChoice(c, false);
}

void BillPage::chooseWarehouse()
{
    Choice c = warehouseChoice();
    runChoice(c, false);
}

void BillPage::choosePaytype()
{
    Choice c = paytypeChoice();
    runChoice(c, false);
}

void BillPage::runChoice(Choice &c, bool leaving)
{
    if (!isEntry())
        return;
    // The search runs with m_busy raised, so the focus changes the dialog causes are ignored by
    // the grid and editor handlers.
    const bool chosen = searchBoxChoice(m_host, c.kind, c.box, *c.id, *c.name, leaving,
                                        [&](const QString &text, int &id, QString &name) {
                                            Busy busy(m_busy);
                                            return c.find(text, id, name);
                                        });
    // When leaving, the focus is already going elsewhere, so next is not run.
    if (chosen && !leaving && c.next)
        c.next();
}

// ---- Sums -----------------------------------------------------------------------------------

void BillPage::refreshPayable()
{
    // The payable stays exact text from the lines; only its box is rounded for display.
    m_payable = m_lines->payable();
    Edit_PayableSum->setText(moneyText(m_payable));
}

void BillPage::updateBalance()
{
    if (!isEntry())
        return;
    // A text that is no number yet (a lone ".") leaves the balance as it was until it is one.
    if (const auto balance = BillLines::balance(m_payable, Edit_ActualSum->text())) {
        m_balance = *balance;
        Edit_BalanceSum->setText(moneyText(m_balance));
    }
}

void BillPage::actualLeft()
{
    const QString text = Edit_ActualSum->text().trimmed();
    double value = 0;
    // An emptied box becomes "0" and is remembered as the last good value.
    if (text.isEmpty()) {
        Edit_ActualSum->setText(QStringLiteral("0"));
    } else if (!readNumber(text, &value)) {
        const QString message = m_actualCaption + notANumberMessage(text);
        // Text that is no number is replaced by the last good value, and the message comes after
        // the focus change so the message box does not disturb it: "12a" goes back to the value
        // before.
        Edit_ActualSum->setText(m_lastActual);
        showMessageLater(message);
        return;
    }
    m_lastActual = Edit_ActualSum->text();
}

// ---- Submit ---------------------------------------------------------------------------------

void BillPage::submit()
{
    if (!isEntry())
        return;
    // An empty box counts as 0; only text that is no number fails.
    const auto readBox = [](QLineEdit *box, double &into) {
        const QString text = box->text().trimmed();
        into = 0;
        return text.isEmpty() || readNumber(text, &into);
    };
    if (!readBox(Edit_ActualSum, dActualSum)) {
        showMessage(m_actualCaption + notANumberMessage(Edit_ActualSum->text().trimmed()));
        Edit_ActualSum->setFocus();
        return;
    }
    // The sums as computed, not as their boxes round them for the eye.
    readNumber(m_payable, &dPayableSum);
    if (!readNumber(m_balance, &dBalanceSum))
        dBalanceSum = dPayableSum - dActualSum;
    sBillNum = Edit_PurchaseNum->text().trimmed();
    sBillDate = billDateText(DateTimePicker->dateTime()).trimmed();
    sComment = Edit_Comment->text().trimmed();

    // Checks run in order party, warehouse, account; the first one missing stops the submit and
    // puts the focus on its box.
    if (iPartyId == 0) {
        showMessage(m_side.partyMissing);
        SearchBox_Name->setFocus();
        return;
    }
    if (iWarehouseId == 0) {
        showMessage(QStringLiteral("仓库必须选择"));
        SearchBox_Warehouse->setFocus();
        return;
    }
    // An account is only required when something is paid.
    if (dActualSum != 0 && iPayTypeId == 0) {
        showMessage(QStringLiteral("付款账户必须选择"));
        SearchBox_Paytype->setFocus();
        return;
    }

    BillHeader header;
    header.number = sBillNum;
    header.date = DateTimePicker->dateTime();
    header.partyId = iPartyId;
    header.partyName = sPartyName;
    header.type = sBillType;
    header.warehouseId = iWarehouseId;
    header.userId = m_host.login().userId;
    // No account goes with nothing paid.
    header.payTypeId = dActualSum == 0 ? 0 : iPayTypeId;
    // The sums are sent as numberText of the doubles, at most 15 significant digits.
    header.payable = numberText(dPayableSum);
    header.actual = numberText(dActualSum);
    header.balance = numberText(dBalanceSum);
    header.comment = sComment;
    header.enterpriseId = m_host.login().enterpriseId;
    const QStringList request =
        billRequestLines(m_side, header, lineArrayJson(*m_lines, m_side.quantityKey, m_side.priceKey));
    QString replyText;
    try {
        replyText = m_host.service().PostForm(m_side.addEndpoint, request);
    } catch (const ServiceError &e) {
        // Only an unreachable service with an outbox that takes the bill is absorbed; any other
        // failure is rethrown to the guarded caller, and the page keeps the bill.
        if (!e.unreachable() || !keepInOutbox(request, header.payable))
            throw;
        return;
    }
    const ServiceReply reply = ServiceReply::parse(replyText);
    if (reply.ok()) {
        // What was saved stays printable after the page is emptied for the next bill.
        m_saved = printedBill();
        BitBtn4->setEnabled(true);
        // A bill reopened from the outbox and now saved drops its outbox entry.
        if (m_outboxEntry != 0 && m_host.outbox())
            m_host.outbox()->remove(m_outboxEntry);
        m_outboxEntry = 0;
    }
    // The service message is shown for success and failure alike; on failure the bill stays and
    // the focus goes to the lines.
    showMessage(reply.message(MessageForm::DataAlone));
    if (reply.ok()) {
        ResetBill();
    } else {
        DBGridEh1->setFocus();
    }
}

// ---- Outbox ---------------------------------------------------------------------------------

namespace {
const QString kLinesKey = QStringLiteral("lines");
} // namespace

bool BillPage::keepInOutbox(const QStringList &request, const QString &payable)
{
    Outbox *outbox = m_host.outbox();
    // Without an outbox, false makes submit rethrow the network failure.
    if (!outbox)
        return false;
    OutboxEntry entry;
    entry.endpoint = m_side.addEndpoint;
    entry.lines = request;
    entry.number = sBillNum;
    entry.kind = windowTitle();
    entry.party = sPartyName;
    entry.payable = payable;
    entry.enteredAt = QDateTime::currentDateTime();
    entry.form = formState();
    // Durable before the page lets go of the bill; a bill opened from the outbox is replaced.
    int waiting = outbox->queue(entry);
    if (m_outboxEntry != 0) {
        outbox->remove(m_outboxEntry);
        waiting = outbox->store().waitingCount();
    }
    m_outboxEntry = 0;
    // Like a saved bill, a queued one stays printable and the page is emptied for the next bill.
    m_saved = printedBill();
    BitBtn4->setEnabled(true);
    showMessage(QStringLiteral("网络不通，单据已存入待发送（共 %1 张），恢复连接后自动发送").arg(waiting));
    ResetBill();
    return true;
}

QJsonObject BillPage::formState() const
{
    QJsonArray lines;
    const QList<RecordTable::Field> fields = BillLines::fields();
    // Only lines with a product are kept, each with every BillLines field by name, which
    // openQueued reads back.
    for (int row = 0; row < m_lines->count(); ++row) {
        if (!m_lines->hasProduct(row))
            continue;
        QJsonObject line;
        for (int f = 0; f < fields.size(); ++f)
            line.insert(fields[f].name, ds_DataSet->text(row, ds_DataSet->fieldIndex(fields[f].name)));
        lines.append(line);
    }
    // Dates are stored in ISO form, and actual as its trimmed box text rather than as a number.
    return QJsonObject{{QStringLiteral("page"), m_side.isSale ? QStringLiteral("sale") : QStringLiteral("purchase")},
                       {QStringLiteral("type"), sBillType},
                       {QStringLiteral("number"), Edit_PurchaseNum->text().trimmed()},
                       {QStringLiteral("date"), DateTimePicker->dateTime().toString(Qt::ISODate)},
                       {QStringLiteral("partyId"), iPartyId},
                       {QStringLiteral("partyName"), sPartyName},
                       {QStringLiteral("warehouseId"), iWarehouseId},
                       {QStringLiteral("warehouseName"), sWarehouseName},
                       {QStringLiteral("payTypeId"), iPayTypeId},
                       {QStringLiteral("payTypeName"), sPayTypeName},
                       {QStringLiteral("actual"), Edit_ActualSum->text().trimmed()},
                       {QStringLiteral("comment"), Edit_Comment->text()},
                       {kLinesKey, lines}};
}

void BillPage::openQueued(const QJsonObject &form, qint64 entryId)
{
    // openEntry resets the page and makes a new number, which the stored number then replaces.
    openEntry(form.value(QStringLiteral("type")).toString());
    const auto text = [&](const char *key) { return form.value(QLatin1String(key)).toString(); };
    // Remembered so that a later save or re-queue removes this outbox entry.
    m_outboxEntry = entryId;
    Edit_PurchaseNum->setText(text("number"));
    DateTimePicker->setDateTime(QDateTime::fromString(text("date"), Qt::ISODate));
    iPartyId = form.value(QStringLiteral("partyId")).toInt();
    sPartyName = text("partyName");
    SearchBox_Name->setText(sPartyName);
    iWarehouseId = form.value(QStringLiteral("warehouseId")).toInt();
    sWarehouseName = text("warehouseName");
    SearchBox_Warehouse->setText(sWarehouseName);
    iPayTypeId = form.value(QStringLiteral("payTypeId")).toInt();
    sPayTypeName = text("payTypeName");
    SearchBox_Paytype->setText(sPayTypeName);
    Edit_Comment->setText(text("comment"));
    Edit_ActualSum->setText(text("actual"));
    m_lastActual = Edit_ActualSum->text();
    for (const QJsonValue &value : form.value(kLinesKey).toArray()) {
        const QJsonObject line = value.toObject();
        // Each stored line goes into a new blank row; keys that are no field of the table are
        // skipped.
        const int row = m_lines->appendBlank();
        for (auto it = line.constBegin(); it != line.constEnd(); ++it)
            if (const int field = ds_DataSet->fieldIndex(it.key()); field >= 0)
                ds_DataSet->setText(row, field, it.value().toString());
    }
    // Payable is recomputed from the restored lines, and then the balance from the restored actual
    // text.
    refreshPayable();
    updateBalance();
}

// ---- View mode ------------------------------------------------------------------------------

void BillPage::openView(const StoredBill &bill)
{
    // View mode: sHowToDo is "0" and the default number prefix is used.
    m_host.dockPage(this);
    sHowToDo = QStringLiteral("0");
    sBillType = bill.type;
    sPnum = m_side.bill.prefix;
    ResetBill();
    setWindowTitle(m_side.bill.entryCaption);
    // A known type gives the view caption and footer labels; otherwise the bill entry caption set
    // just before stays.
    if (const BillSide::Kind *kind = m_side.kind(bill.type)) {
        setWindowTitle(kind->viewCaption);
        setFooterLabels(*kind);
    }
    DBGridEh1->setEditable(false);

    // The payment part; a failure leaves it as the reset left it.
    guarded(this, [&] {
        const ServiceReply reply = ServiceReply::parse(m_host.service().PostForm(
            QStringLiteral("getBillById.do?"), {QStringLiteral("billId=") + bill.billId}));
        if (!reply.ok()) {
            showMessage(reply.message(MessageForm::DataAlone));
            return;
        }
        const QJsonObject payment = reply.payload().toObject();
        SearchBox_Paytype->setText(jsonValueText(payment.value(QStringLiteral("payTypeName"))));
        Edit_PayableSum->setText(moneyText(jsonValueText(payment.value(QStringLiteral("payableSum")))));
        Edit_ActualSum->setText(moneyText(jsonValueText(payment.value(QStringLiteral("actualSum")))));
        Edit_BalanceSum->setText(moneyText(jsonValueText(payment.value(QStringLiteral("balanceSum")))));
    });

    // The lines, with their amounts computed.
    guarded(this, [&] {
        RefillRequest request;
        request.endpoint = m_side.detailEndpoint;
        request.lines = {QStringLiteral("enterpriseId=%1").arg(m_host.login().enterpriseId),
                         m_side.detailIdKey + u'=' + bill.id};
        // Maps reply member names to table fields; quantity and price keys are the side's own.
        request.mapping = {{QStringLiteral("productId"), QStringLiteral("productId")},
                           {QStringLiteral("productNum"), QStringLiteral("productNum")},
                           {QStringLiteral("productName"), QStringLiteral("productName")},
                           {m_side.quantityKey, QStringLiteral("Quantity")},
                           {m_side.priceKey, QStringLiteral("Price")},
                           {QStringLiteral("smallPhoto"), QStringLiteral("smallPhoto")}};
        request.computeFields = [](RecordTable &table) {
            // The amount is not in the reply: each row's quantity times price gives it, left empty
            // when times gives no result.
            const auto amount = BillLines::times(table.text(u"Quantity"), table.text(u"Price"));
            table.setField(u"金额", amount.value_or(QString()));
        };
        const RefillResult result = refillTable(m_host.service(), *ds_DataSet, request);
        if (!result.message.isEmpty())
            showMessage(result.message);
    });

    const QDateTime at = readBillDate(bill.date);
    if (at.isValid()) {
        DateTimePicker->setDateTime(at);
    } else {
        // A date the page cannot read is shown as the service wrote it.
        DateTimePicker->setSpecialValueText(bill.date);
        DateTimePicker->setDateTime(DateTimePicker->minimumDateTime());
    }
    Edit_PurchaseNum->setText(bill.num);
    SearchBox_Name->setText(bill.partyName);
    SearchBox_Warehouse->setText(bill.warehouseName);
    Edit_UserName->setText(bill.userName);
    Edit_Comment->setText(bill.comment);
    // Every header box is disabled; only the grid, which is not editable, and the print button
    // stay usable.
    for (QWidget *box : {static_cast<QWidget *>(DateTimePicker), static_cast<QWidget *>(Edit_PurchaseNum),
                         static_cast<QWidget *>(SearchBox_Name), static_cast<QWidget *>(SearchBox_Warehouse),
                         static_cast<QWidget *>(Edit_UserName), static_cast<QWidget *>(Edit_Comment),
                         static_cast<QWidget *>(SearchBox_Paytype), static_cast<QWidget *>(Edit_ActualSum)})
        box->setEnabled(false);
    BitBtn_ok->setEnabled(false);
    BitBtn4->setEnabled(true);
    if (BitBtn_labels)
        BitBtn_labels->show();
    DBGridEh1->setFocus();
}

QList<LabelLine> BillPage::receivedLabelLines()
{
    const MasterKind &products = TFproduct::kind();
    // Built with no parent, so the unique_ptr owns it.
    std::unique_ptr<RecordTable> table(makeMasterTable(products, nullptr));
    // Disabled products too: a bill may name a product disabled since.
    refillMasterTable(m_host.service(), products, *table,
                      masterLines(products.listLines,
                                  {{QStringLiteral("enterpriseId"), QString::number(m_host.login().enterpriseId)},
                                   {QStringLiteral("data"), QString()},
                                   {QStringLiteral("isValid"), QStringLiteral("1")}}),
                      products.listSilentCode, products.listForm, this);
    QHash<QString, MasterTableRow> byId;
    // Products are keyed by id; with duplicate ids the later row wins.
    for (int row = 0; row < masterRowCount(*table); ++row) {
        MasterTableRow r = masterRowAt(*table, row);
        byId.insert(r.text(products.idField), r);
    }
    const int idField = ds_DataSet->fieldIndex(u"productId");
    const int numField = ds_DataSet->fieldIndex(u"productNum");
    const int nameField = ds_DataSet->fieldIndex(u"productName");
    const int quantityField = ds_DataSet->fieldIndex(u"Quantity");
    QList<LabelLine> lines;
    for (int row = 0; row < ds_DataSet->count(); ++row) {
        const QString id = ds_DataSet->text(row, idField);
        // Rows without a product id are skipped.
        if (id.isEmpty())
            continue;
        // A line starts from the bill's own name and number, and a product found in the list
        // replaces the name and supplies standard, price and barcode.
        LabelItem item{ds_DataSet->text(row, nameField), ds_DataSet->text(row, numField), {}, {}, {}};
        if (auto found = byId.constFind(id); found != byId.cend()) {
            item.name = found->text(QStringLiteral("商品名称"));
            item.standard = found->text(QStringLiteral("规格"));
            item.salePrice = found->text(QStringLiteral("建议售价"));
            item.barcode = found->text(QStringLiteral("条码"));
        }
        // The label count comes from the quantity text through labelsForQuantity.
        lines.append({item, labelsForQuantity(ds_DataSet->text(row, quantityField))});
    }
    return lines;
}

void BillPage::printLabels()
{
    LabelPrintDialog::bShowPrint(m_host, receivedLabelLines(), this);
}

// ---- Printing -------------------------------------------------------------------------------

PrintedBill BillPage::printedBill() const
{
    PrintedBill bill;
    bill.shopId = m_host.login().enterpriseId;
    bill.shopName = m_host.login().enterpriseName;
    bill.shopAddress = m_host.login().enterpriseAddress;
    bill.shopPhone = m_host.login().enterprisePhone;
    const BillSide::Kind *kind = m_side.kind(sBillType);
    // The title is the entry caption of the kind, also for a viewed bill.
    bill.title = kind ? kind->entryCaption : m_side.bill.entryCaption;
    bill.number = Edit_PurchaseNum->text().trimmed();
    bill.date = DateTimePicker->dateTime() == DateTimePicker->minimumDateTime() &&
                        !DateTimePicker->specialValueText().isEmpty()
                    ? DateTimePicker->specialValueText()
                    : billDateText(DateTimePicker->dateTime());
    bill.partyLabel = m_side.partyCaption;
    bill.party = SearchBox_Name->text();
    bill.warehouse = SearchBox_Warehouse->text();
    bill.account = SearchBox_Paytype->text();
    // Footer labels are read from the widgets, so they match the kind set by setFooterLabels.
    for (QLabel *label : findChildren<QLabel *>()) {
        if (label->buddy() == Edit_PayableSum)
            bill.payableLabel = label->text();
        else if (label->buddy() == Edit_ActualSum)
            bill.paidLabel = label->text();
        else if (label->buddy() == Edit_BalanceSum)
            bill.balanceLabel = label->text();
    }
    // The sums print as their boxes show them, already in money form.
    bill.payable = Edit_PayableSum->text().trimmed();
    bill.paid = Edit_ActualSum->text().trimmed();
    bill.balance = Edit_BalanceSum->text().trimmed();
    bill.operatorName = Edit_UserName->text();
    bill.comment = Edit_Comment->text().trimmed();

    for (int row = 0; row < m_lines->count(); ++row) {
        if (!m_lines->hasProduct(row))
            continue;
        PrintedBillLine line;
        line.num = m_lines->text(row, BillLines::ProductNum);
        line.name = m_lines->text(row, BillLines::ProductName);
        line.productId = m_lines->text(row, BillLines::ProductId);
        line.quantity = m_lines->text(row, BillLines::Quantity);
        line.price = m_lines->text(row, BillLines::Price);
        line.amount = m_lines->text(row, BillLines::Amount);
        bill.lines.append(line);
    }
    return bill;
}

std::optional<PrintedBill> BillPage::billToPrint() const
{
    // In entry the last saved or queued snapshot prints, and nothing when there is none; in view
    // the page as shown prints.
    std::optional<PrintedBill> bill = isEntry() ? m_saved : std::optional<PrintedBill>(printedBill());
    if (!bill)
        return bill;
    // 规格 (standard) and units are the products' own; without the list the lines print without.
    const ServiceReply reply = ServiceReply::parse(m_host.service().PostForm(
        QStringLiteral("getAllProduct.do?"), {QStringLiteral("enterpriseId=%1").arg(m_host.login().enterpriseId),
                                              QStringLiteral("data="), QStringLiteral("pageSize=0")}));
    // A failed product list still prints the bill, only without standard and unit.
    if (!reply.ok())
        return bill;
    QHash<QString, QJsonObject> products;
    for (const QJsonValue &row : reply.payload().toArray()) {
        const QJsonObject product = row.toObject();
        products.insert(jsonValueText(product.value(QStringLiteral("productId"))), product);
    }
    for (PrintedBillLine &line : bill->lines) {
        const QJsonObject product = products.value(line.productId);
        line.standard = jsonValueText(product.value(QStringLiteral("standard")));
        line.unit = jsonValueText(product.value(QStringLiteral("unit")));
    }
    return bill;
}

void BillPage::printCurrent()
{
    if (const std::optional<PrintedBill> bill = billToPrint())
        TFbillPrint::bShowForm(*bill, this);
}

// ---- Lines ----------------------------------------------------------------------------------

void BillPage::enterGrid(int column)
{
    if (!isEntry())
        return;
    // An empty grid gets one blank line, so there is always a cell to put the cursor in.
    if (ds_DataSet->isEmpty())
        m_lines->appendBlank();
    const int row = std::max(0, ds_DataSet->currentRow());
    moveTo(row, column);
}

void BillPage::moveTo(int row, int column)
{
    QTableView *view = DBGridEh1->view();
    // A row outside the table is ignored and nothing moves.
    if (row < 0 || row >= ds_DataSet->count())
        return;
    const QModelIndex index = view->model()->index(row, column);
    // The focus goes into the grid first, so that cursorMoved, run by setCurrentIndex, sees the
    // grid as focused and opens the editor.
    if (!inGrid(QApplication::focusWidget()))
        view->setFocus();
    if (view->currentIndex() != index)
        view->setCurrentIndex(index);
    // Opens an editor only when none is open on this cell already.
    if (isEntry() && (view->model()->flags(index) & Qt::ItemIsEditable) && !view->indexWidget(index))
        view->edit(index);
    // The keys go to the cell's editor, also when the cursor stayed where it was.
    if (QWidget *editor = view->indexWidget(index))
        editor->setFocus();
    else
        view->setFocus();
}

void BillPage::cursorMoved(const QModelIndex &current, const QModelIndex &previous)
{
    if (!isEntry())
        return;
    QTableView *view = DBGridEh1->view();
    // The editor opens only while the grid has the focus, so cursor moves caused by removing lines
    // or by code elsewhere do not pull the focus back.
    if (current.isValid() && m_removing == 0 && inGrid(QApplication::focusWidget()) &&
        (view->model()->flags(current) & Qt::ItemIsEditable) && !view->indexWidget(current))
        view->edit(current);
    if (!previous.isValid())
        return;
    if (previous.column() != current.column())
        m_lines->leaveColumn(previous.row(), BillLines::Column(previous.column()));
    // A line appended and left without a word goes again; not while lines are being removed,
    // which moves the cursor too.
    if (m_removing == 0 && current.isValid() && previous.row() != current.row() &&
        previous.row() > current.row() && previous.row() < m_lines->count() &&
        m_lines->isBlank(previous.row())) {
        // Raising m_removing keeps this removal's own cursor move from opening an editor or
        // removing again.
        Busy removing(m_removing);
        ds_DataSet->removeRow(previous.row());
    }
    refreshPayable();
}

void BillPage::gridLeft()
{
    // Nothing to drop in an empty grid, and the payable stays as it is.
    if (ds_DataSet->isEmpty())
        return;
    {
        Busy removing(m_removing);
        // A sale keeps only lines with a product; a purchase drops only wholly blank lines.
        if (m_side.isSale)
            m_lines->dropLinesWithoutProduct();
        else
            m_lines->dropBlankLines();
    }
    refreshPayable();
}

bool BillPage::inGrid(const QWidget *widget) const
{
    // The editors are descendants of the grid, so a focused editor counts as in the grid.
    for (const QWidget *w = widget; w; w = w->parentWidget())
        if (w == DBGridEh1)
            return true;
    return false;
}

QString BillPage::storedText(int row, int column) const
{
    // Rows out of range read as empty text, which a fresh editor also shows.
    if (row < 0 || row >= m_lines->count())
        return QString();
    return m_lines->text(row, BillLines::Column(column));
}

void BillPage::writeBack(int row, int column, const QString &text)
{
    // Only a cell the operator changed is written back.
    if (!isEntry() || text == storedText(row, column))
        return;
    const BillLines::Outcome outcome = m_lines->writeCell(row, BillLines::Column(column), text);
    if (outcome.refreshPayable)
        refreshPayable();
    // The message waits until the commit that found it has finished.
    if (!outcome.message.isEmpty())
        showMessageLater(outcome.message);
}

bool BillPage::editorKey(QWidget *editor, int key, Qt::KeyboardModifiers modifiers)
{
    auto *edit = static_cast<QLineEdit *>(editor);
    const QModelIndex index = DBGridEh1->view()->currentIndex();
    const int row = index.row(), column = index.column();
    const bool plain = !(modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter in an empty number cell moves on to the name; otherwise a changed code is first
        // tried as an exact product number or barcode, and only then does the search open.
        if (column == BillLines::ProductNum) {
            const QString text = edit->text().trimmed();
            if (text.isEmpty()) {
                moveTo(row, BillLines::ProductName);
                return true;
            }
            guarded(this, [&] {
                // A typed or scanned code that names one product fills the line at once.
                if (text != storedText(row, column).trimmed() && enterCode(row, text))
                    return;
                pickProduct(row, edit->text());
            });
            return true;
        }
        if (column == BillLines::ProductName) {
            const QString text = edit->text();
            guarded(this, [&] { pickProduct(row, text); });
            return true;
        }
        // In the figure columns Enter moves like Tab; in other columns it is consumed without
        // moving.
        if (column >= BillLines::Quantity && column <= BillLines::Amount)
            return editorMove(editor, 0, 1);
        return true;
    case Qt::Key_Tab:
        return editorMove(editor, 0, 1);
    case Qt::Key_Backtab:
        return editorMove(editor, 0, -1);
    case Qt::Key_Down:
        // Up and Down move only without Ctrl, Alt or Meta, which keeps those combinations for the
        // editor.
        return plain && editorMove(editor, 1, 0);
    case Qt::Key_Up:
        return plain && editorMove(editor, -1, 0);
    case Qt::Key_Delete:
        // Ctrl+Delete removes the line; a plain Delete stays with the editor.
        if (modifiers & Qt::ControlModifier) {
            guarded(this, [this] { deleteCurrentLine(); });
            return true;
        }
        return false;
    case Qt::Key_Escape:
        // Back to the stored value; the delegate then closes the editor without writing.
        edit->setText(storedText(row, column));
        return false;
    default:
        return false;
    }
}

bool BillPage::editorMove(QWidget *editor, int rowStep, int columnStep)
{
    auto *edit = static_cast<QLineEdit *>(editor);
    const QModelIndex index = DBGridEh1->view()->currentIndex();
    int row = index.row(), column = index.column();
    if (row < 0)
        return true;
    // A cell that cannot be written keeps the cursor, with the reason.
    if (edit->text() != storedText(row, column)) {
        const BillLines::Outcome check = m_lines->writeCell(row, BillLines::Column(column), edit->text());
        if (check.refreshPayable)
            refreshPayable();
        if (!check.message.isEmpty()) {
            edit->setText(storedText(row, column));
            showMessage(check.message);
            edit->setFocus();
            return true;
        }
        // Accepted text is replaced by the stored form, which BillLines may have normalised.
        edit->setText(storedText(row, column));
    }
    const bool blank = m_lines->isBlank(row);
    const bool last = row == m_lines->count() - 1;
    if (columnStep > 0) {
        // Tab from a blank last line leaves the grid for the account box rather than adding
        // another line.
        if (blank && last) {
            // Past the last line: on to the account box.
            SearchBox_Paytype->setFocus(Qt::TabFocusReason);
            return true;
        }
        if (++column > kLastEditable) {
            column = kFirstEditable;
            ++row;
        }
    } else if (columnStep < 0) {
        if (--column < kFirstEditable) {
            column = kLastEditable;
            // Shift+Tab from the first cell of row 0 goes back to the comment box.
            if (--row < 0) {
                Edit_Comment->setFocus(Qt::BacktabFocusReason);
                return true;
            }
        }
    }
    row += rowStep;
    if (row < 0)
        return true;
    // Moving past the last line appends one blank line, unless the current line is already blank:
    // Tab at Amount of the last of three filled rows appends row 3 and goes to its ProductNum.
    if (row >= m_lines->count()) {
        if (blank)
            return true;
        m_lines->appendBlank();
        row = m_lines->count() - 1;
    }
    moveTo(row, column);
    // The key is always consumed, whether or not the cursor moved.
    return true;
}

bool BillPage::editorLeaves(QWidget *editor)
{
    auto *edit = static_cast<QLineEdit *>(editor);
    const QModelIndex index = DBGridEh1->view()->currentIndex();
    // Unchanged text and no current cell leave it to the delegate.
    if (!index.isValid() || edit->text() == storedText(index.row(), index.column()))
        return false;
    // The cell is written as the editor closes; a text it refuses goes back to the stored one.
    const BillLines::Outcome check =
        m_lines->writeCell(index.row(), BillLines::Column(index.column()), edit->text());
    // After writing, the editor shows the stored text, so the commit that follows writes nothing
    // more.
    edit->setText(storedText(index.row(), index.column()));
    if (check.refreshPayable)
        refreshPayable();
    if (!check.message.isEmpty())
        showMessageLater(check.message);
    return false;
}

void BillPage::deleteCurrentLine()
{
    const int row = ds_DataSet->currentRow();
    if (!isEntry() || row < 0)
        return;
    {
        // The question runs with m_busy raised, so its focus change neither commits the editor nor
        // drops lines.
        Busy busy(m_busy);
        if (!Messages::ask(this, QStringLiteral("删除当前行？")))
            return;
    }
    {
        Busy removing(m_removing);
        // m_removing keeps the cursor move caused by the removal from opening editors or removing
        // further lines.
        ds_DataSet->removeRow(row);
    }
    refreshPayable();
    if (!ds_DataSet->isEmpty())
        moveTo(std::min(row, ds_DataSet->count() - 1), BillLines::ProductNum);
}

void BillPage::pickProduct(int row, const QString &text)
{
    if (!isEntry())
        return;
    PickedProduct product;
    bool chosen = false;
    {
        Busy busy(m_busy);
        int id = 0;
        QString num, name, buyPrice, salePrice, barcode, photo;
        // A sale with a warehouse chosen searches that warehouse's stock; that search gives no
        // barcode, so setsBarcode is cleared.
        if (m_side.isSale && iWarehouseId != 0) {
            chosen = TFqueryStock::bShowFind(m_host, text, iWarehouseId, id, num, name, buyPrice, salePrice,
                                             photo, m_host.dialogParent());
            product.setsBarcode = false;
        } else {
            chosen = TFqueryProduct::bShowFind(m_host, text, id, num, name, buyPrice, salePrice, barcode,
                                               photo, m_host.dialogParent());
        }
        product.id = QString::number(id);
        product.num = num;
        product.name = name;
        product.price = m_side.isSale ? salePrice : buyPrice;
        product.barcode = barcode;
        product.smallPhoto = photo;
    }
    // A cancelled search changes nothing.
    if (!chosen) {
        // Nothing changes: the keys go back to the cell, its text selected so that the next
        // scan replaces it.
        QTableView *view = DBGridEh1->view();
        if (auto *edit = qobject_cast<QLineEdit *>(view->indexWidget(view->currentIndex()))) {
            edit->setFocus();
            edit->selectAll();
        } else {
            view->setFocus();
        }
        return;
    }
    // The row may be gone or out of range by the time the search closes, so it falls back to the
    // current row, after ensuring there is one.
    if (ds_DataSet->isEmpty())
        m_lines->appendBlank();
    if (row < 0 || row >= m_lines->count())
        row = std::max(0, ds_DataSet->currentRow());
    m_lines->fill(row, product);
    rememberPick(product);
    // After a pick the cursor goes to the quantity.
    moveTo(row, BillLines::Quantity);
    refreshPayable();
}

bool BillPage::enterCode(int row, const QString &code)
{
    const auto product = exactProduct(code);
    // Returning false tells the caller to open the search instead.
    if (!product)
        return false;
    // In an empty grid the code goes into a new row 0.
    if (ds_DataSet->isEmpty())
        row = m_lines->appendBlank();
    const int holder = m_lines->rowOfProduct(product->id);
    // A product already on a line adds one to that line instead of filling a second line;
    // BillLines may refuse and say why.
    if (holder >= 0) {
        const BillLines::Outcome outcome = m_lines->addOne(holder);
        if (!outcome.message.isEmpty())
            showMessage(outcome.message);
    } else {
        m_lines->fill(row, *product);
    }
    rememberPick(*product);
    refreshPayable();
    // The scanned code does not stay in a line that did not take it.
    if (QWidget *editor = DBGridEh1->view()->indexWidget(DBGridEh1->view()->currentIndex()))
        static_cast<QLineEdit *>(editor)->setText(storedText(row, BillLines::ProductNum));
    // Ready for the next scan: the next line's number, or this one's when it is still free.
    int next = row;
    // The next scan goes into the next line when this one was filled, or into this one again when
    // it stayed free.
    if (m_lines->hasProduct(row)) {
        next = row + 1;
        if (next >= m_lines->count())
            next = m_lines->appendBlank();
    }
    moveTo(next, BillLines::ProductNum);
    return true;
}

std::optional<PickedProduct> BillPage::exactProduct(const QString &code)
{
    const MasterKind &kind = TFproduct::kind();
    // The code must match a product exactly by number or by barcode.
    const auto row =
        findExactRecord(m_host, kind, code, {QStringLiteral("商品编号"), QStringLiteral("条码")});
    if (!row)
        return std::nullopt;
    PickedProduct p;
    p.id = row->text(kind.idField);
    p.num = row->text(QStringLiteral("商品编号"));
    p.name = row->text(kind.nameField);
    // The suggested sale or buy price applies by side; for a sale in a warehouse it is replaced
    // below.
    p.price = row->text(m_side.isSale ? QStringLiteral("建议售价") : QStringLiteral("建议进价"));
    p.barcode = row->text(QStringLiteral("条码"));
    p.smallPhoto = row->text(QStringLiteral("照片"));
    if (!m_side.isSale || iWarehouseId == 0)
        return p;

    // With a warehouse, a sale takes only what that warehouse stocks, at the stock row's price.
    const QString reply = m_host.service().PostForm(
        QStringLiteral("getAllStock.do?"), {QStringLiteral("warehouseId=%1").arg(iWarehouseId),
                                            QStringLiteral("data=") + p.num, QStringLiteral("pageSize=0")});
    // A failed reply or no stock row for this product gives nothing, so the search opens instead.
    const ServiceReply parsed = ServiceReply::parseLean(reply);
    if (!parsed.ok())
        return std::nullopt;
    const QJsonValue rows = parsed.payload();
    for (const QJsonValue &element : rows.toArray()) {
        const QJsonObject stock = element.toObject();
        // The stock search matches on text, so rows are checked by productId to find this exact
        // product.
        if (jsonValueText(stock.value(QStringLiteral("productId"))) != p.id)
            continue;
        p.price = jsonValueText(stock.value(QStringLiteral("salePrice")));
        p.smallPhoto = jsonValueText(stock.value(QStringLiteral("smallPhoto")));
        return p;
    }
    return std::nullopt;
}

// ---- Messages, focus and closing ------------------------------------------------------------

void BillPage::showMessage(const QString &text)
{
    // The message box takes the focus; m_busy keeps that from counting as leaving the grid or the
    // actual box.
    Busy busy(m_busy);
    Messages::info(this, text);
}

void BillPage::showMessageLater(const QString &text)
{
    // Said once the focus change or commit that found it has finished.
    QTimer::singleShot(0, this, [this, text] { showMessage(text); });
}

bool BillPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Edit_ActualSum && event->type() == QEvent::FocusOut && isEntry() && m_busy == 0) {
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        // Focus lost to another window or a popup does not check the actual box; the check waits
        // for a real move within the page.
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            actualLeft();
    } else if (watched == DBGridEh1->view() && event->type() == QEvent::FocusIn && isEntry() && m_busy == 0) {
        // Arriving in the grid puts the cursor into a line, a first blank one when there is none.
        if (ds_DataSet->isEmpty() || !DBGridEh1->view()->currentIndex().isValid())
            QTimer::singleShot(0, this, [this] {
                if (DBGridEh1->view()->hasFocus() && !DBGridEh1->view()->currentIndex().isValid())
                    enterGrid(BillLines::ProductNum);
            });
    }
    return TFmodelBill::eventFilter(watched, event);
}

bool BillPage::closeNeedsConfirmation() const
{
    // Only entry with lines not yet saved asks before closing.
    return isEntry() && m_lines->hasUnsavedLines();
}
