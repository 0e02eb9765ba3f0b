/*
 * Implements the stock-warning dialog: one stock record's number, name, warehouse, quantity and
 * cost shown read-only, with the two safety limits and the warning switch editable. bShowFind
 * builds the dialog on the stack, fills the boxes and the hidden id and switch fields, then waits
 * in exec(). The OK button, relabelled "修改", runs save(). save() checks both limits as 32-bit
 * integers and that the maximum is above the minimum, then posts the trimmed texts to
 * setStockWarning.do. It shows the reply's text and accepts only when the reply is ok, so a
 * refused change leaves the dialog open for another try.
 */
#include "stock/U_addStockWarning.h"

#include "base/NumberText.h"
#include "service/u_Public.h"
#include "templates/PageHost.h"
#include "templates/TemplateParts.h"
#include "widgets/KeyFilters.h"
#include "widgets/Messages.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <limits>

namespace {

// A box that only displays a record field: read-only and disabled, so the user can neither edit
// nor focus it.
QLineEdit *shownBox(QWidget *parent, const QString &name)
{
    auto *box = new QLineEdit(parent);
    box->setObjectName(name);
    box->setReadOnly(true);
    box->setEnabled(false);
    return box;
}

/// Reads a limit as a 32-bit integer; on failure shows why, focuses the box and returns false.
bool readLimit(QWidget *dialog, QLineEdit *box, const QString &label, const QString &text, int *value)
{
    // The checks run in order: empty, then not an integer, then outside the int range; only the
    // first problem found is shown.
    qint64 number = 0;
    QString problem;
    if (text.trimmed().isEmpty())
        problem = QStringLiteral("%1不能为空").arg(label);
    else if (!readInteger(text, &number))
        problem = label + notAnIntegerMessage(text);
    else if (number > std::numeric_limits<int>::max() || number < std::numeric_limits<int>::min())
        problem = QStringLiteral("%1“%2”太大").arg(label, text);
    if (!problem.isEmpty()) {
        Messages::error(dialog, problem);
        // Focusing and selecting the offending text lets the user retype it at once.
        box->setFocus();
        box->selectAll();
        return false;
    }
    *value = int(number);
    return true;
}

} // namespace

TFaddStockWarning::TFaddStockWarning(PageHost &host, QWidget *parent)
    : TFmodelAdd(parent ? parent : host.dialogParent()), m_host(host)
{
    setObjectName(QStringLiteral("TFaddStockWarning"));
    setWindowTitle(QStringLiteral("库存预警"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    // The template's validity box has no meaning for this record, and the OK button stores a
    // change, hence its label.
    CheckBox_Valid->hide();
    BitBtn_ok->setText(QStringLiteral("修改"));

    Edit_Num = shownBox(Panel_client, QStringLiteral("Edit_Num"));
    Edit_Name = shownBox(Panel_client, QStringLiteral("Edit_Name"));
    Edit_Warehouse = shownBox(Panel_client, QStringLiteral("Edit_Warehouse"));
    Edit_Quantity = shownBox(Panel_client, QStringLiteral("Edit_Quantity"));
    Edit_CostPrice = shownBox(Panel_client, QStringLiteral("Edit_CostPrice"));
    CheckBox_Warning = new QCheckBox(QStringLiteral("库存预警"), Panel_client);
    CheckBox_Warning->setObjectName(QStringLiteral("CheckBox_Warning"));
    Edit_MinSafeStock = new QLineEdit(Panel_client);
    Edit_MinSafeStock->setObjectName(QStringLiteral("Edit_MinSafeStock"));
    Edit_MaxSafeStock = new QLineEdit(Panel_client);
    Edit_MaxSafeStock->setObjectName(QStringLiteral("Edit_MaxSafeStock"));
    // The key filter limits typing; readLimit still validates the text when saving.
    installDigitKeyFilter(Edit_MinSafeStock);
    installDigitKeyFilter(Edit_MaxSafeStock);

    auto *form = new QFormLayout(Panel_client);
    form->setContentsMargins(16, 8, 16, 8);
    form->addRow(templateparts::label(Panel_client, QStringLiteral("商品编号"), Edit_Num), Edit_Num);
    form->addRow(templateparts::label(Panel_client, QStringLiteral("商品名称"), Edit_Name), Edit_Name);
    form->addRow(templateparts::label(Panel_client, QStringLiteral("仓库"), Edit_Warehouse), Edit_Warehouse);
    form->addRow(templateparts::label(Panel_client, QStringLiteral("库存数量"), Edit_Quantity), Edit_Quantity);
    form->addRow(templateparts::label(Panel_client, QStringLiteral("库存成本"), Edit_CostPrice), Edit_CostPrice);
    form->addRow(CheckBox_Warning);
    form->addRow(templateparts::label(Panel_client, QStringLiteral("最小安全库存"), Edit_MinSafeStock),
                 Edit_MinSafeStock);
    form->addRow(templateparts::label(Panel_client, QStringLiteral("最大安全库存"), Edit_MaxSafeStock),
                 Edit_MaxSafeStock);

    // Fixed size matches the MSWindowsFixedSizeDialogHint flag set above.
    setFixedSize(280, 350);
    // The switch's caption follows its state on every user toggle.
    connect(CheckBox_Warning, &QCheckBox::toggled, this, &TFaddStockWarning::showSwitch);
    connect(BitBtn_ok, &QPushButton::clicked, this, [this] { guarded(this, [this] { save(); }); });
}

bool TFaddStockWarning::bShowFind(PageHost &host, const QString &rsNum, const QString &rsName,
                                  const QString &rsWarehouseName, const QString &rsTockQuantity,
                                  const QString &rsCostPrice, const QString &rsStockId,
                                  const QString &rsMaxSafeStock, const QString &rsMinSafeStock,
                                  const QString &rsStockWarning, QWidget *parent)
{
    TFaddStockWarning dialog(host, parent);
    dialog.Edit_Num->setText(rsNum);
    dialog.Edit_Name->setText(rsName);
    dialog.Edit_Warehouse->setText(rsWarehouseName);
    dialog.Edit_Quantity->setText(rsTockQuantity);
    // Without the cost right the cost shows as one "*" per character; an empty cost (the
    // service may hide it already) shows as nothing.
    dialog.Edit_CostPrice->setText(host.login().costAuthority != 0 ? rsCostPrice
                                                                   : QString(rsCostPrice.size(), QLatin1Char('*')));
    dialog.Edit_MaxSafeStock->setText(rsMaxSafeStock);
    dialog.Edit_MinSafeStock->setText(rsMinSafeStock);
    dialog.sStockId = rsStockId;
    dialog.sStockWarning = rsStockWarning;
    // Any value other than "0" or "1" leaves the box unchecked with its plain caption. The signal
    // is blocked and showSwitch called by hand so the caption is set exactly once, including for
    // "0", where setChecked(false) on an unchecked box emits no toggled signal at all.
    if (rsStockWarning == u"0" || rsStockWarning == u"1") {
        const bool on = rsStockWarning == u"1";
        const QSignalBlocker quiet(dialog.CheckBox_Warning);
        dialog.CheckBox_Warning->setChecked(on);
        dialog.showSwitch(on);
    }
    return dialog.exec() == QDialog::Accepted;
}

void TFaddStockWarning::showSwitch(bool on)
{
    CheckBox_Warning->setText(on ? QStringLiteral("已开启库存预警") : QStringLiteral("已关闭库存预警"));
}

void TFaddStockWarning::save()
{
    // The trimmed texts are kept in the public fields and are what the service receives.
    sMaxSafeStock = Edit_MaxSafeStock->text().trimmed();
    sMinSafeStock = Edit_MinSafeStock->text().trimmed();
    int upper = 0;
    int lower = 0;
    // The maximum is checked first and the || stops there, so only one error message and one
    // focused box result per attempt.
    if (!readLimit(this, Edit_MaxSafeStock, QStringLiteral("最大安全库存"), sMaxSafeStock, &upper)
        || !readLimit(this, Edit_MinSafeStock, QStringLiteral("最小安全库存"), sMinSafeStock, &lower))
        return;
    // Equal limits are refused too: max 10 with min 10 fails.
    if (!(upper > lower)) {
        Messages::info(this, QStringLiteral("最大安全库存要大于最小安全库存"));
        Edit_MaxSafeStock->setFocus();
        return;
    }
    // The switch value is taken only after the limits pass, so a refused attempt leaves
    // sStockWarning as loaded.
    sStockWarning = CheckBox_Warning->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    // Each line is a "key=value" form field; the limits go out as the trimmed texts, not the
    // parsed numbers.
    const ServiceReply reply = ServiceReply::parse(m_host.service().PostForm(
        QStringLiteral("setStockWarning.do?"),
        {QStringLiteral("stockId=") + sStockId, QStringLiteral("maxSafeStock=") + sMaxSafeStock,
         QStringLiteral("minSafeStock=") + sMinSafeStock, QStringLiteral("stockWarning=") + sStockWarning}));
    // The service's message is shown whether or not it accepted.
    Messages::info(this, reply.dataText);
    if (reply.ok())
        accept();
}
