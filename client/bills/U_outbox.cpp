/*
 * Lists the bills waiting in the host's outbox and lets the operator send them now, reopen a
 * refused one or delete one. The page mirrors the store's entries into a local RecordTable, which
 * refresh rebuilds whenever the outbox signals a change; the selected row is kept by the entry id
 * held in the hidden first column. Every action reads the entry again from the store by that id
 * rather than relying on the table's copy. Opening a bill picks the payment, purchase or sale page
 * from the "page" value of the entry's stored form.
 */
#include "bills/U_outbox.h"

#include "bills/U_billPurchase.h"
#include "bills/U_billSale.h"
#include "finance/U_addBill.h"
#include "outbox/Outbox.h"
#include "tables/RecordTable.h"
#include "templates/PageHost.h"
#include "widgets/Messages.h"
#include "widgets/RecordGrid.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// kId must stay the first field, because refresh and currentEntry read the id from column 0.
const QString kId = QStringLiteral("entryId");
const QString kNum = QStringLiteral("billNum");
const QString kKind = QStringLiteral("billKind");
const QString kParty = QStringLiteral("partyName");
const QString kPayable = QStringLiteral("payableSum");
const QString kEntered = QStringLiteral("enteredAt");
const QString kState = QStringLiteral("state");
const QString kMessage = QStringLiteral("message");

// Only these two texts are shown; every state other than Refused is displayed as waiting.
const QString kWaiting = QStringLiteral("待发送");
const QString kRefused = QStringLiteral("退回");

} // namespace

TFoutbox::TFoutbox(PageHost &host, QWidget *parent) : QWidget(parent), m_host(host)
{
    setObjectName(QStringLiteral("TFoutbox"));
    setWindowTitle(QStringLiteral("待发送单据"));
    setAttribute(Qt::WA_DeleteOnClose);

    ds_DataSet = new RecordTable({{kId}, {kNum}, {kKind}, {kParty}, {kPayable}, {kEntered}, {kState}, {kMessage}}, this);
    ds_DataSet->open();
    DBGridEh1 = new RecordGrid(this);
    DBGridEh1->setObjectName(QStringLiteral("DBGridEh1"));
    DBGridEh1->setTable(ds_DataSet);
    DBGridEh1->setRowSelect(true);
    DBGridEh1->setColumns({RecordGrid::Column(kId).hide(), RecordGrid::Column(kNum).titled(QStringLiteral("单据编号")).sized(200),
                           RecordGrid::Column(kKind).titled(QStringLiteral("单据类型")).sized(110),
                           RecordGrid::Column(kParty).titled(QStringLiteral("单位")).sized(160),
                           RecordGrid::Column(kPayable).titled(QStringLiteral("应付金额")).sized(100).shownAs(FieldKind::Money),
                           RecordGrid::Column(kEntered).titled(QStringLiteral("录入时间")).sized(150),
                           RecordGrid::Column(kState).titled(QStringLiteral("状态")).sized(70),
                           RecordGrid::Column(kMessage).titled(QStringLiteral("最后消息")).sized(320)});

    Button_send = new QPushButton(QStringLiteral("立即发送"), this);
    Button_open = new QPushButton(QStringLiteral("打开"), this);
    Button_delete = new QPushButton(QStringLiteral("删除"), this);
    Button_send->setObjectName(QStringLiteral("Button_send"));
    Button_open->setObjectName(QStringLiteral("Button_open"));
    Button_delete->setObjectName(QStringLiteral("Button_delete"));
    connect(Button_send, &QPushButton::clicked, this, [this] { guarded(this, [this] { sendNow(); }); });
    connect(Button_open, &QPushButton::clicked, this, [this] { guarded(this, [this] { openCurrent(); }); });
    connect(Button_delete, &QPushButton::clicked, this, [this] { guarded(this, [this] { deleteCurrent(); }); });
    connect(DBGridEh1, &RecordGrid::rowActivated, this, [this] { guarded(this, [this] { openCurrent(); }); });

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(Button_send);
    buttons->addWidget(Button_open);
    buttons->addWidget(Button_delete);
    buttons->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(DBGridEh1);

    // The signal is connected only if an outbox exists when the page is built; a page built
    // without one receives no change signals.
    if (Outbox *outbox = m_host.outbox())
        connect(outbox, &Outbox::changed, this, &TFoutbox::refresh);
    refresh();
}

bool TFoutbox::bShowForm(PageHost &host)
{
    // Without an outbox no page is created, and the operator is told that nothing is waiting
    // before false is returned.
    if (!host.outbox()) {
        Messages::info(host.dialogParent(), QStringLiteral("没有待发送的单据"));
        return false;
    }
    auto *page = new TFoutbox(host);
    host.dockPage(page);
    return true;
}

void TFoutbox::refresh()
{
    // The id is taken before the clear, since clearing loses the current row; if the outbox is
    // gone, the table stays empty.
    const qint64 keep = currentEntry();
    ds_DataSet->clear();
    Outbox *outbox = m_host.outbox();
    if (!outbox)
        return;
    for (const OutboxEntry &e : outbox->store().entries()) {
        ds_DataSet->append();
        ds_DataSet->setField(kId, QString::number(e.id));
        ds_DataSet->setField(kNum, e.number);
        ds_DataSet->setField(kKind, e.kind);
        ds_DataSet->setField(kParty, e.party);
        ds_DataSet->setField(kPayable, e.payable);
        ds_DataSet->setField(kEntered, e.enteredAt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        ds_DataSet->setField(kState, e.state == OutboxEntry::State::Refused ? kRefused : kWaiting);
        ds_DataSet->setField(kMessage, e.message);
        ds_DataSet->post();
    }
    // After refilling, the row carrying the remembered id becomes current again; if that entry no
    // longer exists, this loop sets no row.
    for (int row = 0; row < ds_DataSet->count(); ++row)
        if (ds_DataSet->text(row, 0).toLongLong() == keep)
            ds_DataSet->setCurrentRow(row);
}

qint64 TFoutbox::currentEntry() const
{
    const int row = ds_DataSet->currentRow();
    // With no current row the result is 0, which currentStored treats as no selection.
    return row < 0 ? 0 : ds_DataSet->text(row, 0).toLongLong();
}

void TFoutbox::sendNow()
{
    if (Outbox *outbox = m_host.outbox())
        outbox->sendNow();
    // The list is refreshed here as well as on the outbox's changed signal.
    refresh();
}

std::optional<OutboxEntry> TFoutbox::currentStored() const
{
    Outbox *outbox = m_host.outbox();
    const qint64 id = currentEntry();
    if (!outbox || id == 0)
        return std::nullopt;
    // The store's own entry for the id is returned, so state and form come from the store, not
    // from the table.
    return outbox->store().entry(id);
}

void TFoutbox::openCurrent()
{
    const auto entry = currentStored();
    if (!entry)
        return;
    // Only refused bills can be reopened; a waiting bill is still due to be sent, so the operator
    // gets a message naming its number instead.
    if (entry->state != OutboxEntry::State::Refused) {
        Messages::info(this, QStringLiteral("单据 %1 正在等待发送，退回的单据才能打开修改").arg(entry->number));
        return;
    }
    // A "payment" form also needs its "type" value to map to a known PaymentKind; otherwise the
    // operator is told to delete the bill and enter it again.
    const QString page = entry->form.value(QStringLiteral("page")).toString();
    if (page == QStringLiteral("payment")) {
        // Bills queued before their form was kept cannot be filled back in.
        if (!PaymentKind::of(entry->form.value(QStringLiteral("type")).toInt()))
            Messages::info(this, QStringLiteral("单据 %1 无法打开，请删除后重新录入").arg(entry->number));
        else
            TFaddBill::openQueued(m_host, entry->form, entry->id, this);
        return;
    }
    BillPage *bill = nullptr;
    if (page == QStringLiteral("purchase"))
        bill = new TFbillPurchase(m_host);
    else if (page == QStringLiteral("sale"))
        bill = new TFbillSale(m_host);
    // Any other "page" value, an empty one included, ends in a message instead of a page.
    if (!bill) {
        Messages::info(this, QStringLiteral("单据 %1 无法打开").arg(entry->number));
        return;
    }
    // The bill page receives the stored form together with the entry's id.
    bill->openQueued(entry->form, entry->id);
}

void TFoutbox::deleteCurrent()
{
    const auto entry = currentStored();
    if (!entry)
        return;
    // The question shows the kind, number, party and payable amount; declining leaves the entry in
    // place.
    if (!Messages::ask(this, QStringLiteral("确定删除%1 %2（%3，金额 %4）？删除后不再发送。")
                                 .arg(entry->kind, entry->number, entry->party, entry->payable)))
        return;
    // The question waits for the operator; the outbox may have gone with a new login meanwhile.
    if (Outbox *outbox = m_host.outbox())
        outbox->remove(entry->id);
}
