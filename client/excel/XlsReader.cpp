// Reads the first sheet of an .xls (BIFF) workbook through libfreexl, which already tells
// dates from numbers by their cell format. Workbooks a spreadsheet opens but libfreexl does
// not (a chart sheet ahead of the first worksheet, an empty string cell) are read from their
// records instead.

#include "excel/Biff8.h"
#include "excel/SheetBuilder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryFile>

#include <freexl.h>

namespace excel {

namespace {

/// Cells of a declared range handed to libfreexl (about 16 bytes each): every sheet of 10,001
/// rows up to .xls's 256 columns fits.
constexpr qint64 kMaxXlsDeclaredCells = 4 * 1024 * 1024;

/// Reads the first sheet through libfreexl; false when the library cannot open or read it
/// (the builder then holds nothing worth keeping). Throws WorkbookError for an encrypted file.
bool readWithLibrary(const QString &path, Sheet::Builder &builder)
{
    const void *handle = nullptr;
    const int rc = freexl_open(QFile::encodeName(path).constData(), &handle);
    struct Closer
    {
        const void *handle;
        ~Closer()
        {
            if (handle)
                freexl_close(handle);
        }
    } closer{handle};
    if (rc == FREEXL_INSUFFICIENT_MEMORY)
        throw WorkbookError(tooLargeMessage());
    if (rc != FREEXL_OK || !handle)
        return false;

    unsigned int info = 0;
    if (freexl_get_info(handle, FREEXL_BIFF_PASSWORD, &info) == FREEXL_OK && info == FREEXL_BIFF_OBFUSCATED)
        throw WorkbookError(encryptedMessage());
    if (freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &info) != FREEXL_OK || info == 0
        || freexl_select_active_worksheet(handle, 0) != FREEXL_OK)
        return false;
    const char *name = nullptr;
    if (freexl_get_worksheet_name(handle, 0, &name) == FREEXL_OK && name)
        builder.setName(QString::fromUtf8(name));

    unsigned int rows = 0;
    unsigned short columns = 0;
    if (freexl_worksheet_dimensions(handle, &rows, &columns) != FREEXL_OK)
        return false;
    for (unsigned int r = 0; r < rows; ++r) {
        for (unsigned short c = 0; c < columns; ++c) {
            FreeXL_CellValue cell;
            if (freexl_get_cell_value(handle, r, c, &cell) != FREEXL_OK)
                return false;
            QString text;
            switch (cell.type) {
            case FREEXL_CELL_INT:
                text = QString::number(cell.value.int_value);
                break;
            case FREEXL_CELL_DOUBLE:
                text = numberText(cell.value.double_value);
                break;
            case FREEXL_CELL_TEXT:
            case FREEXL_CELL_SST_TEXT:
            case FREEXL_CELL_DATE:
            case FREEXL_CELL_DATETIME:
            case FREEXL_CELL_TIME:
                text = QString::fromUtf8(cell.value.text_value);
                break;
            default:
                break;
            }
            if (!builder.add(int(r), int(c), text))
                return true;
        }
    }
    return true;
}

} // namespace

void readXls(const QString &path, Sheet::Builder &builder)
{
    const QByteArray workbook = xlsWorkbookStream(path);
    // libfreexl sets a cell aside for every cell of the declared range before reading one. A
    // range beyond any sheet the import takes is judged from the records alone: values over
    // more rows than the limit cut the sheet as reading them would; a range far larger than
    // its values is refused.
    const XlsExtent extent = xlsFirstSheetExtent(workbook);
    if (extent.declaredCells > kMaxXlsDeclaredCells) {
        if (extent.lastRow >= 0 && extent.lastRow - extent.firstRow + 1 > builder.rowLimit()) {
            builder.markCut();
            return;
        }
        throw WorkbookError(tooLargeMessage());
    }
    // libfreexl reads a file by its name and trusts its container. It is handed the checked
    // stream alone in a compound file written here, never the one that came in; what it
    // refuses beyond that, opens without handing back a handle, or cannot read to the end is
    // read from the records.
    QTemporaryFile clean(QDir::tempPath() + QStringLiteral("/zf-sheet-XXXXXX.xls"));
    const QByteArray container = compoundFile({{QStringLiteral("Workbook"), workbook}});
    if (!clean.open() || clean.write(container) != container.size() || !clean.flush())
        throw WorkbookError(QStringLiteral("无法写入临时文件：%1").arg(clean.errorString()));
    Sheet::Builder fromLibrary(builder.rowLimit());
    if (!readWithLibrary(clean.fileName(), fromLibrary)) {
        readXlsCells(workbook, builder, XlsCells::All);
        return;
    }
    builder = std::move(fromLibrary);
    readXlsCells(workbook, builder, XlsCells::Formulas);
}

} // namespace excel
