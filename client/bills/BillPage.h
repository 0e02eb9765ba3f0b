#pragma once

#include "labels/LabelLayout.h"

#include "bills/BillCalls.h"
#include "bills/BillPrint.h"
#include "tables/BillLines.h"
#include "templates/U_modelBill.h"

#include <QDateTime>
#include <QModelIndex>

#include <functional>
#include <memory>
#include <optional>

class PageHost;
class RecordGrid;
class RecordTable;
class SearchBox;
struct MasterKind;

/// A stored bill as the summary row hands it to the view mode. `totalPrice` is carried and
/// not used.
struct StoredBill
{
    QString id;
    QString num;
    QString date;
    QString partyName;
    QString type;
    QString totalPrice;
    QString warehouseName;
    QString userName;
    QString billId;
    QString comment;
};

/// The shared bill page behind the purchase and sale pages: header choices, the lines grid
/// with its picking, scanning, key rules and write-back, the sums, submit, reset, view mode
/// and the close question. The side (purchase or sale) is data; the derived page names its
/// party picker.
class BillPage : public TFmodelBill
{
    Q_OBJECT
public:
    BillPage(PageHost &host, const BillSide &side, QWidget *parent = nullptr);
    ~BillPage() override;

    /// Entry mode for a kind ("1" or "-1"): caption, prefix, labels, a fresh bill; docks.
    void openEntry(const QString &type);
    /// View mode of a stored bill: reads its payment part and lines; docks. Nothing can be
    /// edited or sent.
    void openView(const StoredBill &bill);

    /// Entry mode filled with a bill kept in the outbox (formState() of its page): same number,
    /// date, choices and lines, for correcting and sending again. Submitting it successfully
    /// removes the outbox entry `entryId`.
    void openQueued(const QJsonObject &form, qint64 entryId);
    /// The bill on the page as the outbox keeps it for opening again.
    QJsonObject formState() const;

    /// Empties the page for a new bill of the same kind with a new number and date.
    void ResetBill();
    /// "提交单据": checks the header, sends the bill, resets on success.
    void submit();

    /// Runs the search of a header box (its search button or Enter).
    void chooseParty();
    void chooseWarehouse();
    void choosePaytype();

    /// Opens the product (or, on a sale with a warehouse, the stock) picker with the text and
    /// fills the line on a choice; the cursor then goes to the quantity.
    void pickProduct(int row, const QString &text);
    /// A code typed or scanned into a line's product number: one exact product fills the line
    /// (or adds one to the line that has it) and the cursor goes to the next line; false when
    /// there is no single exact match.
    bool enterCode(int row, const QString &code);
    /// Puts the cursor (and its editor) on a cell.
    void moveTo(int row, int column);
    /// Puts the cursor into the grid at a column, with a first line when there is none.
    void enterGrid(int column);
    /// Sets the payable box to the footer sum of the amounts.
    void refreshPayable();
    /// Asks, then deletes the current line.
    void deleteCurrentLine();
    /// The bill on the page as it prints, without the products' 规格 and units.
    PrintedBill printedBill() const;
    /// What "打印" prints: the viewed bill, or in entry mode the bill saved last; with the
    /// 规格 and units of its products, read when printing.
    std::optional<PrintedBill> billToPrint() const;
    /// "打印": the print preview of billToPrint().
    void printCurrent();
    /// The bill saved last from this page, while there is one.
    const std::optional<PrintedBill> &savedBill() const { return m_saved; }

    BillLines &lines() const { return *m_lines; }
    const BillSide &side() const { return m_side; }
    bool isEntry() const { return sHowToDo == QStringLiteral("1"); }

    /// The clock new bills take their number and date from; tests fix it. nullptr: the real one.
    static void setClock(std::function<QDateTime()> clock);

    QString sHowToDo;  ///< "1" entry, "0" view
    QString sBillType; ///< "1" or "-1"
    QString sPnum;     ///< number prefix of the kind
    QString sBillNum;  ///< taken from the number box at submit
    QString sBillDate; ///< taken from the date box at submit
    int iPartyId = 0;
    QString sPartyName;
    int iWarehouseId = 0;
    QString sWarehouseName;
    int iPayTypeId = 0;
    QString sPayTypeName;
    double dPayableSum = 0;
    double dActualSum = 0;
    double dBalanceSum = 0;
    QString sComment;
    /// The product the last pick returned.
    int iProductId = 0;
    QString sProductNum, sProductName, sBuyPrice, sSalePrice, sBarcode, sSmallPhoto;

    RecordTable *ds_DataSet;
    RecordGrid *DBGridEh1;

protected:
    bool closeNeedsConfirmation() const override;
    bool eventFilter(QObject *watched, QEvent *event) override;

    /// The party picker of the side: true when a party was chosen.
    virtual bool findParty(const QString &text, int &id, QString &name) = 0;
    virtual const MasterKind &partyKind() const = 0;

    /// A stored purchase's lines as labels: each line's product with as many labels as its
    /// quantity, rounded up. Reads the shop's products for their barcode, 规格 and sale price.
    QList<LabelLine> receivedLabelLines();
    /// "打印标签" of a stored purchase bill.
    void printLabels();
    QPushButton *BitBtn_labels = nullptr;

private:
    class LineDelegate;
    friend class LineDelegate;
    struct Choice;

    void buildGrid();
    void runChoice(Choice &choice, bool leaving);
    Choice partyChoice();
    Choice warehouseChoice();
    Choice paytypeChoice();
    void setFooterLabels(const BillSide::Kind &kind);
    void updateBalance();
    void actualLeft();
    void gridLeft();
    void cursorMoved(const QModelIndex &current, const QModelIndex &previous);
    std::optional<PickedProduct> exactProduct(const QString &code);
    void rememberPick(const PickedProduct &product);
    void showMessage(const QString &text);
    void showMessageLater(const QString &text);
    /// Keeps the bill in the host's outbox after a network failure; false when there is none.
    bool keepInOutbox(const QStringList &request, const QString &payable);
    bool inGrid(const QWidget *widget) const;
    QDateTime now() const;

    // Editor events of the lines grid (entry mode); true when handled.
    bool editorKey(QWidget *editor, int key, Qt::KeyboardModifiers modifiers);
    bool editorLeaves(QWidget *editor);
    bool editorMove(QWidget *editor, int rowStep, int columnStep);
    QString storedText(int row, int column) const;
    void writeBack(int row, int column, const QString &text);

    PageHost &m_host;
    const BillSide &m_side;
    std::unique_ptr<BillLines> m_lines;
    LineDelegate *m_delegate = nullptr;
    QString m_lastActual = QStringLiteral("0");
    // The payable and balance as computed; their boxes show them as money.
    QString m_payable = QStringLiteral("0");
    QString m_balance = QStringLiteral("0");
    QString m_actualCaption = QStringLiteral("实付金额");
    std::optional<PrintedBill> m_saved;
    qint64 m_outboxEntry = 0; // the outbox entry the page was opened from
    int m_busy = 0;     // a picker or message is up: focus changes are not the operator's
    int m_removing = 0; // lines are being removed: cursor moves are not the operator's
};
