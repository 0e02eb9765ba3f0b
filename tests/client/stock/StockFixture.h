#pragma once

#include "MasterFixture.h"

#include <QJsonObject>
#include <QStringList>

#include <ostream>

inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

/// A stock row as getAllStock.do and getStockWarning.do answer it.
QJsonObject stockRecord(int stockId, const QString &name, const QString &quantity, const QString &cost,
                        const QString &minSafe, const QString &maxSafe, const QString &warning);

/// The texts a grid shows for one field, row by row.
class RecordGrid;
QStringList shownColumn(RecordGrid *grid, const QString &field);
/// Double-clicks a row of a grid on its first shown column.
void activateRow(RecordGrid *grid, int row);
