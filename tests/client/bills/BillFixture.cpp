/*
 * Shared helpers for the bill-page tests. SetUp pins the page clock to kNow and sets a login user,
 * and TearDown hands the clock back, so every test sees the same time. The key helpers send each
 * key to the grid's open cell editor, found as the index widget at the current index, and fall
 * back to the grid view when no editor is open, so one call drives both cell editing and grid
 * navigation. productRow and stockRow build JSON rows in the shape the product and stock searches
 * answer with, filling the fields the tests never vary with fixed values.
 */
#include "BillFixture.h"

#include "widgets/RecordGrid.h"
#include "widgets/SearchBox.h"

#include <QApplication>
#include <QLineEdit>
#include <QTableView>
#include <QTest>

void BillTest::SetUp()
{
    // The clock lambda always returns kNow, so any time the page stamps on a bill is the same on
    // every run.
    BillPage::setClock([] { return kNow; });
    host.loginContext().userName = QStringLiteral("张三");
}

void BillTest::TearDown()
{
    // Passing nullptr undoes the clock set in SetUp, so the fixed time does not outlive this test.
    BillPage::setClock(nullptr);
}

void BillTest::activate(QWidget *page)
{
    // A failed ASSERT in a void helper only returns from the helper; the calling test goes on.
    ASSERT_NE(page, nullptr);
    QWidget *window = page->window();
    window->show();
    window->activateWindow();
    // Waiting for activation matters because the key and focus checks in the tests need the window
    // to hold the keyboard focus.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
}

void BillTest::choose(BillPage *page, int party, int warehouse, int paytype)
{
    // Keeps the id, the held name and the box text in step. A value of 0 empties both the name and
    // the box, so choose(page, 5, 0, 0) sets a party and clears the warehouse and pay type.
    const auto set = [](SearchBox *box, int &id, QString &name, int value, const QString &text) {
        id = value;
        name = value ? text : QString();
        box->setText(name);
    };
    set(page->SearchBox_Name, page->iPartyId, page->sPartyName, party, QStringLiteral("甲 供应商"));
    set(page->SearchBox_Warehouse, page->iWarehouseId, page->sWarehouseName, warehouse,
        QStringLiteral("一号仓"));
    set(page->SearchBox_Paytype, page->iPayTypeId, page->sPayTypeName, paytype, QStringLiteral("现金"));
}

QLineEdit *BillTest::editor(BillPage *page)
{
    QTableView *view = page->DBGridEh1->view();
    // qobject_cast yields nullptr both when the current cell has no index widget and when that
    // widget is not a QLineEdit.
    return qobject_cast<QLineEdit *>(view->indexWidget(view->currentIndex()));
}

QPair<int, int> BillTest::cursor(BillPage *page)
{
    const QModelIndex index = page->DBGridEh1->view()->currentIndex();
    return {index.row(), index.column()};
}

QStringList BillTest::line(BillPage *page, int row)
{
    QStringList out;
    // Walks the columns from 0 through Barcode inclusive, so the list has Barcode + 1 texts in
    // enum order.
    for (int c = 0; c <= BillLines::Barcode; ++c)
        out << page->lines().text(row, BillLines::Column(c));
    return out;
}

void BillTest::press(BillPage *page, int key, Qt::KeyboardModifiers modifiers)
{
    // With no editor open, the key goes to the view, where it can move the cursor or open an
    // editor.
    QWidget *target = editor(page);
    if (!target)
        target = page->DBGridEh1->view();
    QTest::keyClick(target, Qt::Key(key), modifiers);
}

void BillTest::type(BillPage *page, const QString &text)
{
    for (QChar ch : text) {
        // The target is looked up again for each character, because a key can close the editor or
        // move it to another cell.
        QWidget *target = editor(page);
        if (!target)
            target = page->DBGridEh1->view();
        // Each character goes in as its Latin-1 key code, so this helper suits ASCII text such as
        // codes and numbers.
        QTest::keyClick(target, ch.toLatin1());
    }
}

QJsonObject productRow(int id, const QString &num, const QString &name, const QString &buyPrice,
                       const QString &salePrice, const QString &barcode)
{
    // smallPhoto is derived from the number: "P001" gives "P001.png". valid is always "0".
    return QJsonObject{{QStringLiteral("productId"), id},
                       {QStringLiteral("productNum"), num},
                       {QStringLiteral("productName"), name},
                       {QStringLiteral("buyPrice"), buyPrice},
                       {QStringLiteral("salePrice"), salePrice},
                       {QStringLiteral("barcode"), barcode},
                       {QStringLiteral("smallPhoto"), num + QStringLiteral(".png")},
                       {QStringLiteral("productTypeId"), 1},
                       {QStringLiteral("productTypeName"), QStringLiteral("默认")},
                       {QStringLiteral("valid"), QStringLiteral("0")}};
}

QJsonObject stockRow(int stockId, int productId, const QString &num, const QString &name,
                     const QString &quantity, const QString &salePrice, const QString &cost)
{
    // The warehouse fields are fixed at id 2, the warehouse the sale tests pass to choose.
    return QJsonObject{{QStringLiteral("stockId"), stockId},
                       {QStringLiteral("productId"), productId},
                       {QStringLiteral("productNum"), num},
                       {QStringLiteral("productName"), name},
                       {QStringLiteral("stockQuantity"), quantity},
                       {QStringLiteral("costPrice"), cost},
                       {QStringLiteral("minSafeStock"), 0},
                       {QStringLiteral("maxSafeStock"), 0},
                       {QStringLiteral("stockWarning"), 0},
                       {QStringLiteral("buyPrice"), QStringLiteral("1")},
                       {QStringLiteral("salePrice"), salePrice},
                       {QStringLiteral("smallPhoto"), num + QStringLiteral(".png")},
                       {QStringLiteral("supplierId"), 0},
                       {QStringLiteral("warehouseId"), 2},
                       {QStringLiteral("warehouseNum"), QStringLiteral("W1")},
                       {QStringLiteral("warehouseName"), QStringLiteral("一号仓")}};
}
