// The records of an .xls workbook stream: the cached formula values of the first sheet, which
// libfreexl leaves empty, and every cell of it for workbooks libfreexl cannot take, each
// number shown by its cell's number format.

#include "excel/SheetBuilder.h"

#include <QHash>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <functional>

namespace excel {

namespace {

quint16 u16(const QByteArray &b, qsizetype at)
{
    return at + 2 <= b.size() ? qFromLittleEndian<quint16>(b.constData() + at) : 0;
}

quint32 u32(const QByteArray &b, qsizetype at)
{
    return at + 4 <= b.size() ? qFromLittleEndian<quint32>(b.constData() + at) : 0;
}

[[noreturn]] void damaged()
{
    throw WorkbookError(damagedMessage());
}

/// An XLUnicodeString at the position (count, option byte, characters), as in STRING records.
QString biffString(const QByteArray &b, qsizetype at)
{
    const int count = u16(b, at);
    const bool wide = at + 2 < b.size() && (b.at(at + 2) & 1);
    at += 3;
    if (wide) {
        const qsizetype n = std::min<qsizetype>(count, (b.size() - at) / 2);
        QString s(n, Qt::Uninitialized);
        for (qsizetype i = 0; i < n; ++i)
            s[i] = QChar(u16(b, at + 2 * i));
        return s;
    }
    return QString::fromLatin1(b.mid(at, count));
}

/// The text of a cell error code.
QString errorText(quint8 code)
{
    static const QHash<int, QString> errors = {
        {0x00, QStringLiteral("#NULL!")}, {0x07, QStringLiteral("#DIV/0!")}, {0x0F, QStringLiteral("#VALUE!")},
        {0x17, QStringLiteral("#REF!")},  {0x1D, QStringLiteral("#NAME?")},  {0x24, QStringLiteral("#NUM!")},
        {0x2A, QStringLiteral("#N/A")}};
    return errors.value(code, QStringLiteral("#N/A"));
}

/// An RK number: a 30-bit integer or the top of a double, either possibly divided by 100.
double rkValue(quint32 rk)
{
    double value;
    if (rk & 2) {
        value = double(qint32(rk) >> 2);
    } else {
        const quint64 bits = quint64(rk & 0xFFFFFFFCu) << 32;
        std::memcpy(&value, &bits, 8);
    }
    return rk & 1 ? value / 100 : value;
}

/// The shared-string table from its SST record and CONTINUE records. A string's characters may
/// run on into the next record, which then starts with a fresh option byte; its formatting
/// runs and phonetic data may run on too, without one.
QStringList sharedStrings(const QList<QByteArray> &pieces)
{
    QStringList strings;
    if (pieces.isEmpty())
        return strings;
    qsizetype piece = 0, at = 8;
    const auto ensure = [&]() {
        while (piece < pieces.size() && at >= pieces.at(piece).size()) {
            at -= pieces.at(piece).size();
            ++piece;
        }
        return piece < pieces.size();
    };
    const auto byte = [&]() -> quint8 {
        if (!ensure())
            damaged();
        return quint8(pieces.at(piece).at(at++));
    };
    const auto word = [&]() {
        const quint8 low = byte();
        return int(low | (byte() << 8));
    };
    const auto skip = [&](qint64 n) {
        at += qsizetype(std::min<qint64>(n, 1LL << 30));
    };
    const quint32 unique = u32(pieces.at(0), 4);
    qint64 total = 0;
    for (quint32 i = 0; i < unique; ++i) {
        if (!ensure())
            break; // fewer strings than announced: the rest stay unreferenced
        if (strings.size() >= 1000 * 1000)
            throw WorkbookError(tooLargeMessage());
        const int count = word();
        quint8 options = byte();
        const int runs = options & 0x08 ? word() : 0;
        qint64 extra = 0;
        if (options & 0x04) {
            extra = word();
            extra |= qint64(word()) << 16;
        }
        total += count;
        if (total > kMaxHeldChars)
            throw WorkbookError(tooLargeMessage());
        QString text;
        text.reserve(count);
        for (int c = 0; c < count; ++c) {
            if (at >= pieces.at(piece).size()) { // characters continue in the next record
                if (!ensure())
                    damaged();
                options = byte();
            }
            text += QChar(options & 1 ? char16_t(word()) : char16_t(byte()));
        }
        skip(qint64(runs) * 4 + extra);
        strings << text;
    }
    return strings;
}

/// A ShortXLUnicodeString at the position (one-byte count, option byte, characters), as a
/// sheet's name in its BOUNDSHEET record.
QString shortBiffString(const QByteArray &b, qsizetype at)
{
    QByteArray widened = b.mid(at, 1) + QByteArray(1, '\0') + b.mid(at + 1);
    return biffString(widened, 0);
}

/// Where the first worksheet's records start, from its BOUNDSHEET record; -1 when none.
/// `globals` sees every record of the workbook globals.
qint64 firstWorksheetAt(const QByteArray &wb, const std::function<void(quint16, const QByteArray &)> &globals)
{
    qint64 sheetAt = -1;
    qsizetype at = 0;
    while (at + 4 <= wb.size()) {
        const quint16 type = u16(wb, at);
        const quint16 length = u16(wb, at + 2);
        const QByteArray body = wb.mid(at + 4, length);
        at += 4 + length;
        if (type == 0x000A)
            break;
        if (globals)
            globals(type, body);
        if (type == 0x0085 && sheetAt < 0 && body.size() >= 6 && quint8(body.at(5)) == 0)
            sheetAt = u32(body, 0);
    }
    return sheetAt >= 0 && sheetAt < wb.size() ? sheetAt : -1;
}

} // namespace

void readXlsCells(const QByteArray &wb, Sheet::Builder &builder, XlsCells which)
{
    // Globals: date system, number formats, cell styles, shared strings, and where the first
    // worksheet starts. The shared strings are read only when the cells are ours to read.
    const bool all = which == XlsCells::All;
    bool date1904 = false;
    bool encrypted = false;
    QHash<int, NumberFormat> formats;
    QList<int> xfFormats;
    QList<QByteArray> sstPieces; // the SST record and the CONTINUE records after it
    QString sheetName;
    bool inSst = false;
    const qint64 sheetAt = firstWorksheetAt(wb, [&](quint16 type, const QByteArray &body) {
        inSst = all && (type == 0x00FC || (inSst && type == 0x003C));
        if (inSst)
            sstPieces << body;
        if (type == 0x0022)
            date1904 = u16(body, 0) == 1;
        else if (type == 0x0085 && all && sheetName.isNull() && body.size() >= 8 && quint8(body.at(5)) == 0)
            sheetName = shortBiffString(body, 6);
        else if (type == 0x002F)
            encrypted = true;
        else if (type == 0x041E && formats.size() < 65536)
            formats.insert(u16(body, 0), NumberFormat::fromCode(biffString(body, 2)));
        else if (type == 0x00E0 && xfFormats.size() < 65536)
            xfFormats << u16(body, 2);
    });
    if (encrypted) {
        if (all)
            throw WorkbookError(encryptedMessage());
        return;
    }
    if (sheetAt < 0) {
        if (all)
            throw WorkbookError(QStringLiteral("工作簿里没有工作表"));
        return;
    }
    if (all)
        builder.setName(sheetName);
    const QStringList shared = sharedStrings(sstPieces);
    sstPieces.clear();

    const auto numberAt = [&](int xf, double value) {
        const int id = xfFormats.value(xf, 0);
        return (formats.contains(id) ? formats.value(id) : NumberFormat::builtin(id)).text(value, date1904);
    };
    qsizetype at = qsizetype(sheetAt);
    const auto next = [&wb, &at](quint16 &type, QByteArray &body) {
        if (at + 4 > wb.size())
            return false;
        type = u16(wb, at);
        const quint16 length = u16(wb, at + 2);
        body = wb.mid(at + 4, length);
        at += 4 + length;
        return true;
    };
    quint16 type = 0;
    QByteArray body;
    int pendingRow = -1, pendingColumn = -1;
    bool more = true;
    const auto add = [&builder, &more](int row, int column, const QString &text) {
        if (more && !builder.add(row, column, text))
            more = false;
    };
    while (more && next(type, body) && type != 0x000A) {
        if (type == 0x0006 && body.size() >= 14) {
            const int row = u16(body, 0), column = u16(body, 2), xf = u16(body, 4);
            pendingRow = -1;
            if (quint8(body.at(12)) == 0xFF && quint8(body.at(13)) == 0xFF) {
                switch (quint8(body.at(6))) {
                case 0: // the text follows in a STRING record
                    pendingRow = row, pendingColumn = column;
                    break;
                case 1:
                    add(row, column, body.at(8) ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
                    break;
                case 2:
                    add(row, column, errorText(quint8(body.at(8))));
                    break;
                default:
                    break;
                }
                continue;
            }
            double value;
            std::memcpy(&value, body.constData() + 6, 8);
            add(row, column, numberAt(xf, qFromLittleEndian(value)));
        } else if (type == 0x0207 && pendingRow >= 0) {
            add(pendingRow, pendingColumn, biffString(body, 0));
            pendingRow = -1;
        } else if (!all) {
            continue;
        } else if (type == 0x00FD && body.size() >= 10) { // LABELSST
            const quint32 index = u32(body, 6);
            if (index >= quint32(shared.size()))
                damaged();
            add(u16(body, 0), u16(body, 2), shared.at(index));
        } else if ((type == 0x0204 || type == 0x00D6) && body.size() >= 9) { // LABEL, RSTRING
            add(u16(body, 0), u16(body, 2), biffString(body, 6));
        } else if (type == 0x0203 && body.size() >= 14) { // NUMBER
            double value;
            std::memcpy(&value, body.constData() + 6, 8);
            add(u16(body, 0), u16(body, 2), numberAt(u16(body, 4), qFromLittleEndian(value)));
        } else if (type == 0x027E && body.size() >= 10) { // RK
            add(u16(body, 0), u16(body, 2), numberAt(u16(body, 4), rkValue(u32(body, 6))));
        } else if (type == 0x00BD && body.size() >= 6) { // MULRK: xf and RK for each column
            const int row = u16(body, 0);
            int column = u16(body, 2);
            for (qsizetype p = 4; more && p + 6 <= body.size() - 2; p += 6, ++column)
                add(row, column, numberAt(u16(body, p), rkValue(u32(body, p + 2))));
        } else if (type == 0x0205 && body.size() >= 8) { // BOOLERR
            const quint8 value = quint8(body.at(6));
            add(u16(body, 0), u16(body, 2),
                body.at(7) ? errorText(value) : value ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
        }
    }
}

XlsExtent xlsFirstSheetExtent(const QByteArray &wb)
{
    XlsExtent extent;
    bool encrypted = false;
    const qint64 sheetAt = firstWorksheetAt(wb, [&encrypted](quint16 type, const QByteArray &) {
        if (type == 0x002F) // FILEPASS: the record bodies that follow are enciphered
            encrypted = true;
    });
    if (encrypted || sheetAt < 0)
        return extent;
    qsizetype at = qsizetype(sheetAt);
    while (at + 4 <= wb.size()) {
        const quint16 type = u16(wb, at);
        const quint16 length = u16(wb, at + 2);
        const qsizetype body = at + 4;
        at += 4 + length;
        if (type == 0x000A)
            break;
        switch (type) {
        case 0x0200: // DIMENSIONS: first row, last row + 1, first column, last column + 1
            if (length >= 12) {
                const qint64 rows = qint64(u32(wb, body + 4)) - u32(wb, body);
                const qint64 columns = qint64(u16(wb, body + 10)) - u16(wb, body + 8);
                extent.declaredCells = std::max<qint64>(rows, 0) * std::max<qint64>(columns, 0);
            }
            break;
        case 0x0006: // FORMULA
        case 0x00BD: // MULRK
        case 0x00D6: // RSTRING
        case 0x00FD: // LABELSST
        case 0x0203: // NUMBER
        case 0x0204: // LABEL
        case 0x0205: // BOOLERR
        case 0x027E: // RK
            if (length >= 2) {
                const int row = u16(wb, body);
                extent.firstRow = extent.firstRow < 0 ? row : std::min(extent.firstRow, row);
                extent.lastRow = std::max(extent.lastRow, row);
            }
            break;
        default:
            break;
        }
    }
    return extent;
}

} // namespace excel
