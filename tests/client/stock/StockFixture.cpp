/*
 * Builds stock rows and drives grids for the stock tests. stockRecord fills every field a stock
 * row carries, shownColumn reads a grid's displayed texts row by row, and activateRow
 * double-clicks a visible cell.
 */
#include "StockFixture.h"

#include "tables/RecordTable.h"
#include "widgets/RecordGrid.h"

#include <QTableView>
#include <QTest>

QJsonObject stockRecord(int stockId, const QString &name, const QString &quantity, const QString &cost,
                        const QString &minSafe, const QString &maxSafe, const QString &warning)
{
    // productId is stockId plus 100, so the row for stock 2 opens movements for product 102.
    return {{QStringLiteral("stockId"), stockId},
            {QStringLiteral("productId"), stockId + 100},
            {QStringLiteral("productNum"), QStringLiteral("P%1").arg(stockId)},
            {QStringLiteral("productName"), name},
            {QStringLiteral("stockQuantity"), quantity},
            {QStringLiteral("costPrice"), cost},
            {QStringLiteral("minSafeStock"), minSafe},
            {QStringLiteral("maxSafeStock"), maxSafe},
            {QStringLiteral("stockWarning"), warning},
            {QStringLiteral("buyPrice"), QStringLiteral("8")},
            {QStringLiteral("salePrice"), QStringLiteral("12")},
            {QStringLiteral("smallPhoto"), QStringLiteral("p.png")},
            {QStringLiteral("supplierId"), 5},
            {QStringLiteral("warehouseId"), 3},
            {QStringLiteral("warehouseNum"), QStringLiteral("W3")},
            {QStringLiteral("warehouseName"), QStringLiteral("一号仓")}};
}

QStringList shownColumn(RecordGrid *grid, const QString &field)
{
    QStringList out;
    // Reads shownText rather than the table value, so captions and number formats appear as the
    // grid displays them.
    for (int row = 0; row < grid->table()->count(); ++row)
        out.append(grid->shownText(row, field));
    return out;
}

void activateRow(RecordGrid *grid, int row)
{
    QTableView *view = grid->view();
    int column = 0;
    // Skips hidden columns, since a hidden column offers no visible cell to click.
    while (view->isColumnHidden(column))
        ++column;
    const QModelIndex index = view->model()->index(row, column);
    // Makes the row current first, then clicks once and double-clicks at the cell centre, so the
    // row is current when the double click arrives.
    view->setCurrentIndex(index);
    const QPoint at = view->visualRect(index).center();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
}
