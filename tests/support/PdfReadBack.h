#pragma once

// A PDF read back with poppler's tools, for tests of what the client prints.

#include <QList>
#include <QPair>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

namespace pdfreadback {

inline QString run(const QString &program, const QStringList &args)
{
    QProcess process;
    process.start(program, args);
    process.waitForFinished(30000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

/// Text as it reads back from a PDF: compatibility forms folded (full-width "：" is ":"), and
/// the CJK radicals some fonts name their glyphs by (⺠ for 民, ⻚ for 页) taken as the
/// characters. Expected texts go through it too before they are looked for.
inline QString fold(const QString &text)
{
    static const QList<QPair<QChar, QChar>> radicals = {
        {QChar(0x2EA0), QChar(0x6C11)}, // 民
        {QChar(0x2EDA), QChar(0x9875)}, // 页
        {QChar(0x2EC4), QChar(0x897F)}, // 西
        {QChar(0x2ED3), QChar(0x957F)}, // 长
        {QChar(0x2EC5), QChar(0x89C1)}, // 见
        {QChar(0x2ED4), QChar(0x95E8)}, // 门
        {QChar(0x2EE2), QChar(0x9A6C)}, // 马
        {QChar(0x2EA9), QChar(0x738B)}, // 王
        {QChar(0x2EBB), QChar(0x8080)}, // 肀 as in 书
    };
    QString out = text.normalized(QString::NormalizationForm_KC);
    for (const auto &[radical, character] : radicals)
        out.replace(radical, character);
    return out;
}

/// The text in reading layout with blanks squeezed, so table cells read as words of a line;
/// pages are separated by "\f"; folded as above.
inline QString text(const QString &path)
{
    return fold(run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")}))
        .replace(QRegularExpression(QStringLiteral("[ \\t]+")), QStringLiteral(" "));
}

struct Shape
{
    int pages = 0;
    double widthPt = 0, heightPt = 0; ///< of the first page
    QStringList outside;              ///< words that reach beyond their page
};

inline Shape shape(const QString &path)
{
    const QString info = run(QStringLiteral("pdfinfo"), {path});
    Shape out;
    out.pages = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info).captured(1).toInt();
    const QRegularExpressionMatch size =
        QRegularExpression(QStringLiteral("Page size:\\s+([0-9.]+) x ([0-9.]+)")).match(info);
    out.widthPt = size.captured(1).toDouble();
    out.heightPt = size.captured(2).toDouble();
    const QString boxes = run(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), path, QStringLiteral("-")});
    static const QRegularExpression pageRe(QStringLiteral("<page width=\"([0-9.]+)\" height=\"([0-9.]+)\""));
    static const QRegularExpression wordRe(QStringLiteral(
        "<word xMin=\"(-?[0-9.]+)\" yMin=\"(-?[0-9.]+)\" xMax=\"(-?[0-9.]+)\" yMax=\"(-?[0-9.]+)\">([^<]*)<"));
    double width = 0, height = 0;
    for (const QString &line : boxes.split(QLatin1Char('\n'))) {
        if (const QRegularExpressionMatch page = pageRe.match(line); page.hasMatch()) {
            width = page.captured(1).toDouble();
            height = page.captured(2).toDouble();
        } else if (const QRegularExpressionMatch word = wordRe.match(line); word.hasMatch()) {
            if (word.captured(1).toDouble() < 0 || word.captured(2).toDouble() < 0 ||
                word.captured(3).toDouble() > width + 0.5 || word.captured(4).toDouble() > height + 0.5)
                out.outside << word.captured(5);
        }
    }
    return out;
}

} // namespace pdfreadback
