#pragma once

#include "MasterFixture.h"

#include "bills/BillPage.h"

#include <QDateTime>
#include <QJsonObject>

#include <ostream>

class QLineEdit;

inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

/// Stub host and recorder for the bill pages, with the bill clock fixed at 2019-06-03
/// 09:05:07.045.
class BillTest : public MasterTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    /// Opens a page through its class function and returns it, shown in an active window.
    template <class Page> Page *open(const QString &type)
    {
        Page::bShowForm(host, type);
        auto *page = qobject_cast<Page *>(host.lastPage());
        activate(page);
        return page;
    }
    void activate(QWidget *page);

    /// Sets the header choices as the pickers would (0: none).
    static void choose(BillPage *page, int party, int warehouse, int paytype);
    /// The open cell editor of the grid; nullptr when none is open.
    static QLineEdit *editor(BillPage *page);
    /// The grid's cursor as (row, column).
    static QPair<int, int> cursor(BillPage *page);
    /// Texts of a line: productId, number, name, quantity, price, amount, barcode.
    static QStringList line(BillPage *page, int row);
    /// Presses a key in the open editor (or the grid when none is open).
    static void press(BillPage *page, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    /// Types text into the open editor key by key.
    static void type(BillPage *page, const QString &text);

    static inline const QDateTime kNow{QDate(2019, 6, 3), QTime(9, 5, 7, 45)};
};

/// A product row as getAllProduct.do answers it.
QJsonObject productRow(int id, const QString &num, const QString &name, const QString &buyPrice,
                       const QString &salePrice, const QString &barcode = QString());
/// A stock row as getAllStock.do answers it.
QJsonObject stockRow(int stockId, int productId, const QString &num, const QString &name,
                     const QString &quantity, const QString &salePrice,
                     const QString &cost = QStringLiteral("1"));
