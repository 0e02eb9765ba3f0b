/*
 * Builds request lines by walking the pattern in order; a key absent from the values still yields
 * a line such as "data=".
 */
#include "masterdata/MasterLines.h"

QStringList masterLines(const QStringList &pattern, const MasterValues &values)
{
    QStringList lines;
    lines.reserve(pattern.size());
    for (const QString &entry : pattern) {
        if (entry.contains(QLatin1Char('=')))
            lines.append(entry);
        else
            lines.append(entry + QLatin1Char('=') + values.value(entry));
    }
    return lines;
}
