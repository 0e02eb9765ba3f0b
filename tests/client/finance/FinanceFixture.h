#pragma once

#include "MasterFixture.h"

#include <QDateTime>
#include <QJsonObject>

#include <ostream>

inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

/// Stub host and recorder for the payment dialog, the cash flow and the statements, with the
/// clock fixed at 2019-06-03 14:05:06.007 and two suppliers, two customers and two accounts.
class FinanceTest : public MasterTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    /// Shows a window and waits until it is active, so focus and keys behave as for an operator.
    static void activate(QWidget *window);

    static inline const QDateTime kNow{QDate(2019, 6, 3), QTime(14, 5, 6, 7)};
};

QJsonObject partyRow(const QString &prefix, int id, const QString &num, const QString &name);
QJsonObject paytypeRow(int id, const QString &name);
