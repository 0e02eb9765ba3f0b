#pragma once

#include "excel/Workbook.h"
#include "service/u_Public.h"

#include <QDateTime>
#include <QDialog>

#include <functional>
#include <optional>

class PageHost;
class QLabel;
class QProgressBar;
class QPushButton;
class RecordGrid;
class RecordTable;


/// "批量添加商品": hands out an empty product template, imports a filled-in workbook row by row
/// (creating missing product types and suppliers on the way), shows per row whether the
/// product was added and why not, and turns the imported rows into a purchase bill.
class TFaddProductList : public QDialog
{
    Q_OBJECT

public:
    explicit TFaddProductList(PageHost &host, QWidget *parent = nullptr);
    ~TFaddProductList() override;

    /// Shows the window modally, centred on the main window; true when it closed with OK.
    static bool bShowForm(PageHost &host);

    /// The open and save dialogs; tests answer them without a modal loop. The chooser gets the
    /// dialog's kind, starting folder and proposed file name and returns the chosen path
    /// (empty: cancelled).
    enum class FileDialog { Open, Save };
    using FileChooser = std::function<QString(QWidget *parent, FileDialog kind, const QString &folder,
                                              const QString &proposedName)>;
    static void setFileChooser(FileChooser chooser);
    /// The clock behind the generated numbers and the template's file name.
    static void setClock(std::function<QDateTime()> clock);

    /// "砾桥账房商品导入模板" + yyMMdd-HHmmss.
    static QString templateFileName(const QDateTime &now);
    /// The fourteen template columns, which are also the columns every data row is read from.
    static const QStringList &templateTitles();

    /// "获取模板": writes the empty template where the operator says.
    void getTemplate();
    /// "导入商品档案": opens a workbook (or keeps the one open) and imports its first sheet.
    void importProducts();
    /// "生成采购单": a purchase bill from the imported rows; closes this window.
    void makePurchaseBill();
    /// "关闭": asks first.
    void askClose();
    /// "取消" while an import runs: no add goes out after it; the rows done stay.
    void cancelImport();

    // The current row's cells and what the import resolved for it.
    QString sProductNum, sProductName, sProductTypeName, sBarcode, sSupplierName, sStandard, sType, sUnit,
        sSalePrice, sBuyPrice, sArea, sComment, sQuantity, sPrice;
    QString sProductTypeId, sSupplierId, sSupplierNum, sProductId;
    QString sJieGuo; ///< "1" added, "0" not added
    QString sWenTi;  ///< the row's problem text

    RecordTable *ds_ImpXls2DS; ///< the result table, one row per data row
    RecordTable *ds_UnImp2Exp; ///< the template table (titles only)

    QString xlsFileName;
    std::optional<excel::Sheet> workSheet1; ///< the open workbook's first sheet
    int SheetRowCount = 0;
    int SheetColCount = 0;
    bool b_OpenedXlsFile = false;
    QString bIntoBill = QStringLiteral("0");
    QString CompareSupplier = QStringLiteral("0");
    qint64 iNum = 0, jNum = 0, sNum = 0;
    int iOk = 0, iNo = 0;

    QLabel *sLabel1;
    QProgressBar *ProgressBar1;
    RecordGrid *DBGridEh1;
    QPushButton *BitBtn_template;
    QPushButton *BitBtn_import;
    QPushButton *BitBtn_bill;
    QPushButton *BitBtn_close;
    QPushButton *BitBtn_cancel; ///< shown while an import runs

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The look-ups of one row sent ahead of its turn; 0: not sent.
    struct Ahead
    {
        int row = 0;
        ServiceClient::Batch::Ticket type = 0;
        ServiceClient::Batch::Ticket supplier = 0;
    };

    // A row whose product was added while its look-up is still on its way: written once the
    // look-up is in, before any later row.
    struct Trailing
    {
        ServiceClient::Batch::Ticket find = 0;
        QStringList values; ///< the row in the order of rowFields()
    };

    void runImport();
    void sendAhead(int row);
    void settleTrailing();
    void settleTrailingAfterFailure();
    QStringList findLines(const QString &productNum) const;
    QStringList rowValues() const;
    void postRow(const QStringList &values);
    ServiceReply lookUp(ServiceClient::Batch::Ticket &ahead, const QString &endpoint, const QStringList &lines);
    QStringList typeLookUp(const QString &typeName) const;
    QStringList supplierLookUp(const QString &text) const;
    void checkNotCancelled() const;
    void importRow(int row);
    void resolveType(ServiceClient::Batch::Ticket ahead);
    void addType();
    void resolveSupplier(ServiceClient::Batch::Ticket ahead);
    void addSupplier();
    void normalise();
    void addProduct();
    void findProduct();
    void writeRow();
    ServiceReply post(const QString &endpoint, const QStringList &lines);
    QString cell(int row, int column) const;
    void fitResultColumns(const QStringList &fields);
    void deleteCurrentRow();

    PageHost &m_host;
    bool m_importing = false;
    bool m_cancelRequested = false;
    ServiceClient::Batch *m_batch = nullptr; ///< the running import's calls
    Ahead m_ahead;
    Trailing m_trailing;
    QWidget *m_frozen = nullptr;
};
