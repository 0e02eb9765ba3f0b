#pragma once

#include <QList>
#include <QString>
#include <QStringList>

/// One page's share of a list's rows.
struct PageRows
{
    int first = 0, count = 0;
    bool operator==(const PageRows &) const = default;
};

/// Spreads rows over pages: `perPage` to a page, `perLastPage` on the last one, which also
/// carries what closes the list (totals, signatures). No rows still make one page; the last
/// page always keeps at least one row, so what closes the list never stands alone.
QList<PageRows> paginateRows(int rowCount, int perPage, int perLastPage);

/// Column widths that fill `width`: each column gets its natural width and the room left is
/// shared in proportion. When the natural widths do not fit, the columns marked `keep`
/// (numbers, dates) keep theirs and only the others give way.
QList<double> fitColumns(const QList<double> &natural, const QList<bool> &keep, double width);

/// A list as a PDF to hand out: landscape A4, the title and the heading lines (shop, party,
/// period) on every page over the column titles, one line per row and never a row split,
/// the totals row on the last page, "第 n 页，共 m 页" under every page.
struct TablePdf
{
    struct Column
    {
        QString title;
        bool number = false; ///< right-aligned and never cut
    };
    QString title;
    QStringList heading;
    QList<Column> columns;
    QList<QStringList> rows;
    QStringList totals; ///< the closing row; empty: none
    QString author;     ///< the shop, before the title in the file's properties

    /// Writes the file (through a temporary beside it, so a failure leaves nothing behind).
    /// The reason in Chinese on failure, else empty text.
    QString write(const QString &path) const;
};
