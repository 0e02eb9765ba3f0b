// Labels painted to PDF, turned into 300 dpi pictures by pdftoppm and read by zbarimg: every
// code comes back exactly, on every layout.
#include "labels/Barcode.h"
#include "labels/LabelPainter.h"

#include <QDir>
#include <QPdfWriter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

/// Runs a program to its end; its standard output, or a failed test.
QString run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(120000)) {
        ADD_FAILURE() << program.toStdString() << " did not finish";
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

/// What zbarimg reads on every page of `pdf`, as "EAN-13:…" lines, sorted.
QStringList decodedCodes(const QString &pdf, const QString &folder)
{
    run(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("300"), QStringLiteral("-gray"),
                                     QStringLiteral("-png"), pdf, folder + QStringLiteral("/page")});
    QStringList pages;
    for (const QString &name : QDir(folder).entryList({QStringLiteral("page*.png")}, QDir::Files, QDir::Name))
        pages << folder + u'/' + name;
    EXPECT_FALSE(pages.isEmpty());
    QStringList codes;
    for (const QString &page : pages)
        // zbar leaves EAN-8 off unless asked.
        codes << run(QStringLiteral("zbarimg"), {QStringLiteral("-q"), QStringLiteral("-Sean8.enable"), page})
                     .split(u'\n', Qt::SkipEmptyParts);
    codes.sort();
    return codes;
}

struct Printed
{
    const char *code;
    const char *read; ///< what zbarimg names it
};

const Printed kCodes[] = {
    {"6901234567892", "EAN-13"},
    {"2000000000015", "EAN-13"},
    {"96385074", "EAN-8"},
    {"ZF-abc", "CODE-128"},
    {"12345", "CODE-128"},
    {"6901234567891", "CODE-128"}, // 13 digits with a wrong check digit
    {"ZF2026ABCDEFGH123456", "CODE-128"},
    {"88888888888888888888", "CODE-128"},
};

class LabelReadBack : public ::testing::TestWithParam<QString>
{
};

TEST_P(LabelReadBack, EveryCodeDecodesExactly)
{
    if (QStandardPaths::findExecutable(QStringLiteral("zbarimg")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty())
        GTEST_FAIL() << "zbarimg (zbar-tools) and pdftoppm (poppler-utils) are needed: ./zf installs them";
    const LabelLayout &layout = labelLayout(GetParam());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QList<LabelItem> items;
    QStringList expected;
    for (const Printed &p : kCodes) {
        items.append({QStringLiteral("农夫山泉饮用天然水550毫升整箱二十四瓶装"), QStringLiteral("P001"),
                      QStringLiteral("550ml×24"), QStringLiteral("36.5"), QString::fromLatin1(p.code)});
        expected << QString::fromLatin1(p.read) + u':' + QString::fromLatin1(p.code);
    }
    expected.sort();
    const QString pdf = dir.filePath(QStringLiteral("labels.pdf"));
    {
        QPdfWriter writer(pdf);
        // A used sheet: start at the third place, so labels also land on a second sheet's row.
        paintLabels(writer, layout, items, layout.isSheet() ? layout.perPage() - 2 : 1);
    }
    EXPECT_EQ(decodedCodes(pdf, dir.path()).join(u'\n').toStdString(), expected.join(u'\n').toStdString());
}

INSTANTIATE_TEST_SUITE_P(Layouts, LabelReadBack, ::testing::Values("40x30", "50x30", "60x40", "a4-3x8", "a4-4x10"),
                         [](const auto &info) {
                             QString name = info.param;
                             return name.replace(u'-', u'_').toStdString();
                         });

} // namespace
