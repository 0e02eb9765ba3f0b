/*
 * Implements MasterRow's numeric readers, which turn a field's text into an int or a double, read
 * blank text as 0 and otherwise throw a ServiceError that names the field. Also implements
 * MasterKind's lookups over its column list.
 */
#include "masterdata/MasterKind.h"

#include "base/NumberText.h"

#include <limits>

int MasterRow::integer(const QString &field) const
{
    const QString value = text(field);
    qint64 result = 0;
    if (value.trimmed().isEmpty())
        return 0;
    // The text is read as a 64-bit value, so a text such as 3000000000 parses but is refused here
    // because it does not fit an int.
    if (!readInteger(value, &result) || result < std::numeric_limits<int>::min() ||
        result > std::numeric_limits<int>::max())
        throw ServiceError(field + notAnIntegerMessage(value));
    return int(result);
}

double MasterRow::number(const QString &field) const
{
    const QString value = text(field);
    double result = 0;
    if (value.trimmed().isEmpty())
        return 0;
    if (!readNumber(value, &result))
        throw ServiceError(field + notANumberMessage(value));
    return result;
}

QStringList MasterKind::fieldNames() const
{
    QStringList names;
    for (const MasterColumn &column : columns)
        names.append(column.field);
    return names;
}

int MasterKind::columnOf(const QString &field) const
{
    for (int i = 0; i < columns.size(); ++i)
        if (columns.at(i).field == field)
            return i;
    // Returns -1 when no column has that field name; otherwise the first matching column wins.
    return -1;
}
