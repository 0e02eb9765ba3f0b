// How an exported workbook looks when opened: column widths fitted to the content, money shown
// with two to four decimals while the cell keeps the exact value, and the document's title and
// subject. Read back from the written files: the .xlsx parts through unzip, the .xls records
// from its workbook stream and its properties through libgsf.

#include "SheetFixtures.h"
#include "excel/SheetBuilder.h"
#include "excel/Workbook.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QtEndian>

#include <gsf/gsf-doc-meta-data.h>
#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-meta-names.h>
#include <gsf/gsf-msole-utils.h>
#include <gsf/gsf-utils.h>

using namespace excel;

namespace {

/// A sales list: a code, a long Chinese name, a money amount with more than cents, a price with
/// six decimals, and a remark too long for any sensible column.
OutTable salesTable()
{
    OutTable t;
    t.sheetName = QStringLiteral("销售汇总");
    t.titles = {QStringLiteral("编号"), QStringLiteral("商品名称"), QStringLiteral("金额"), QStringLiteral("单价"),
                QStringLiteral("备注")};
    t.rows = {
        {OutCell("P1"), OutCell("坚果礼盒装特级腰果仁一千克"), OutCell::num(12.3456), OutCell::num(0.123456),
         OutCell(QString(200, QLatin1Char('x')))},
        {OutCell("P2"), OutCell("茶"), OutCell::num(7), OutCell::num(2.5), OutCell()},
    };
    t.footer = {OutCell("合计"), OutCell(), OutCell::num(19.3456), OutCell(), OutCell()};
    t.formats = {OutFormat::General, OutFormat::General, OutFormat::Money, OutFormat::Price};
    t.title = QStringLiteral("甲店 销售汇总");
    t.subject = QStringLiteral("店铺：甲店　仓库：一号仓　期间：2019-06-01 至 2019-06-30");
    return t;
}

QString unzipped(const QString &path, const QString &part)
{
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), path, part});
    unzip.waitForFinished(-1);
    return QString::fromUtf8(unzip.readAllStandardOutput());
}

/// What a spreadsheet needs of a written file to show it: each column's width (characters) and
/// the number format code each numeric cell is shown with, by (row, column) from 0.
struct Looks
{
    QList<double> widths;
    QHash<QPair<int, int>, QString> numberFormats;
    QString title, subject;
};

Looks xlsxLooks(const QString &path)
{
    Looks looks;
    const QString sheet = unzipped(path, QStringLiteral("xl/worksheets/sheet1.xml"));
    static const QRegularExpression col(QStringLiteral("<col min=\"(\\d+)\" max=\"\\1\" width=\"([0-9.]+)\""));
    for (auto m = col.globalMatch(sheet); m.hasNext();) {
        const auto hit = m.next();
        looks.widths.resize(hit.captured(1).toInt());
        looks.widths.last() = hit.captured(2).toDouble();
    }
    const QString styles = unzipped(path, QStringLiteral("xl/styles.xml"));
    QHash<int, QString> codes;
    static const QRegularExpression numFmt(QStringLiteral("<numFmt numFmtId=\"(\\d+)\" formatCode=\"([^\"]*)\""));
    for (auto m = numFmt.globalMatch(styles); m.hasNext();) {
        const auto hit = m.next();
        codes.insert(hit.captured(1).toInt(), hit.captured(2));
    }
    QList<int> xfFormats;
    const QString cellXfs = styles.section(QStringLiteral("<cellXfs"), 1).section(QStringLiteral("</cellXfs>"), 0, 0);
    static const QRegularExpression xf(QStringLiteral("<xf numFmtId=\"(\\d+)\""));
    for (auto m = xf.globalMatch(cellXfs); m.hasNext();)
        xfFormats << m.next().captured(1).toInt();
    static const QRegularExpression cell(QStringLiteral("<c r=\"([A-Z]+)(\\d+)\"( s=\"(\\d+)\")?( t=\"\\w+\")?><v>"));
    for (auto m = cell.globalMatch(sheet); m.hasNext();) {
        const auto hit = m.next();
        if (!hit.captured(5).isEmpty())
            continue; // a string
        const int style = hit.captured(4).toInt();
        looks.numberFormats.insert({hit.captured(2).toInt() - 1, hit.captured(1).at(0).unicode() - 'A'},
                                   codes.value(xfFormats.value(style)));
    }
    const QString core = unzipped(path, QStringLiteral("docProps/core.xml"));
    looks.title = core.section(QStringLiteral("<dc:title>"), 1).section(QStringLiteral("</dc:title>"), 0, 0);
    looks.subject = core.section(QStringLiteral("<dc:subject>"), 1).section(QStringLiteral("</dc:subject>"), 0, 0);
    return looks;
}

/// A metadata string of the .xls file's property set, read by libgsf.
QString gsfProperty(const QString &path, const char *name)
{
    gsf_init();
    QString out;
    GError *error = nullptr;
    GsfInput *input = gsf_input_stdio_new(QFile::encodeName(path).constData(), &error);
    GsfInfile *root = input ? gsf_infile_msole_new(input, &error) : nullptr;
    GsfInput *stream = root ? gsf_infile_child_by_name(root, "\005SummaryInformation") : nullptr;
    if (stream) {
        GsfDocMetaData *meta = gsf_doc_meta_data_new();
        if (!gsf_doc_meta_data_read_from_msole(meta, stream))
            if (GsfDocProp *prop = gsf_doc_meta_data_lookup(meta, name))
                if (const GValue *v = gsf_doc_prop_get_val(prop); v && G_VALUE_HOLDS_STRING(v))
                    out = QString::fromUtf8(g_value_get_string(v));
        g_object_unref(meta);
        g_object_unref(stream);
    }
    if (root)
        g_object_unref(root);
    if (input)
        g_object_unref(input);
    if (error)
        g_error_free(error);
    return out;
}

Looks xlsLooks(const QString &path)
{
    Looks looks;
    const QByteArray stream = xlsWorkbookStream(path);
    QHash<int, QString> codes;
    QList<int> xfFormats;
    for (qsizetype at = 0; at + 4 <= stream.size();) {
        const auto u16 = [&](qsizetype offset) { return qFromLittleEndian<quint16>(stream.constData() + offset); };
        const quint16 type = u16(at);
        const quint16 size = u16(at + 2);
        const qsizetype body = at + 4;
        if (type == 0x041E) { // FORMAT: index, then a UTF-16 string
            const int chars = u16(body + 2);
            codes.insert(u16(body), QString::fromUtf16(reinterpret_cast<const char16_t *>(stream.constData() + body + 5),
                                                       chars));
        } else if (type == 0x00E0) {
            xfFormats << u16(body + 2);
        } else if (type == 0x007D) {
            looks.widths.resize(u16(body) + 1);
            looks.widths.last() = u16(body + 4) / 256.0;
        } else if (type == 0x0203) {
            looks.numberFormats.insert({u16(body), u16(body + 2)}, codes.value(xfFormats.value(u16(body + 4))));
        }
        at = body + size;
    }
    looks.title = gsfProperty(path, GSF_META_NAME_TITLE);
    looks.subject = gsfProperty(path, GSF_META_NAME_SUBJECT);
    return looks;
}

class ExportLooks : public ::testing::TestWithParam<const char *>
{
};

} // namespace

TEST_P(ExportLooks, WidthsFormatsAndPropertiesAsTheTableAsks)
{
    const bool xls = QString::fromLatin1(GetParam()) == QLatin1String("xls");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("销售汇总.") + QString::fromLatin1(GetParam()));
    const OutTable table = salesTable();
    writeTable(path, table);

    // The cells keep the exact values, whatever the format shows.
    const Sheet sheet = Sheet::read(path);
    EXPECT_EQ(sheet.cell(2, 3), QStringLiteral("12.3456"));
    EXPECT_EQ(sheet.cell(2, 4), QStringLiteral("0.123456"));
    EXPECT_EQ(sheet.cell(4, 3), QStringLiteral("19.3456"));

    const Looks looks = xls ? xlsLooks(path) : xlsxLooks(path);
    const QList<double> fitted = fittedWidths(table);
    ASSERT_EQ(looks.widths.size(), table.titles.size());
    // .xlsx stores a width with the font's padding added: within a character of the fitted one.
    for (int c = 0; c < fitted.size(); ++c)
        EXPECT_NEAR(looks.widths.at(c), fitted.at(c), 1.0) << "column " << c;
    // Thirteen Chinese characters take twice the room of thirteen letters; the remark is capped.
    EXPECT_GE(looks.widths.at(1), 26);
    EXPECT_LT(looks.widths.at(0), 10);
    EXPECT_LE(looks.widths.at(4), 61); // the cap, and .xlsx's padding

    const struct
    {
        int row, column;
        QString code;
    } formats[] = {
        {1, 2, QStringLiteral("0.00##")},   {2, 2, QStringLiteral("0.00##")},
        {3, 2, QStringLiteral("0.00##")},   {1, 3, QStringLiteral("0.00####")},
        {2, 3, QStringLiteral("0.00####")},
    };
    for (const auto &f : formats) {
        SCOPED_TRACE(QStringLiteral("row %1 column %2").arg(f.row).arg(f.column).toStdString());
        EXPECT_EQ(looks.numberFormats.value({f.row, f.column}), f.code);
    }

    EXPECT_EQ(looks.title, table.title);
    EXPECT_EQ(looks.subject, table.subject);
}

INSTANTIATE_TEST_SUITE_P(BothFormats, ExportLooks, ::testing::Values("xlsx", "xls"));

TEST(ExportLooks, NoPropertiesWhenTheTableGivesNone)
{
    QTemporaryDir dir;
    OutTable table = salesTable();
    table.title.clear();
    table.subject.clear();
    const QString xlsx = dir.filePath(QStringLiteral("a.xlsx"));
    const QString xls = dir.filePath(QStringLiteral("a.xls"));
    writeTable(xlsx, table);
    writeTable(xls, table);
    EXPECT_TRUE(xlsxLooks(xlsx).title.isEmpty());
    EXPECT_TRUE(xlsLooks(xls).title.isEmpty());
    EXPECT_EQ(Sheet::read(xls).cell(2, 3), QStringLiteral("12.3456"));
}
