#include "labels/LabelLayout.h"

#include "base/NumberText.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

namespace {

// Measured text is kept this much narrower than its box: a printer's font rasteriser may set
// a line a little wider than the metrics used here.
constexpr double kWidthSlack = 0.97;

} // namespace

const QList<LabelLayout> &labelLayouts()
{
    static const QList<LabelLayout> layouts = {
        {QStringLiteral("40x30"), QStringLiteral("标签纸 40×30 mm"), {40, 30}, {40, 30}, 1, 1, {0, 0}},
        {QStringLiteral("50x30"), QStringLiteral("标签纸 50×30 mm"), {50, 30}, {50, 30}, 1, 1, {0, 0}},
        {QStringLiteral("60x40"), QStringLiteral("标签纸 60×40 mm"), {60, 40}, {60, 40}, 1, 1, {0, 0}},
        // 8 rows of 37 mm leave half a millimetre above and below on A4.
        {QStringLiteral("a4-3x8"), QStringLiteral("A4 3×8（70×37 mm）"), {210, 297}, {70, 37}, 3, 8, {0, 0.5}},
        {QStringLiteral("a4-4x10"), QStringLiteral("A4 4×10（52.5×29.7 mm）"), {210, 297}, {52.5, 29.7}, 4, 10,
         {0, 0}},
    };
    return layouts;
}

const LabelLayout &labelLayout(const QString &key)
{
    for (const LabelLayout &layout : labelLayouts())
        if (layout.key == key)
            return layout;
    return labelLayouts().front();
}

QList<LabelPlace> placeLabels(const LabelLayout &layout, int count, int startPosition)
{
    QList<LabelPlace> places;
    const int perPage = layout.perPage();
    int slot = layout.isSheet() ? std::clamp(startPosition, 1, perPage) - 1 : 0;
    for (int i = 0; i < count; ++i, ++slot) {
        const int onPage = slot % perPage;
        const QPointF corner(layout.first.x() + (onPage % layout.columns) * layout.label.width(),
                             layout.first.y() + (onPage / layout.columns) * layout.label.height());
        places.append({slot / perPage, QRectF(corner, layout.label)});
    }
    return places;
}

LabelBoxes labelBoxes(const QSizeF &labelMm)
{
    const double w = labelMm.width() * kLabelUnitsPerMm;
    const double h = labelMm.height() * kLabelUnitsPerMm;
    // Margins keep the print off a die-cut edge that may sit a little off.
    const double margin = std::round(std::min(w, h) * 0.05);
    LabelBoxes b;
    b.nameMaxPx = static_cast<int>(std::round(h * 0.11));
    b.nameMinPx = static_cast<int>(std::round(b.nameMaxPx * 0.6));
    b.infoPx = static_cast<int>(std::round(h * 0.075));
    b.pricePx = static_cast<int>(std::round(h * 0.1));
    double y = margin;
    const double inner = w - 2 * margin;
    b.name = QRectF(margin, y, inner, b.nameMaxPx * 1.3);
    y += b.name.height();
    const double infoHeight = b.pricePx * 1.3;
    // The price box is as wide as "¥99999.99" needs; the info line takes the rest.
    QFont priceFont = labelFont(true);
    priceFont.setPixelSize(b.pricePx);
    const double priceWidth = QFontMetricsF(priceFont).horizontalAdvance(QStringLiteral("¥99999.99"));
    b.price = QRectF(margin + inner - priceWidth, y, priceWidth, infoHeight);
    b.info = QRectF(margin, y, inner - priceWidth - margin, infoHeight);
    y += infoHeight + margin * 0.5;
    b.barcode = QRectF(margin, y, inner, h - margin - y);
    return b;
}

FittedText fitText(const QString &text, QFont font, double maxWidth, int maxPx, int minPx)
{
    const double room = maxWidth * kWidthSlack;
    minPx = std::max(1, std::min(minPx, maxPx));
    for (int px = maxPx; px >= minPx; --px) {
        font.setPixelSize(px);
        const double width = QFontMetricsF(font).horizontalAdvance(text);
        if (width <= room)
            return {text, px, width};
    }
    font.setPixelSize(minPx);
    const QFontMetricsF metrics(font);
    QString cut = metrics.elidedText(text, Qt::ElideRight, room);
    // elidedText may give back the text alone or an ellipsis wider than the room on a very
    // narrow box: shorten by hand until it fits.
    if (cut == text || metrics.horizontalAdvance(cut) > room) {
        cut = text;
        while (!cut.isEmpty() && metrics.horizontalAdvance(cut + QStringLiteral("…")) > room)
            cut.chop(1);
        cut += QStringLiteral("…");
    }
    return {cut, minPx, metrics.horizontalAdvance(cut)};
}

QFont labelFont(bool bold)
{
    QFont font;
    font.setFamilies({QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Sans SC"),
                      QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("DejaVu Sans")});
    font.setStyleHint(QFont::SansSerif);
    font.setBold(bold);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

QString labelPriceText(const QString &salePrice)
{
    double value = 0;
    if (!readNumber(salePrice, &value))
        return {};
    return QStringLiteral("¥") + decimalText(salePrice.trimmed(), 2, 2);
}

QList<LabelItem> expandLabels(const QList<LabelLine> &lines)
{
    QList<LabelItem> labels;
    for (const LabelLine &line : lines)
        for (int i = 0; i < line.copies; ++i)
            labels.append(line.item);
    return labels;
}

int labelsForQuantity(const QString &quantity)
{
    double value = 0;
    if (!readNumber(quantity, &value) || !(value > 0))
        return 0;
    // A quantity as typed may carry binary noise ("2.0000000001" means 2): round up only what
    // is more than a millionth over a whole number.
    constexpr double kMaxLabels = 100000;
    return static_cast<int>(std::min(kMaxLabels, std::ceil(value - 1e-6)));
}
