#pragma once

#include "templates/U_modelAdd.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <functional>

class PageHost;
class QDateTimeEdit;
class QLineEdit;
class QPushButton;
class SearchBox;
struct MasterKind;

/// One kind of payment or receipt bill: what the dialog shows and sends for it.
struct PaymentKind
{
    int billType;        ///< 5 to 8, the billType sent
    QString caption;     ///< "供应商-付款单"
    int partyType;       ///< 1 supplier, 2 customer
    QString partyLabel;  ///< "供应商"
    QString amountLabel; ///< "实付金额"
    QString prefix;      ///< bill-number prefix, "GYSFK"

    /// The kind's row; nullptr for any code other than 5 to 8.
    static const PaymentKind *of(int billType);
};

/// A payment bill as the dialog collects it when "确定" is pressed.
struct PaymentBill
{
    QString number;
    QDateTime date;
    int userId = 0;
    int billType = 0;
    int payTypeId = 0;
    QString actual; ///< as typed, trimmed; may be empty (the service decides)
    int partyId = 0;
    QString partyName;
    int partyType = 0;
    QString comment;
    int enterpriseId = 0;
};

/// The request lines of addBill.do, in their fixed order.
QStringList paymentRequestLines(const PaymentBill &bill);

/// The payment and receipt dialog ("账单") for the kinds 5 to 8: party, account and amount,
/// sent to addBill.do. Modal, made per call.
///
/// The party and account boxes search on Enter or their button, and also when left with text
/// that is not the chosen record's name: one exact match is taken at once, otherwise the picker
/// opens with the text. A cancelled picker leaves the box and its choice as they were; an
/// emptied box drops the choice.
class TFaddBill : public TFmodelAdd
{
    Q_OBJECT
public:
    TFaddBill(PageHost &host, int billType, QWidget *parent = nullptr);
    ~TFaddBill() override;

    /// Opens the dialog for a kind (5 to 8) and waits; true when a bill was saved. Any other
    /// kind opens nothing.
    static bool bShowFind(PageHost &host, int riBillType, QWidget *parent = nullptr);
    /// Opens a bill the service refused from the outbox, filled as it was entered, for
    /// correcting and sending again under the same number; true when it was saved (the outbox
    /// entry then goes) or queued again in its place. A form of no known kind opens nothing.
    static bool openQueued(PageHost &host, const QJsonObject &form, qint64 entryId, QWidget *parent = nullptr);

    /// Runs the search of the party or the account box.
    void chooseParty();
    void choosePaytype();
    /// "确定": checks party and account, sends the bill, closes on success.
    void save();

    int iBillType;
    int iPartyType;
    QString sPnum;
    int iPartyId = 0;
    QString sPartyName;
    int iPayTypeId = 0;
    QString sPayTypeName;
    QString sBillNum, sDate, sComment, sActualSum;

    QLineEdit *Edit_Num;
    QDateTimeEdit *DateTimePicker1;
    QLineEdit *Edit_UserName;
    SearchBox *SearchBox_Name;
    QLineEdit *Edit_comment;
    SearchBox *SearchBox_Paytype;
    QLineEdit *Edit_ActualSum;
    QPushButton *BitBtn1; ///< "确定"
    QPushButton *BitBtn2; ///< "取消"

protected:
    bool hasChanges() const override;
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    struct Choice;
    /// The dialog's fields, as openQueued fills them back.
    QJsonObject formState() const;
    void fillFrom(const QJsonObject &form);
    Choice partyChoice();
    Choice paytypeChoice();
    void runChoice(Choice &choice, bool leaving);

    PageHost &m_host;
    const PaymentKind &m_kind;
    QString m_proposedNum;
    bool m_prepared = false;
    int m_busy = 0; // a picker is up: focus changes are not the operator's
    QJsonObject m_queuedForm; // a refused bill to show instead of a new one
    qint64 m_outboxEntry = 0; // its outbox entry, replaced when this bill is stored or queued
};
