/*
 * Implements the payment and receipt dialog for bill kinds 5 to 8, driven by the kKinds table:
 * caption, party type, labels and number prefix. The constructor builds the form and wires the
 * search boxes. showEvent fills in the number, date and operator once. save checks the choices,
 * turns a PaymentBill into request lines with paymentRequestLines and posts them to addBill.do.
 * When the service cannot be reached, the request and formState() go into the outbox; openQueued
 * later reopens them through fillFrom, and the bill replaces its old entry when it is saved or
 * queued again. The Busy counter makes leave-the-box searches ignore focus changes caused by an
 * open picker.
 */
#include "finance/U_addBill.h"

#include "outbox/Outbox.h"

#include "bills/BillCalls.h"
#include "finance/FinanceRules.h"
#include "masterdata/MasterMatch.h"
#include "masterdata/U_customer.h"
#include "masterdata/U_paytype.h"
#include "masterdata/U_queryCustomer.h"
#include "masterdata/U_queryPaytype.h"
#include "masterdata/U_querySupplier.h"
#include "masterdata/U_supplier.h"
#include "outbox/Outbox.h"
#include "service/u_Public.h"
#include "templates/DateRange.h"
#include "templates/PageHost.h"
#include "templates/TemplateParts.h"
#include "widgets/KeyFilters.h"
#include "widgets/Messages.h"
#include "widgets/SearchBox.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// Each row holds the bill type, caption, party type (1 supplier, 2 customer), party label, amount
// label and number prefix. The constructor falls back to the first row, so the order matters
// there.
const PaymentKind kKinds[] = {
    {5, QStringLiteral("供应商-付款单"), 1, QStringLiteral("供应商"), QStringLiteral("实付金额"),
     QStringLiteral("GYSFK")},
    {6, QStringLiteral("供应商-收款单"), 1, QStringLiteral("供应商"), QStringLiteral("实收金额"),
     QStringLiteral("GYSTK")},
    {7, QStringLiteral("客户-收款单"), 2, QStringLiteral("客户"), QStringLiteral("实收金额"),
     QStringLiteral("KHCK")},
    {8, QStringLiteral("客户-付款单"), 2, QStringLiteral("客户"), QStringLiteral("实付金额"),
     QStringLiteral("KHTK")},
};

// Scope guard that raises the counter while a picker runs and lowers it on every exit, exceptions
// included. While it is raised, the exit handlers wired in the constructor do nothing, because the
// focus loss then comes from the picker window.
struct Busy
{
    explicit Busy(int &counter) : m_counter(counter) { ++m_counter; }
    ~Busy() { --m_counter; }
    int &m_counter;
};

} // namespace

// Linear search over the four rows. The pointer refers to static storage, so m_kind may hold a
// reference to it for the dialog's whole life.
const PaymentKind *PaymentKind::of(int billType)
{
    for (const PaymentKind &kind : kKinds)
        if (kind.billType == billType)
            return &kind;
    return nullptr;
}

// Builds key=value lines in the order addBill.do expects. Every text is trimmed except partyName,
// and the date goes through billDateText. For example, a bill of kind 7 for party 12 yields
// "billType=7" and "partyId=12" among its lines.
QStringList paymentRequestLines(const PaymentBill &b)
{
    const auto line = [](const char *key, const QString &value) {
        return QString::fromLatin1(key) + u'=' + value;
    };
    return {
        line("billNum", b.number.trimmed()),
        line("date", billDateText(b.date).trimmed()),
        line("userId", QString::number(b.userId)),
        line("billType", QString::number(b.billType)),
        line("payTypeId", QString::number(b.payTypeId)),
        line("actualSum", b.actual.trimmed()),
        line("partyId", QString::number(b.partyId)),
        line("partyName", b.partyName),
        line("partyType", QString::number(b.partyType)),
        line("comment", b.comment.trimmed()),
        line("enterpriseId", QString::number(b.enterpriseId)),
    };
}

// Everything one search needs. id and name point into the dialog, so runChoice writes the choice
// straight back to it. find opens the picker for this kind of record.
struct TFaddBill::Choice
{
    SearchBox *box;
    int *id;
    QString *name;
    const MasterKind &kind;
    std::function<bool(const QString &, int &, QString &)> find;
    QWidget *next; // takes the focus after a search that chose
};

// A code outside 5 to 8 falls back to the first kind. bShowFind and openQueued reject such codes
// before they construct the dialog.
TFaddBill::TFaddBill(PageHost &host, int billType, QWidget *parent)
    : TFmodelAdd(parent ? parent : host.dialogParent()), m_host(host),
      m_kind(PaymentKind::of(billType) ? *PaymentKind::of(billType) : kKinds[0])
{
    setObjectName(QStringLiteral("TFaddBill"));
    setWindowTitle(QStringLiteral("账单"));
    iBillType = m_kind.billType;
    iPartyType = m_kind.partyType;
    CheckBox_Valid->hide();
    // The dialog's own buttons are the template's two, under the dialog's names, so Ctrl+Enter
    // and the close question keep working.
    BitBtn1 = BitBtn_ok;
    BitBtn2 = BitBtn_close;
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));

    Edit_Num = new QLineEdit(Panel_client);
    Edit_Num->setObjectName(QStringLiteral("Edit_Num"));
    DateTimePicker1 = new QDateTimeEdit(Panel_client);
    DateTimePicker1->setObjectName(QStringLiteral("DateTimePicker1"));
    DateTimePicker1->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    DateTimePicker1->setCalendarPopup(true);
    daterange::limitPicker(DateTimePicker1);
    Edit_UserName = new QLineEdit(Panel_client);
    Edit_UserName->setObjectName(QStringLiteral("Edit_UserName"));
    SearchBox_Name = new SearchBox(Panel_client);
    SearchBox_Name->setObjectName(QStringLiteral("SearchBox_Name"));
    Edit_comment = new QLineEdit(Panel_client);
    Edit_comment->setObjectName(QStringLiteral("Edit_comment"));
    SearchBox_Paytype = new SearchBox(Panel_client);
    SearchBox_Paytype->setObjectName(QStringLiteral("SearchBox_Paytype"));
    Edit_ActualSum = new QLineEdit(Panel_client);
    Edit_ActualSum->setObjectName(QStringLiteral("Edit_ActualSum"));
    Edit_ActualSum->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    installDecimalKeyFilter(Edit_ActualSum);

    auto *form = new QGridLayout(Panel_client);
    form->setContentsMargins(12, 8, 16, 8);
    form->setColumnStretch(1, 1);
    // Each caption becomes a label tied to its box. showEvent later finds the party and amount
    // labels through their buddy and renames them for the kind.
    const std::pair<const QString, QWidget *> rows[] = {
        {QStringLiteral("单据编号"), Edit_Num},    {QStringLiteral("日期"), DateTimePicker1},
        {QStringLiteral("制单人"), Edit_UserName}, {QStringLiteral("单位"), SearchBox_Name},
        {QStringLiteral("备注"), Edit_comment},    {QStringLiteral("收付款账户"), SearchBox_Paytype},
        {QStringLiteral("金额"), Edit_ActualSum},
    };
    int row = 0;
    for (const auto &[caption, box] : rows) {
        form->addWidget(templateparts::label(Panel_client, caption, box), row, 0);
        form->addWidget(box, row++, 1);
    }
    // The tab order follows the rows of the form, then goes to confirm and close.
    setTabOrder(Edit_Num, DateTimePicker1);
    setTabOrder(DateTimePicker1, Edit_UserName);
    setTabOrder(Edit_UserName, SearchBox_Name);
    setTabOrder(SearchBox_Name, Edit_comment);
    setTabOrder(Edit_comment, SearchBox_Paytype);
    setTabOrder(SearchBox_Paytype, Edit_ActualSum);
    setTabOrder(Edit_ActualSum, BitBtn1);
    setTabOrder(BitBtn1, BitBtn2);
    // The size is fixed at the layout's hint, but never smaller than 280 by 350.
    setFixedSize(sizeHint().expandedTo(QSize(280, 350)));

    connect(BitBtn1, &QPushButton::clicked, this, [this] { guarded(this, [this] { save(); }); });
    connect(SearchBox_Name, &SearchBox::search, this, [this] { guarded(this, [this] { chooseParty(); }); });
    connect(SearchBox_Paytype, &SearchBox::search, this,
            [this] { guarded(this, [this] { choosePaytype(); }); });
    // Makes the exit handler for one search box from the member that builds its Choice. It returns
    // at once while m_busy is raised, because the picker taking focus would otherwise start a
    // second search. Otherwise it runs the search in leaving mode.
    const auto leaving = [this](Choice (TFaddBill::*make)()) {
        return [this, make] {
            if (m_busy > 0)
                return;
            guarded(this, [this, make] {
                Choice choice = (this->*make)();
                runChoice(choice, true);
            });
        };
    };
    connect(SearchBox_Name, &SearchBox::exit, this, leaving(&TFaddBill::partyChoice));
    connect(SearchBox_Paytype, &SearchBox::exit, this, leaving(&TFaddBill::paytypeChoice));
}

TFaddBill::~TFaddBill()
{
    // The boxes still lose their focus while they go; nothing of the dialog may answer.
    for (SearchBox *box : {SearchBox_Name, SearchBox_Paytype})
        disconnect(box, nullptr, this, nullptr);
}

// The kind is checked before anything is built, so an unknown code opens no window. The dialog
// lives on the stack and exec blocks until it closes.
bool TFaddBill::bShowFind(PageHost &host, int riBillType, QWidget *parent)
{
    if (!PaymentKind::of(riBillType))
        return false;
    TFaddBill dialog(host, riBillType, parent);
    return dialog.exec() == QDialog::Accepted;
}

// The kind comes from the "type" key that formState wrote. The queued form and entry id are set
// before exec, so showEvent fills the fields from them and save replaces that entry.
bool TFaddBill::openQueued(PageHost &host, const QJsonObject &form, qint64 entryId, QWidget *parent)
{
    const int type = form.value(QStringLiteral("type")).toInt();
    if (!PaymentKind::of(type))
        return false;
    TFaddBill dialog(host, type, parent);
    dialog.m_queuedForm = form;
    dialog.m_outboxEntry = entryId;
    return dialog.exec() == QDialog::Accepted;
}

// Holds both ids and names, so the choices come back without a new search. The date uses ISO text
// so that fillFrom can parse it back.
QJsonObject TFaddBill::formState() const
{
    return QJsonObject{{QStringLiteral("page"), QStringLiteral("payment")},
                       {QStringLiteral("type"), iBillType},
                       {QStringLiteral("number"), Edit_Num->text().trimmed()},
                       {QStringLiteral("date"), DateTimePicker1->dateTime().toString(Qt::ISODate)},
                       {QStringLiteral("partyId"), iPartyId},
                       {QStringLiteral("partyName"), sPartyName},
                       {QStringLiteral("payTypeId"), iPayTypeId},
                       {QStringLiteral("payTypeName"), sPayTypeName},
                       {QStringLiteral("actual"), Edit_ActualSum->text().trimmed()},
                       {QStringLiteral("comment"), Edit_comment->text()}};
}

void TFaddBill::fillFrom(const QJsonObject &form)
{
    const auto text = [&](const char *key) { return form.value(QLatin1String(key)).toString(); };
    // The queued number becomes the baseline that hasChanges compares the number box against.
    m_proposedNum = text("number");
    Edit_Num->setText(m_proposedNum);
    DateTimePicker1->setDateTime(QDateTime::fromString(text("date"), Qt::ISODate));
    iPartyId = form.value(QStringLiteral("partyId")).toInt();
    sPartyName = text("partyName");
    SearchBox_Name->setText(sPartyName);
    iPayTypeId = form.value(QStringLiteral("payTypeId")).toInt();
    sPayTypeName = text("payTypeName");
    SearchBox_Paytype->setText(sPayTypeName);
    Edit_ActualSum->setText(text("actual"));
    Edit_comment->setText(text("comment"));
    // Focus goes to the amount once the queued values have replaced the fresh defaults.
    Edit_ActualSum->setFocus();
}

void TFaddBill::showEvent(QShowEvent *event)
{
    TFmodelAdd::showEvent(event);
    if (m_prepared)
        return;
    // Once per dialog: a refused save keeps the number the operator saw.
    m_prepared = true;
    setWindowTitle(m_kind.caption);
    sPnum = m_kind.prefix;
    for (QLabel *label : Panel_client->findChildren<QLabel *>()) {
        if (label->buddy() == SearchBox_Name)
            label->setText(m_kind.partyLabel);
        else if (label->buddy() == Edit_ActualSum)
            label->setText(m_kind.amountLabel);
    }
    // One moment serves both the bill number and the date, so the two agree. It comes from
    // finance::now so that tests can fix it.
    const QDateTime at = finance::now();
    m_proposedNum = billNumber(sPnum, at);
    Edit_Num->setText(m_proposedNum);
    DateTimePicker1->setDateTime(at);
    Edit_UserName->setText(m_host.login().userName);
    Edit_UserName->setEnabled(false);
    SearchBox_Name->setFocus();
    // This runs after the defaults, so a queued form overwrites the fresh number and date.
    if (!m_queuedForm.isEmpty())
        fillFrom(m_queuedForm);
}

void TFaddBill::keyPressEvent(QKeyEvent *event)
{
    // Enter in the date moves on as it does in the one-line boxes.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Only Enter alone counts; the keypad flag is ignored. The focus may sit on the date editor's
    // inner line edit, hence the ancestor check.
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier &&
        (focusWidget() == DateTimePicker1 || DateTimePicker1->isAncestorOf(focusWidget()))) {
        focusNextChild();
        return;
    }
    TFmodelAdd::keyPressEvent(event);
}

bool TFaddBill::hasChanges() const
{
    // The dialog is unchanged only when no party or account is chosen, the comment and amount are
    // blank after trimming, and the number is still the proposed one. A comment of spaces alone
    // counts as no change.
    return iPartyId != 0 || iPayTypeId != 0 || !Edit_comment->text().trimmed().isEmpty() ||
           !Edit_ActualSum->text().trimmed().isEmpty() || Edit_Num->text() != m_proposedNum;
}

TFaddBill::Choice TFaddBill::partyChoice()
{
    // Party type 2 searches customers, and any other type searches suppliers. Either way the
    // account box takes focus next.
    if (iPartyType == 2)
        return {SearchBox_Name,
                &iPartyId,
                &sPartyName,
                TFcustomer::kind(),
                [this](const QString &text, int &id, QString &name) {
                    return TFqueryCustomer::bShowFind(m_host, text, id, name, this);
                },
                SearchBox_Paytype};
    return {SearchBox_Name,
            &iPartyId,
            &sPartyName,
            TFsupplier::kind(),
            [this](const QString &text, int &id, QString &name) {
                return TFquerySupplier::bShowFind(m_host, text, id, name, this);
            },
            SearchBox_Paytype};
}

TFaddBill::Choice TFaddBill::paytypeChoice()
{
    return {SearchBox_Paytype,
            &iPayTypeId,
            &sPayTypeName,
            TFpaytype::kind(),
            [this](const QString &text, int &id, QString &name) {
                return TFqueryPaytype::bShowFind(m_host, text, id, name, this);
            },
            Edit_ActualSum};
}

void TFaddBill::chooseParty()
{
    Choice c = partyChoice();
    runChoice(c, false);
}

void TFaddBill::choosePaytype()
{
    Choice c = paytypeChoice();
    runChoice(c, false);
}

// The picker call is wrapped so that m_busy is raised only while it runs. c is captured by
// reference, which holds because the call is synchronous. Focus moves on only after an explicit
// search that chose a record; when leaving, the operator has already moved the focus.
void TFaddBill::runChoice(Choice &c, bool leaving)
{
    const bool chosen = searchBoxChoice(m_host, c.kind, c.box, *c.id, *c.name, leaving,
                                        [this, &c](const QString &text, int &id, QString &name) {
                                            Busy busy(m_busy);
                                            return c.find(text, id, name);
                                        });
    if (chosen && !leaving && c.next)
        c.next->setFocus();
}

// The texts are copied into the s* members first. Only the party and the account are checked here;
// an empty amount goes to the service as it is.
void TFaddBill::save()
{
    sBillNum = Edit_Num->text().trimmed();
    sDate = billDateText(DateTimePicker1->dateTime()).trimmed();
    sComment = Edit_comment->text().trimmed();
    sActualSum = Edit_ActualSum->text().trimmed();
    if (iPartyId == 0) {
        Messages::info(this, QStringLiteral("单位必须选择"));
        SearchBox_Name->setFocus();
        return;
    }
    if (iPayTypeId == 0) {
        Messages::info(this, QStringLiteral("账户必须选择"));
        SearchBox_Paytype->setFocus();
        return;
    }
    PaymentBill bill;
    bill.number = sBillNum;
    bill.date = DateTimePicker1->dateTime();
    bill.userId = m_host.login().userId;
    bill.billType = iBillType;
    bill.payTypeId = iPayTypeId;
    bill.actual = sActualSum;
    bill.partyId = iPartyId;
    bill.partyName = sPartyName;
    bill.partyType = iPartyType;
    bill.comment = sComment;
    bill.enterpriseId = m_host.login().enterpriseId;
    const QStringList request = paymentRequestLines(bill);
    QString replyText;
    // Only an unreachable service with an outbox present is queued. Any other ServiceError goes
    // back to the caller.
    try {
        replyText = m_host.service().PostForm(QStringLiteral("addBill.do?"), request);
    } catch (const ServiceError &e) {
        Outbox *outbox = m_host.outbox();
        if (!e.unreachable() || !outbox)
            throw;
        // The entry keeps the exact request lines for resending, the number, kind, party and
        // amount for listing, and the form for reopening.
        OutboxEntry entry;
        entry.endpoint = QStringLiteral("addBill.do?");
        entry.lines = request;
        entry.number = sBillNum;
        entry.kind = windowTitle();
        entry.party = sPartyName;
        entry.payable = sActualSum;
        entry.enteredAt = QDateTime::currentDateTime();
        entry.form = formState();
        // Durable before the dialog lets go of the bill; a bill opened from the outbox is replaced.
        int waiting = outbox->queue(entry);
        // The new entry is queued before the old one is removed, so the bill is never absent from
        // the outbox. The count is read again because the one queue returned still included the
        // old entry. For example, 3 waiting plus the new one gives 4; after the removal the
        // message says 3.
        if (m_outboxEntry != 0) {
            outbox->remove(m_outboxEntry);
            waiting = outbox->store().waitingCount();
            m_outboxEntry = 0;
        }
        Messages::info(this, QStringLiteral("网络不通，单据已存入待发送（共 %1 张），恢复连接后自动发送").arg(waiting));
        // Accepting makes bShowFind and openQueued report true, although the bill is only queued.
        QDialog::accept();
        return;
    }
    // The outbox entry is dropped only on success. On a refusal the message is shown and the
    // dialog stays open with its fields intact.
    const ServiceReply reply = ServiceReply::parse(replyText);
    if (reply.ok() && m_outboxEntry != 0) {
        if (Outbox *outbox = m_host.outbox())
            outbox->remove(m_outboxEntry);
        m_outboxEntry = 0;
    }
    Messages::info(this, reply.message(MessageForm::DataAlone));
    if (reply.ok())
        QDialog::accept();
}
