/*
 * Lays out and paints a PrintedBill on a QPrinter, either as a table split over sheet pages or as
 * one tall roll page, and provides the print window with preview, printing and PDF export.
 * printBill takes the paper of the chosen layout from billPaper. Sheet papers go through
 * SheetLayout, which sizes the columns and splits the lines into pages before drawPage paints each
 * page. Roll papers turn the bill into RollLine entries, which drawRoll measures once without a
 * painter to size the page and then paints. The chosen layout is remembered per shop in an ini
 * file, and TFbillPrint keeps its own printer for the preview apart from the one its print dialog
 * fills.
 */
#include "bills/BillPrint.h"

#include "base/MoneyCapitals.h"
#include "base/NumberText.h"
#include "templates/TemplateParts.h"
#include "widgets/Messages.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPageLayout>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Empty until setPrintSettingsFile sets it; while empty, settingsPath falls back to the per-user
// config location.
QString settingsFile;

QString settingsPath()
{
    if (!settingsFile.isEmpty())
        return settingsFile;
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("zhangfang/print.ini"));
}

// The position in this table is the order of the print window's combo box and of printLayouts.
// Only `key` is stored, so renaming a key forgets the layouts already remembered under it.
const struct
{
    PrintLayout layout;
    const char *key;       // in print.ini
    const char16_t *name;  // in the print window
} kLayouts[] = {
    {PrintLayout::A4, "a4", u"A4"},
    {PrintLayout::A5Landscape, "a5", u"A5 横向（半张）"},
    {PrintLayout::Receipt80, "receipt80", u"80毫米小票"},
    {PrintLayout::ThreePart, "form241", u"241×93.1 三等分连续纸"},
};

// Money on paper: two decimals, more only where the figure has them.
QString money(const QString &text)
{
    return moneyText(text.trimmed());
}

QString price(const QString &text)
{
    return decimalText(text.trimmed(), 2, -1);
}

// The fonts and line heights of a paper, in the printer's pixels.
struct Type
{
    // Built once per paint device, so every size below is in that device's pixels rather than
    // screen pixels.
    QFont body, bold, title, small;
    double line, titleLine, smallLine, row;

    Type(const BillPaper &paper, QPaintDevice *device)
    {
        body.setPointSizeF(paper.bodyPt);
        bold = body;
        bold.setBold(true);
        title = bold;
        title.setPointSizeF(paper.titlePt);
        small = body;
        // One and a half points below the body, but never under 6pt: a body of 8pt gives 6.5pt, a
        // body of 7pt gives 6pt.
        small.setPointSizeF(std::max(6.0, paper.bodyPt - 1.5));
        line = QFontMetricsF(body, device).height();
        titleLine = QFontMetricsF(title, device).height() * 1.1;
        smallLine = QFontMetricsF(small, device).height();
        // Table rows are 1.3 body lines tall, which leaves vertical room around the single-line
        // cell text.
        row = line * 1.3;
    }
};

QString pageNumberText(int page, int pages)
{
    return QStringLiteral("第 %1 页，共 %2 页").arg(page).arg(pages);
}

// Address and phone are joined by a full-width space. The result is empty when both are blank, and
// SheetLayout then leaves the contact line out of the head height.
QString shopContact(const PrintedBill &b)
{
    QStringList parts;
    if (!b.shopAddress.trimmed().isEmpty())
        parts << QStringLiteral("地址：") + b.shopAddress.trimmed();
    if (!b.shopPhone.trimmed().isEmpty())
        parts << QStringLiteral("电话：") + b.shopPhone.trimmed();
    return parts.join(QStringLiteral("　"));
}

QString capitalsText(const PrintedBill &b)
{
    // The capitals spell the payable when it is filled in, otherwise the total of the line
    // amounts.
    const QString amount = b.payable.trimmed().isEmpty() ? billColumnTotal(b.lines, &PrintedBillLine::amount)
                                                           : b.payable.trimmed();
    return QStringLiteral("金额大写：人民币 ") + moneyInCapitals(amount);
}

QString sumsText(const PrintedBill &b)
{
    QStringList parts;
    // A figure whose label is empty is left out, so a bill hides a sum by giving it no label.
    for (const auto &[label, value] : {std::pair(b.payableLabel, b.payable), std::pair(b.paidLabel, b.paid),
                                        std::pair(b.balanceLabel, b.balance)})
        if (!label.isEmpty())
            parts << QStringLiteral("%1：%2").arg(label, money(value));
    return parts.join(QStringLiteral("　"));
}

// Lines without quantities (the items of a payment) have no quantity total to print.
QString quantityTotal(const PrintedBill &b)
{
    // The total is printed as soon as any one line has a quantity; only a bill with no quantities
    // at all gets an empty total.
    for (const PrintedBillLine &line : b.lines)
        if (!line.quantity.trimmed().isEmpty())
            return billColumnTotal(b.lines, &PrintedBillLine::quantity);
    return QString();
}

// Text in a cell, cut short with "…" rather than wrapped or spilled over the next cell.
void cellText(QPainter &p, const QRectF &cell, const QString &text, Qt::Alignment align, double pad)
{
    // The padding narrows the cell only horizontally. TextSingleLine together with the elision
    // keeps the text on one line inside the cell.
    const QRectF inner = cell.adjusted(pad, 0, -pad, 0);
    const QString shown = QFontMetricsF(p.font(), p.device()).elidedText(text, Qt::ElideRight, inner.width());
    p.drawText(inner, int(align | Qt::AlignVCenter) | Qt::TextSingleLine, shown);
}

// ---- Sheets: the lines as a table -----------------------------------------------------------

struct Column
{
    QString title;
    Qt::Alignment align;
    double width = 0;
};

// The order here is the order of lineCells and m_columns; ColCount (8) sizes the rows and the
// totals list.
enum { ColNo, ColNum, ColName, ColStandard, ColUnit, ColQuantity, ColPrice, ColAmount, ColCount };

QStringList lineCells(const PrintedBill &b, int i)
{
    const PrintedBillLine &l = b.lines[i];
    // The row number is the 1-based index; quantity, price and amount are formatted here so that
    // column widths are measured on the printed text.
    return {QString::number(i + 1), l.num, l.name, l.standard, l.unit, l.quantity.trimmed(), price(l.price),
            money(l.amount)};
}

class SheetLayout
{
public:
    SheetLayout(const PrintedBill &bill, const BillPaper &paper, QPaintDevice *device, QSizeF area)
        : m_bill(bill), m_type(paper, device), m_device(device), m_area(area)
    {
        m_pad = m_type.line * 0.25;
        layColumns();
        // The head is the shop name, the optional contact line, the bill title, two rows of fields
        // and a gap. The foot is the totals row, the capitals and sums lines, a gap and the
        // signature line with 0.8 line above it.
        m_head = m_type.titleLine + (shopContact(bill).isEmpty() ? 0 : m_type.smallLine) + m_type.titleLine +
                 2 * m_type.line + m_pad;
        m_foot = m_type.row + 2 * m_type.line + m_pad + m_type.line * 1.8;
        // The column heading row repeats on every page, so it is taken off the room for lines
        // together with the head.
        const double forLines = area.height() - m_head - m_type.row;
        const int perPage = std::max(1, int(std::floor(forLines / m_type.row)));
        // Only the last page carries the foot. For example, an area 1000 px high with a 200 px
        // head, 30 px rows and a 150 px foot gives forLines 770, 25 lines per page and
        // floor(620/30) = 20 on the last. Both counts are at least 1, even on a page too short for
        // one row.
        const int perLast = std::max(1, int(std::floor((forLines - m_foot) / m_type.row)));
        m_pages = paginateRows(int(bill.lines.size()), perPage, perLast);
    }

    const QList<PageRows> &pages() const { return m_pages; }

    void drawPage(QPainter &p, int index) const
    {
        const int pages = int(m_pages.size());
        const double width = m_area.width();
        double y = 0;
        p.setFont(m_type.title);
        p.drawText(QRectF(0, y, width, m_type.titleLine), Qt::AlignCenter, m_bill.shopName);
        y += m_type.titleLine;
        if (const QString contact = shopContact(m_bill); !contact.isEmpty()) {
            p.setFont(m_type.small);
            cellText(p, QRectF(0, y, width, m_type.smallLine), contact, Qt::AlignHCenter, 0);
            y += m_type.smallLine;
        }
        p.setFont(m_type.title);
        p.drawText(QRectF(0, y, width, m_type.titleLine), Qt::AlignCenter, m_bill.title);
        p.setFont(m_type.small);
        // The page number shares the title's line, right-aligned, drawn in the small font over the
        // same rectangle.
        p.drawText(QRectF(0, y, width, m_type.titleLine), Qt::AlignRight | Qt::AlignVCenter,
                   pageNumberText(index + 1, pages));
        y += m_type.titleLine;

        p.setFont(m_type.body);
        // Two rows of three fields, each a third of the width. The warehouse cell stays blank for
        // bills without one.
        const QString fields[2][3] = {
            {QStringLiteral("单号：") + m_bill.number, QStringLiteral("日期：") + m_bill.date,
             m_bill.warehouse.isEmpty() ? QString() : QStringLiteral("仓库：") + m_bill.warehouse},
            {m_bill.partyLabel + QStringLiteral("：") + m_bill.party, QStringLiteral("账户：") + m_bill.account,
             QStringLiteral("备注：") + m_bill.comment},
        };
        for (const auto &fieldRow : fields) {
            for (int c = 0; c < 3; ++c)
                cellText(p, QRectF(c * width / 3, y, width / 3, m_type.line), fieldRow[c], Qt::AlignLeft, 0);
            y += m_type.line;
        }
        y += m_pad;

        p.setFont(m_type.bold);
        QStringList titles;
        for (const Column &c : m_columns)
            titles << c.title;
        drawRow(p, y, titles, true);
        y += m_type.row;
        p.setFont(m_type.body);
        const PageRows share = m_pages[index];
        for (int i = share.first; i < share.first + share.count; ++i) {
            drawRow(p, y, lineCells(m_bill, i), false);
            y += m_type.row;
        }
        // Pages before the last stop after their lines; everything below is the foot that perLast
        // left room for.
        if (index + 1 < pages)
            return;

        p.setFont(m_type.bold);
        // ColCount empty cells, of which only the name, quantity and amount are filled, so the
        // totals line up under their columns.
        QStringList totals(ColCount);
        totals[ColName] = QStringLiteral("合计");
        totals[ColQuantity] = quantityTotal(m_bill);
        totals[ColAmount] = money(billColumnTotal(m_bill.lines, &PrintedBillLine::amount));
        drawRow(p, y, totals, false);
        y += m_type.row;
        p.setFont(m_type.body);
        cellText(p, QRectF(0, y, width, m_type.line), capitalsText(m_bill), Qt::AlignLeft, 0);
        y += m_type.line;
        cellText(p, QRectF(0, y, width, m_type.line), sumsText(m_bill), Qt::AlignLeft, 0);
        // The extra 0.8 line above the signatures matches the 1.8 lines counted into m_foot.
        y += m_type.line + m_pad + m_type.line * 0.8;
        const QString signatures[3] = {QStringLiteral("制单：") + m_bill.operatorName,
                                       QStringLiteral("经手人："), m_bill.receiverLabel + QStringLiteral("：")};
        // The underlines of the second and third signatures both start after the width of the
        // receiver's label.
        const double mark = QFontMetricsF(m_type.body, m_device).horizontalAdvance(signatures[2]);
        for (int c = 0; c < 3; ++c) {
            // Each signature cell is four pads short of its third, which leaves a gap between
            // neighbouring underlines.
            const QRectF cell(c * width / 3, y, width / 3 - m_pad * 4, m_type.line);
            cellText(p, cell, signatures[c], Qt::AlignLeft, 0);
            if (c > 0)
                p.drawLine(QPointF(cell.left() + mark, cell.bottom()), QPointF(cell.right(), cell.bottom()));
        }
    }

private:
    // Numbers take what their widest cell needs; the name takes the rest, the number and the
    // 规格 no more than their share, so a long one is cut rather than the name squeezed out.
    void layColumns()
    {
        m_columns = {{QStringLiteral("序号"), Qt::AlignRight},
                     {m_bill.itemTitle + QStringLiteral("编号"), Qt::AlignLeft},
                     {m_bill.itemTitle + QStringLiteral("名称"), Qt::AlignLeft},
                     {QStringLiteral("规格"), Qt::AlignLeft},
                     {QStringLiteral("单位"), Qt::AlignHCenter}, {QStringLiteral("数量"), Qt::AlignRight},
                     {QStringLiteral("单价"), Qt::AlignRight},   {QStringLiteral("金额"), Qt::AlignRight}};
        const QFontMetricsF body(m_type.body, m_device), bold(m_type.bold, m_device);
        // Each column starts as wide as its bold title and widens to its widest body cell and to
        // its bold total.
        for (Column &c : m_columns)
            c.width = bold.horizontalAdvance(c.title);
        const auto widen = [&](int column, const QString &text, const QFontMetricsF &fm) {
            m_columns[column].width = std::max(m_columns[column].width, fm.horizontalAdvance(text));
        };
        for (int i = 0; i < m_bill.lines.size(); ++i) {
            const QStringList cells = lineCells(m_bill, i);
            for (int c = 0; c < ColCount; ++c)
                widen(c, cells[c], body);
        }
        widen(ColQuantity, quantityTotal(m_bill), bold);
        widen(ColAmount, money(billColumnTotal(m_bill.lines, &PrintedBillLine::amount)), bold);
        const double width = m_area.width();
        // The number is capped at 18% of the width and the 规格 at 14%, so that cutting falls on
        // them and not on the name.
        m_columns[ColNum].width = std::min(m_columns[ColNum].width, width * 0.18);
        m_columns[ColStandard].width = std::min(m_columns[ColStandard].width, width * 0.14);
        double fixed = 0;
        for (int c = 0; c < ColCount; ++c) {
            // The padding goes on both sides, plus a quarter pad, because cellText takes the pad
            // off each side.
            m_columns[c].width += 2 * m_pad + m_pad / 4; // so rounding never cuts a figure short
            if (c != ColName)
                fixed += m_columns[c].width;
        }
        // The name gets the width that is left, but at least 15%. For example, width 1000 with 900
        // fixed gives the name 150; the columns then add up to 1050 and each is scaled by
        // 1000/1050.
        m_columns[ColName].width = std::max(width * 0.15, width - fixed);
        // Too narrow for every figure: everything shrinks alike, the texts are cut.
        double all = fixed + m_columns[ColName].width;
        if (all > width)
            for (Column &c : m_columns)
                c.width *= width / all;
    }

    // Every cell is boxed. Heading cells are centred, while other cells follow their column's
    // alignment; a missing cell prints empty through value().
    void drawRow(QPainter &p, double y, const QStringList &cells, bool heading) const
    {
        double x = 0;
        for (int c = 0; c < ColCount; ++c) {
            const QRectF cell(x, y, m_columns[c].width, m_type.row);
            p.drawRect(cell);
            cellText(p, cell, cells.value(c), heading ? Qt::AlignHCenter : m_columns[c].align, m_pad);
            x += m_columns[c].width;
        }
    }

    // Held by reference, so the bill must outlive the layout; printBill keeps both local to one
    // call.
    const PrintedBill &m_bill;
    Type m_type;
    QPaintDevice *m_device;
    QSizeF m_area;
    double m_pad = 0, m_head = 0, m_foot = 0;
    QList<Column> m_columns;
    QList<PageRows> m_pages;
};

// ---- Rolls: the lines stacked ----------------------------------------------------------------

struct RollLine
{
    // `left` wraps within the width not taken by `right`, and `right` is drawn right-aligned on
    // the entry's first line.
    enum Font { Body, Bold, Title, Small } font = Body;
    QString left, right;
    Qt::Alignment align = Qt::AlignLeft;
    bool rule = false;       // a line across the roll
    bool signature = false;  // room to sign under it
};

// The roll is built in this order: shop head, title, fields, a rule, the lines, a rule, the
// totals, capitals, sums, comment, the signatures and the page number.
QList<RollLine> rollLines(const PrintedBill &b)
{
    QList<RollLine> out;
    out.append({RollLine::Title, b.shopName, {}, Qt::AlignHCenter});
    if (!b.shopAddress.trimmed().isEmpty())
        out.append({RollLine::Small, QStringLiteral("地址：") + b.shopAddress.trimmed(), {}, Qt::AlignHCenter});
    if (!b.shopPhone.trimmed().isEmpty())
        out.append({RollLine::Small, QStringLiteral("电话：") + b.shopPhone.trimmed(), {}, Qt::AlignHCenter});
    out.append({RollLine::Bold, b.title, {}, Qt::AlignHCenter});
    out.append({RollLine::Body, QStringLiteral("单号：") + b.number, {}});
    out.append({RollLine::Body, QStringLiteral("日期：") + b.date, {}});
    out.append({RollLine::Body, b.partyLabel + QStringLiteral("：") + b.party, {}});
    if (!b.warehouse.isEmpty()) // payments move no goods
        out.append({RollLine::Body, QStringLiteral("仓库：") + b.warehouse, {}});
    if (!b.account.isEmpty())
        out.append({RollLine::Body, QStringLiteral("账户：") + b.account, {}});
    out.append({RollLine::Body, {}, {}, Qt::AlignLeft, true});
    for (int i = 0; i < b.lines.size(); ++i) {
        const PrintedBillLine &l = b.lines[i];
        // The number prefixes the name when present, and the 规格 follows it.
        QString name = l.num.isEmpty() ? l.name : QStringLiteral("%1 %2").arg(l.num, l.name);
        if (!l.standard.isEmpty())
            name += QLatin1Char(' ') + l.standard;
        if (l.quantity.trimmed().isEmpty()) { // an item without quantity: its amount beside its name
            out.append({RollLine::Body, name, money(l.amount)});
            continue;
        }
        out.append({RollLine::Body, name, {}});
        // A line with a quantity takes two entries: the name, then an indented "quantity unit ×
        // price" with the amount on the right.
        out.append({RollLine::Body,
                    QStringLiteral("　%1%2 × %3").arg(l.quantity.trimmed(), l.unit, price(l.price)),
                    money(l.amount)});
    }
    out.append({RollLine::Body, {}, {}, Qt::AlignLeft, true});
    if (const QString quantity = quantityTotal(b); !quantity.isEmpty())
        out.append({RollLine::Bold, QStringLiteral("数量合计"), quantity});
    out.append({RollLine::Bold, QStringLiteral("金额合计"),
                money(billColumnTotal(b.lines, &PrintedBillLine::amount))});
    out.append({RollLine::Body, capitalsText(b), {}});
    for (const auto &[label, value] : {std::pair(b.payableLabel, b.payable), std::pair(b.paidLabel, b.paid),
                                        std::pair(b.balanceLabel, b.balance)})
        if (!label.isEmpty())
            out.append({RollLine::Body, label, money(value)});
    if (!b.comment.isEmpty())
        out.append({RollLine::Body, QStringLiteral("备注：") + b.comment, {}});
    out.append({RollLine::Body, QStringLiteral("制单：") + b.operatorName, {}});
    out.append({RollLine::Body, QStringLiteral("经手人："), {}, Qt::AlignLeft, false, true});
    out.append({RollLine::Body, b.receiverLabel + QStringLiteral("："), {}, Qt::AlignLeft, false, true});
    // A roll always prints as a single page, so it is numbered page 1 of 1.
    out.append({RollLine::Small, pageNumberText(1, 1), {}, Qt::AlignHCenter});
    return out;
}

// Draws the roll's lines (or only measures them without a painter); returns the height used.
double drawRoll(QPainter *p, const PrintedBill &bill, const Type &type, QPaintDevice *device, double width)
{
    double y = 0;
    for (const RollLine &line : rollLines(bill)) {
        const QFont &font = line.font == RollLine::Title  ? type.title
                            : line.font == RollLine::Bold ? type.bold
                            : line.font == RollLine::Small ? type.small
                                                           : type.body;
        const QFontMetricsF fm(font, device);
        if (line.rule) {
            if (p)
                p->drawLine(QPointF(0, y + fm.height() / 2), QPointF(width, y + fm.height() / 2));
            y += fm.height();
            continue;
        }
        // Room is kept for the right-hand text plus half a line of gap; without right-hand text,
        // the left text gets the full width.
        const double right = line.right.isEmpty() ? 0 : fm.horizontalAdvance(line.right) + fm.height() / 2;
        const int flags = int(line.align) | Qt::TextWordWrap;
        // The very tall room lets boundingRect report the full wrapped height instead of clipping
        // it.
        const QRectF room(0, y, width - right, 1e6);
        // An empty left text still takes one line, so blank entries keep their spacing.
        const double height = std::max(fm.height(), fm.boundingRect(room, flags, line.left).height());
        if (p) {
            p->setFont(font);
            p->drawText(QRectF(0, y, width - right, height), flags, line.left);
            if (!line.right.isEmpty())
                p->drawText(QRectF(0, y, width, fm.height()), Qt::AlignRight | Qt::AlignTop, line.right);
            if (line.signature)
                p->drawLine(QPointF(fm.horizontalAdvance(line.left), y + height), QPointF(width * 0.8, y + height));
        }
        // Signature entries advance 1.6 times their height, which leaves room to sign.
        y += height * (line.signature ? 1.6 : 1.0);
    }
    return y;
}

void setPage(QPrinter &printer, const BillPaper &paper, QSizeF sizeMm)
{
    // The page is landscape when the requested size is wider than tall: 241×93.1 becomes the
    // portrait size 93.1×241, turned.
    const bool landscape = sizeMm.width() > sizeMm.height();
    // Qt keeps page sizes portrait; a wide sheet is a portrait size turned.
    const QSizeF portrait = landscape ? sizeMm.transposed() : sizeMm;
    // ExactMatch keeps the custom size as given instead of letting Qt match it to a nearby
    // standard size.
    printer.setPageLayout(QPageLayout(QPageSize(portrait, QPageSize::Millimeter, QString(), QPageSize::ExactMatch),
                                      landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                                      paper.marginsMm, QPageLayout::Millimeter));
}

} // namespace

// The fields are the paper size in mm, the margins in mm, the body and title point sizes, and
// whether it is a roll. The roll's height of 0 is never used as a size, because printBill measures
// the length from the text.
BillPaper billPaper(PrintLayout layout)
{
    switch (layout) {
    case PrintLayout::A4:
        return {QSizeF(210, 297), QMarginsF(12, 12, 12, 12), 10, 15, false};
    case PrintLayout::A5Landscape:
        return {QSizeF(210, 148), QMarginsF(10, 8, 10, 8), 9, 13, false};
    case PrintLayout::Receipt80:
        return {QSizeF(80, 0), QMarginsF(4, 4, 4, 4), 8, 11, true};
    case PrintLayout::ThreePart:
        return {QSizeF(241, 93.1), QMarginsF(10, 5, 10, 5), 9, 12, false};
    }
    // Any value outside the switch prints as A4.
    return billPaper(PrintLayout::A4);
}

QList<PrintLayout> printLayouts()
{
    QList<PrintLayout> out;
    for (const auto &l : kLayouts)
        out.append(l.layout);
    return out;
}

QString printLayoutName(PrintLayout layout)
{
    for (const auto &l : kLayouts)
        if (l.layout == layout)
            return QString::fromUtf16(l.name);
    return QString();
}

// `column` is a pointer to a text member, such as &PrintedBillLine::amount; that member of every
// line is added through FixedSum and its text is returned.
QString billColumnTotal(const QList<PrintedBillLine> &lines, QString PrintedBillLine::*column)
{
    FixedSum sum;
    for (const PrintedBillLine &line : lines)
        sum.add(line.*column);
    return sum.text();
}

void printBill(QPrinter &printer, const PrintedBill &bill, PrintLayout layout)
{
    const BillPaper paper = billPaper(layout);
    if (paper.roll) {
        // A roll is one page as long as its text, measured before the page is begun.
        setPage(printer, paper, QSizeF(paper.sizeMm.width(), 297));
        const Type type(paper, &printer);
        const double width = printer.pageLayout().paintRectPixels(printer.resolution()).width();
        // Pixels become millimetres through the resolution. For example, 2400 px at 1200 dpi is
        // 50.8 mm; with 4 + 4 mm of margins and 2 mm spare that is 58.8, rounded up to 59 and
        // raised to the 60 mm minimum.
        const double heightMm = drawRoll(nullptr, bill, type, &printer, width) / printer.resolution() * 25.4;
        // Only the length changes here, so the width measured against the provisional page still
        // holds for painting.
        setPage(printer, paper,
                QSizeF(paper.sizeMm.width(),
                       std::max(60.0, std::ceil(heightMm + paper.marginsMm.top() + paper.marginsMm.bottom() + 2))));
        QPainter painter(&printer);
        drawRoll(&painter, bill, type, &printer, width);
        return;
    }
    setPage(printer, paper, paper.sizeMm);
    const QRect area = printer.pageLayout().paintRectPixels(printer.resolution());
    const SheetLayout sheets(bill, paper, &printer, area.size());
    QPainter painter(&printer);
    QPen pen = painter.pen();
    // A pen 0.2 mm wide, whatever the resolution: at 1200 dpi that is about 9.4 px.
    pen.setWidthF(printer.resolution() * 0.2 / 25.4);
    painter.setPen(pen);
    for (int page = 0; page < sheets.pages().size(); ++page) {
        // A new page is started between pages only; the first page is the one the painter began
        // on.
        if (page > 0)
            printer.newPage();
        sheets.drawPage(painter, page);
    }
}

// Returns an empty string on success and a message otherwise. Because printBill reports nothing,
// success is judged by a non-empty file at the path afterwards.
QString writeBillPdf(const QString &path, const PrintedBill &bill, PrintLayout layout)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    printer.setDocName(bill.title + QLatin1Char(' ') + bill.number);
    printer.setCreator(QStringLiteral("砾桥账房"));
    printBill(printer, bill, layout);
    if (!QFileInfo(path).isFile() || QFileInfo(path).size() == 0)
        return QStringLiteral("无法写入文件“%1”").arg(path);
    return QString();
}

// The layout is read under "shop<id>/billLayout"; a missing or unknown key gives A4.
PrintLayout rememberedPrintLayout(int shopId)
{
    QSettings ini(settingsPath(), QSettings::IniFormat);
    const QString key = ini.value(QStringLiteral("shop%1/billLayout").arg(shopId)).toString();
    for (const auto &l : kLayouts)
        if (key == QLatin1String(l.key))
            return l.layout;
    return PrintLayout::A4;
}

// Stores the layout's key for the shop; a layout not in kLayouts writes nothing.
void rememberPrintLayout(int shopId, PrintLayout layout)
{
    QSettings ini(settingsPath(), QSettings::IniFormat);
    for (const auto &l : kLayouts)
        if (l.layout == layout)
            ini.setValue(QStringLiteral("shop%1/billLayout").arg(shopId), QString::fromLatin1(l.key));
}

void setPrintSettingsFile(const QString &path)
{
    settingsFile = path;
}

// Modal: it returns once the window is closed.
void TFbillPrint::bShowForm(const PrintedBill &bill, QWidget *parent)
{
    TFbillPrint dialog(bill, parent);
    dialog.exec();
}

TFbillPrint::TFbillPrint(const PrintedBill &bill, QWidget *parent)
    : QDialog(parent), m_bill(bill), m_printer(std::make_unique<QPrinter>(QPrinter::HighResolution))
{
    setObjectName(QStringLiteral("TFbillPrint"));
    setWindowTitle(QStringLiteral("打印 %1 %2").arg(bill.title, bill.number));
    resize(900, 760);

    ComboBox_layout = new QComboBox(this);
    ComboBox_layout->setObjectName(QStringLiteral("ComboBox_layout"));
    for (PrintLayout layout : printLayouts())
        ComboBox_layout->addItem(printLayoutName(layout));
    // The combo box follows printLayouts order, so the index of the remembered layout selects it;
    // if it is not found (-1), the first entry is selected. This happens before the change handler
    // is connected, so opening the window does not write the setting again.
    ComboBox_layout->setCurrentIndex(std::max(0, int(printLayouts().indexOf(rememberedPrintLayout(bill.shopId)))));

    // The preview paints on m_printer through render whenever it updates.
    Preview = new QPrintPreviewWidget(m_printer.get(), this);
    Preview->setObjectName(QStringLiteral("Preview"));
    connect(Preview, &QPrintPreviewWidget::paintRequested, this, &TFbillPrint::render);

    BitBtn_print = templateparts::button(this, QStringLiteral("BitBtn_print"), QStringLiteral("打印…"));
    BitBtn_pdf = templateparts::button(this, QStringLiteral("BitBtn_pdf"), QStringLiteral("导出PDF…"));
    BitBtn_close = templateparts::button(this, QStringLiteral("BitBtn_close"), QStringLiteral("关闭"));
    connect(BitBtn_print, &QPushButton::clicked, this, &TFbillPrint::print);
    connect(BitBtn_pdf, &QPushButton::clicked, this, &TFbillPrint::choosePdf);
    connect(BitBtn_close, &QPushButton::clicked, this, &QDialog::accept);
    // Each change of layout is remembered for the bill's shop and repaints the preview in the new
    // paper size.
    connect(ComboBox_layout, &QComboBox::currentIndexChanged, this, [this] {
        rememberPrintLayout(m_bill.shopId, layout());
        Preview->updatePreview();
        Preview->fitToWidth();
    });

    auto *top = new QHBoxLayout;
    top->addWidget(templateparts::label(this, QStringLiteral("版式"), ComboBox_layout));
    top->addWidget(ComboBox_layout);
    top->addStretch(1);
    top->addWidget(BitBtn_print);
    top->addWidget(BitBtn_pdf);
    top->addWidget(BitBtn_close);
    auto *layoutBox = new QVBoxLayout(this);
    layoutBox->addLayout(top);
    layoutBox->addWidget(Preview, 1);
    Preview->fitToWidth();
    BitBtn_print->setFocus();
}

TFbillPrint::~TFbillPrint()
{
    // The preview paints on the printer: it goes first.
    delete Preview;
}

PrintLayout TFbillPrint::layout() const
{
    // An index outside the list, such as -1 on an empty box, gives A4.
    return printLayouts().value(ComboBox_layout->currentIndex(), PrintLayout::A4);
}

void TFbillPrint::render(QPrinter *printer)
{
    printBill(*printer, m_bill, layout());
}

void TFbillPrint::print()
{
    // A fresh printer per print, so the choices made in the dialog leave the preview's printer as
    // it was.
    QPrinter printer(QPrinter::HighResolution);
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() == QDialog::Accepted)
        printBill(printer, m_bill, layout());
}

// On failure the message is shown and false is returned; nothing is shown on success.
bool TFbillPrint::exportPdf(const QString &path)
{
    const QString problem = writeBillPdf(path, m_bill, layout());
    if (!problem.isEmpty()) {
        Messages::error(this, problem);
        return false;
    }
    return true;
}

void TFbillPrint::choosePdf()
{
    // Proposes a file named from the title and number in the user's documents folder.
    const QString proposed =
        QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
            .filePath(QStringLiteral("%1%2.pdf").arg(m_bill.title, m_bill.number));
    const QString path =
        QFileDialog::getSaveFileName(this, QStringLiteral("导出PDF"), proposed, QStringLiteral("PDF 文件 (*.pdf)"));
    // Cancelling gives an empty path and does nothing; a path without a .pdf ending, in any case,
    // gets one appended.
    if (!path.isEmpty())
        exportPdf(path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive) ? path : path + QStringLiteral(".pdf"));
}
