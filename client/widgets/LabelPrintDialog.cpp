/*
 * Shows the lines to label in a table with an editable count per row and lets the operator pick a
 * label layout and, for sheet layouts, a start position. It then prints through a preview or
 * writes a PDF. labels() reads the counts back from the spin boxes on each call, so preview and
 * export see the current edits. The layout and start are loaded per enterprise id at construction
 * and saved by remember() just before each preview or export.
 */
#include "widgets/LabelPrintDialog.h"

#include "app/AppSettings.h"
#include "base/ServiceError.h"
#include "labels/LabelPainter.h"
#include "service/u_Public.h"
#include "templates/PageHost.h"
#include "widgets/Messages.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPdfWriter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Column order of Grid_lines. The first four also index the texts array in the constructor, so
// Num..Price must stay in step with it.
enum Column
{
    Num,
    Name,
    Barcode,
    Price,
    Copies,
    ColumnCount
};

// Upper bound of each row's count spin box; incoming counts are clamped to 0..kMaxCopies.
constexpr int kMaxCopies = 9999;

} // namespace

LabelPrintDialog::LabelPrintDialog(PageHost &host, const QList<LabelLine> &lines, QWidget *parent)
    : QDialog(parent), m_host(host), m_lines(lines)
{
    setWindowTitle(QStringLiteral("打印标签"));
    resize(720, 460);

    ComboBox_layout = new QComboBox(this);
    ComboBox_layout->setObjectName(QStringLiteral("ComboBox_layout"));
    for (const LabelLayout &layout : labelLayouts())
        ComboBox_layout->addItem(layout.title, layout.key);
    SpinEdit_start = new QSpinBox(this);
    SpinEdit_start->setObjectName(QStringLiteral("SpinEdit_start"));
    SpinEdit_start->setToolTip(QStringLiteral("整张标签纸上已用掉的标签跳过，从第几个位置开始（按行数）"));

    Grid_lines = new QTableWidget(static_cast<int>(m_lines.size()), ColumnCount, this);
    Grid_lines->setObjectName(QStringLiteral("Grid_lines"));
    Grid_lines->setHorizontalHeaderLabels(
        {QStringLiteral("商品编号"), QStringLiteral("商品名称"), QStringLiteral("条码"), QStringLiteral("售价"),
         QStringLiteral("标签数")});
    Grid_lines->verticalHeader()->setVisible(false);
    Grid_lines->horizontalHeader()->setSectionResizeMode(Name, QHeaderView::Stretch);
    Grid_lines->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Row i of the table is line i of m_lines; labels() relies on this when it reads the counts
    // back by row.
    for (int row = 0; row < m_lines.size(); ++row) {
        const LabelItem &item = m_lines[row].item;
        const QString texts[] = {item.num, item.name, item.barcode, labelPriceText(item.salePrice)};
        for (int c = Num; c <= Price; ++c)
            Grid_lines->setItem(row, c, new QTableWidgetItem(texts[c]));
        auto *copies = new QSpinBox(Grid_lines);
        copies->setRange(0, kMaxCopies);
        // Out-of-range counts from the caller are clamped rather than refused, e.g. 12000 shows as
        // 9999 and -3 as 0.
        copies->setValue(std::clamp(m_lines[row].copies, 0, kMaxCopies));
        Grid_lines->setCellWidget(row, Copies, copies);
    }

    BitBtn_preview = new QPushButton(QStringLiteral("打印预览…"), this);
    BitBtn_preview->setObjectName(QStringLiteral("BitBtn_preview"));
    BitBtn_pdf = new QPushButton(QStringLiteral("导出PDF"), this);
    BitBtn_pdf->setObjectName(QStringLiteral("BitBtn_pdf"));
    BitBtn_close = new QPushButton(QStringLiteral("关闭"), this);
    BitBtn_close->setObjectName(QStringLiteral("BitBtn_close"));

    auto *choices = new QFormLayout;
    choices->addRow(QStringLiteral("标签纸"), ComboBox_layout);
    choices->addRow(QStringLiteral("起始位置"), SpinEdit_start);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(BitBtn_preview);
    buttons->addWidget(BitBtn_pdf);
    buttons->addWidget(BitBtn_close);
    auto *main = new QVBoxLayout(this);
    main->addLayout(choices);
    main->addWidget(Grid_lines, 1);
    main->addLayout(buttons);

    const labelchoice::Choice kept = labelchoice::load(SettingsFolders::standard(), m_host.login().enterpriseId);
    const int keptIndex = ComboBox_layout->findData(kept.layout);
    // A stored layout key that is no longer offered falls back to the first layout.
    ComboBox_layout->setCurrentIndex(keptIndex >= 0 ? keptIndex : 0);
    // Called directly because the signal is connected only below. It sets the start range for the
    // chosen layout before the stored start is applied, so the spin box clamps a start beyond
    // perPage().
    layoutChosen();
    SpinEdit_start->setValue(kept.start);

    connect(ComboBox_layout, &QComboBox::currentIndexChanged, this, &LabelPrintDialog::layoutChosen);
    // Preview and export run inside guarded, so a ServiceError from writePdf shows as an error box
    // instead of escaping the slot.
    connect(BitBtn_preview, &QPushButton::clicked, this, [this] { guarded(this, [this] { preview(); }); });
    connect(BitBtn_pdf, &QPushButton::clicked, this, [this] { guarded(this, [this] { exportPdf(); }); });
    connect(BitBtn_close, &QPushButton::clicked, this, &QDialog::reject);
}

void LabelPrintDialog::bShowPrint(PageHost &host, const QList<LabelLine> &lines, QWidget *parent)
{
    if (lines.isEmpty()) {
        Messages::info(parent, QStringLiteral("没有可打印标签的商品"));
        return;
    }
    // Without a parent, the host's dialog parent is used.
    LabelPrintDialog dialog(host, lines, parent ? parent : host.dialogParent());
    dialog.exec();
}

const LabelLayout &LabelPrintDialog::layout() const
{
    return labelLayout(ComboBox_layout->currentData().toString());
}

int LabelPrintDialog::startPosition() const
{
    // Layouts that are not sheets disable the start box, and then printing starts at position 1
    // whatever value the box holds.
    return SpinEdit_start->isEnabled() ? SpinEdit_start->value() : 1;
}

QList<LabelItem> LabelPrintDialog::labels() const
{
    QList<LabelLine> lines = m_lines;
    for (int row = 0; row < lines.size(); ++row)
        lines[row].copies = static_cast<QSpinBox *>(Grid_lines->cellWidget(row, Copies))->value();
    // The edited counts replace the stored ones only in this copy; m_lines keeps the counts the
    // dialog opened with.
    return expandLabels(lines);
}

void LabelPrintDialog::layoutChosen()
{
    const LabelLayout &chosen = layout();
    SpinEdit_start->setRange(1, chosen.perPage());
    // The start range is 1..perPage(), so with 24 labels per page a start of 30 cannot be chosen.
    SpinEdit_start->setEnabled(chosen.isSheet());
}

void LabelPrintDialog::remember()
{
    // Losing the choice is no reason to stop the print: the next run offers the default.
    labelchoice::save(SettingsFolders::standard(), m_host.login().enterpriseId, {layout().key, SpinEdit_start->value()});
}

void LabelPrintDialog::writePdf(const QString &path)
{
    const QList<LabelItem> items = labels();
    {
        // The inner scope ends the writer before the file is checked, so the check sees the
        // finished file.
        QPdfWriter writer(path);
        writer.setCreator(QStringLiteral("砾桥账房"));
        writer.setTitle(QStringLiteral("商品标签"));
        paintLabels(writer, layout(), items, startPosition());
    }
    // A missing or empty file counts as a failed write and is reported through ServiceError.
    if (!QFileInfo(path).isFile() || QFileInfo(path).size() == 0)
        throw ServiceError(QStringLiteral("无法写入文件: ") + QDir::toNativeSeparators(path));
}

void LabelPrintDialog::preview()
{
    const QList<LabelItem> items = labels();
    if (items.isEmpty()) {
        Messages::info(this, QStringLiteral("标签数都是0，没有可打印的标签"));
        return;
    }
    // The choice is saved only once there is something to print.
    remember();
    QPrinter printer(QPrinter::HighResolution);
    printer.setFullPage(true);
    QPrintPreviewDialog dialog(&printer, this);
    dialog.setWindowTitle(QStringLiteral("标签打印预览"));
    connect(&dialog, &QPrintPreviewDialog::paintRequested, this,
            [&](QPrinter *target) { paintLabels(*target, layout(), items, startPosition()); });
    dialog.exec();
}

void LabelPrintDialog::exportPdf()
{
    // labels() is built here only to check for all-zero counts; writePdf builds the list again
    // from the same spin boxes.
    if (labels().isEmpty()) {
        Messages::info(this, QStringLiteral("标签数都是0，没有可导出的标签"));
        return;
    }
    QString path = QFileDialog::getSaveFileName(this, QStringLiteral("导出PDF"),
                                                QStringLiteral("标签.pdf"), QStringLiteral("PDF文件 (*.pdf)"));
    if (path.isEmpty())
        return;
    // The extension is added when the operator typed a name without one, e.g. "标签" becomes
    // "标签.pdf"; ".PDF" is accepted as is.
    if (!path.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive))
        path += QStringLiteral(".pdf");
    remember();
    // A ServiceError thrown here skips the success message; the guarded wrapper in the constructor
    // shows it instead.
    writePdf(path);
    Messages::info(this, QStringLiteral("已导出到 ") + QDir::toNativeSeparators(path));
}
