/*
 * Lays out a table as a landscape A4 PDF. It measures each column's natural width at a shrinking
 * font size, fits the widths to the printable width, works out how many rows a page holds, splits
 * the rows into pages and paints each page. paginateRows and fitColumns are the pure steps that
 * write relies on. All lengths are in the writer's device pixels. Output goes to a QSaveFile that
 * is committed only after the painter has ended without error.
 */
#include "widgets/TablePdf.h"

#include <QDir>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>

#include <algorithm>
#include <cmath>
#include <numeric>

// Each full page takes at most perPage rows but always leaves at least one row behind, and the
// loop stops once what remains fits the last page. Example: with 25 rows, perPage 10 and
// perLastPage 8, the pages are {0,10}, {10,10} and {20,5}. With 9 rows and the same limits, they
// are {0,8} and {8,1}. Zero rows give the single page {0,0}.
QList<PageRows> paginateRows(int rowCount, int perPage, int perLastPage)
{
    perPage = std::max(1, perPage);
    // Both counts are at least 1 and the last page never holds more than a full one, so every pass
    // of the loop moves `first` forward.
    perLastPage = std::clamp(perLastPage, 1, perPage);
    QList<PageRows> pages;
    int first = 0;
    while (rowCount - first > perLastPage) {
        const int count = std::min(perPage, rowCount - first - 1);
        pages.append({first, count});
        first += count;
    }
    pages.append({first, rowCount - first});
    return pages;
}

QList<double> fitColumns(const QList<double> &natural, const QList<bool> &keep, double width)
{
    const double total = std::accumulate(natural.begin(), natural.end(), 0.0);
    QList<double> out = natural;
    if (total <= 0)
        return out;
    // When everything fits, every column grows by the same factor: naturals of 100 and 300 in a
    // width of 800 become 200 and 600.
    if (total <= width) {
        for (double &w : out)
            w *= width / total;
        return out;
    }
    double kept = 0, given = 0;
    for (qsizetype i = 0; i < natural.size(); ++i)
        (keep.value(i) ? kept : given) += natural[i];
    // Even the kept columns do not fit: all shrink alike.
    const double scale = given > 0 && kept < width ? (width - kept) / given : 0;
    for (qsizetype i = 0; i < out.size(); ++i) {
        if (scale > 0)
            out[i] = keep.value(i) ? natural[i] : natural[i] * scale;
        else
            out[i] = natural[i] * width / total;
    }
    return out;
}

QString TablePdf::write(const QString &path) const
{
    // Built once and returned from every failing step.
    const QString failed = QStringLiteral("无法写入文件 %1").arg(QDir::toNativeSeparators(path));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return failed;
    {
        QPdfWriter writer(&file);
        writer.setTitle(author.isEmpty() ? title : author + QLatin1Char(' ') + title);
        writer.setCreator(QStringLiteral("砾桥账房"));
        // At 600 dpi, pad (1.2 mm) comes to about 28.3 pixels, and the pen's 0.15 mm comes to
        // about 3.5 pixels.
        writer.setResolution(600);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape,
                                         QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter));
        // Painter coordinates start at the corner of the printable area, so only its size is
        // needed.
        const QRectF area(QPointF(0, 0), writer.pageLayout().paintRectPixels(writer.resolution()).size());

        QFont body;
        QFont bold = body, head = body;
        bold.setBold(true);
        head.setBold(true);
        head.setPointSizeF(14);
        const double pad = writer.resolution() * 1.2 / 25.4;
        // The type shrinks (not below 7 pt) until the natural widths fit; then texts give way.
        QList<double> natural;
        QList<bool> keep;
        // Tries 9.5 pt down to 7 pt in half-point steps. If no size fits, the 7 pt measurements
        // stand and fitColumns shrinks the columns.
        for (double pt = 9.5; pt >= 7; pt -= 0.5) {
            body.setPointSizeF(pt);
            bold.setPointSizeF(pt);
            const QFontMetricsF fm(body, &writer), fmBold(bold, &writer);
            natural.clear();
            keep.clear();
            for (qsizetype c = 0; c < columns.size(); ++c) {
                double w = fmBold.horizontalAdvance(columns[c].title);
                for (const QStringList &row : rows)
                    w = std::max(w, fm.horizontalAdvance(row.value(c)));
                w = std::max(w, fmBold.horizontalAdvance(totals.value(c)));
                // A hair over the text's own width, so rounding never cuts a figure short.
                natural.append(w + 2 * pad + pad / 4);
                // Number columns are the ones fitColumns leaves uncut.
                keep.append(columns[c].number);
            }
            if (std::accumulate(natural.begin(), natural.end(), 0.0) <= area.width())
                break;
        }
        const QList<double> widths = fitColumns(natural, keep, area.width());

        const QFontMetricsF fm(body, &writer), fmHead(head, &writer);
        const double row = fm.height() * 1.35, line = fm.height();
        const double top = fmHead.height() * 1.2 + line * heading.size() + line * 0.5;
        const double bottom = line * 1.5; // the page number
        // Leaves out the title block, the column-titles row and the page-number line.
        const double forRows = area.height() - top - row - bottom;
        const int perPage = std::max(1, int(std::floor(forRows / row)));
        // The last page gives up one row to the totals when there are any. Example: room for 30
        // rows gives perPage 30 and perLast 29.
        const int perLast = std::max(1, int(std::floor((forRows - (totals.isEmpty() ? 0 : row)) / row)));
        const QList<PageRows> pages = paginateRows(int(rows.size()), perPage, perLast);

        QPainter p(&writer);
        QPen pen = p.pen();
        pen.setWidthF(writer.resolution() * 0.15 / 25.4);
        p.setPen(pen);
        // Elides with the painter's current font, so each caller sets the font before drawing a
        // row.
        const auto drawRow = [&](double y, const QStringList &cells, bool titles) {
            double x = 0;
            if (titles)
                p.fillRect(QRectF(0, y, area.width(), row), QColor(235, 235, 235));
            for (qsizetype c = 0; c < columns.size(); ++c) {
                const QRectF cell(x, y, widths[c], row);
                p.drawRect(cell);
                const QRectF inner = cell.adjusted(pad, 0, -pad, 0);
                const QString text = QFontMetricsF(p.font(), &writer)
                                         .elidedText(cells.value(c), Qt::ElideRight, inner.width());
                const Qt::Alignment align = titles                ? Qt::AlignHCenter
                                            : columns[c].number ? Qt::AlignRight
                                                                : Qt::AlignLeft;
                p.drawText(inner, int(align | Qt::AlignVCenter) | Qt::TextSingleLine, text);
                x += widths[c];
            }
        };
        QStringList titles;
        for (const Column &c : columns)
            titles << c.title;
        for (qsizetype page = 0; page < pages.size(); ++page) {
            // Every page after the first starts with newPage, because the writer already holds an
            // open first page.
            if (page > 0)
                writer.newPage();
            double y = 0;
            p.setFont(head);
            p.drawText(QRectF(0, y, area.width(), fmHead.height() * 1.2), Qt::AlignCenter, title);
            y += fmHead.height() * 1.2;
            p.setFont(body);
            for (const QString &text : heading) {
                p.drawText(QRectF(0, y, area.width(), line), Qt::AlignLeft | Qt::AlignVCenter, text);
                y += line;
            }
            y += line * 0.5;
            p.setFont(bold);
            drawRow(y, titles, true);
            y += row;
            p.setFont(body);
            for (int r = pages[page].first; r < pages[page].first + pages[page].count; ++r) {
                drawRow(y, rows[r], false);
                y += row;
            }
            if (page + 1 == pages.size() && !totals.isEmpty()) {
                p.setFont(bold);
                drawRow(y, totals, false);
                p.setFont(body);
            }
            p.drawText(QRectF(0, area.height() - line, area.width(), line), Qt::AlignCenter,
                       QStringLiteral("第 %1 页，共 %2 页").arg(page + 1).arg(pages.size()));
        }
        if (!p.end())
            return failed;
    }
    // The inner scope has already ended the painter and destroyed the writer, so the PDF is
    // complete before the temporary file replaces `path`.
    return file.commit() ? QString() : failed;
}
