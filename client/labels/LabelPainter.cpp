/*
 * Paints product labels: labelBoxes lays out the parts, and the name, info and price are shrunk or
 * cut to fit their boxes. The barcode is drawn from encodeBarcode, or printed as text when it
 * cannot be encoded. paintLabels sets the page, converts millimetres to device units and places
 * each label where placeLabels puts it. It encodes each distinct code once for the whole run.
 */
#include "labels/LabelPainter.h"

#include "labels/Barcode.h"

#include <QHash>
#include <QPageLayout>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>

#include <optional>

namespace {

// The font arrives by value, so setting its size leaves the caller's font untouched; the text is
// drawn on one line, centred vertically.
void drawFitted(QPainter &painter, const QRectF &box, const FittedText &fitted, QFont font,
                Qt::Alignment align)
{
    font.setPixelSize(fitted.px);
    painter.setFont(font);
    painter.drawText(box, static_cast<int>(align | Qt::AlignVCenter) | Qt::TextSingleLine, fitted.text);
}

/// Paints one label whose parts are `boxes`; `barcode` is the item's code already encoded, or
/// null when it cannot be.
void paintLabelIn(QPainter &painter, const LabelItem &item, const LabelBoxes &boxes,
                  const BarcodeDrawing *barcode)
{
    painter.save();
    painter.setPen(Qt::black);

    const QFont bold = labelFont(true);
    const QFont plain = labelFont(false);
    drawFitted(painter, boxes.name,
               fitText(item.name, bold, boxes.name.width(), boxes.nameMaxPx, boxes.nameMinPx), bold,
               Qt::AlignLeft);
    // Number and 规格 are joined by two spaces only when both are present, e.g. "A01" and "500g"
    // give "A01  500g".
    QString info = item.num;
    if (!item.standard.isEmpty())
        info += (info.isEmpty() ? QString() : QStringLiteral("  ")) + item.standard;
    drawFitted(painter, boxes.info,
               fitText(info, plain, boxes.info.width(), boxes.infoPx, boxes.infoPx * 4 / 5), plain,
               Qt::AlignLeft);
    const QString price = labelPriceText(item.salePrice);
    // A price that is no number leaves the price box blank.
    if (!price.isEmpty())
        drawFitted(painter, boxes.price,
                   fitText(price, bold, boxes.price.width(), boxes.pricePx, boxes.pricePx / 2), bold,
                   Qt::AlignRight);

    if (!item.barcode.isEmpty()) {
        const QRectF box = boxes.barcode;
        // A null drawing means the code could not be encoded.
        if (barcode) {
            paintBarcode(painter, *barcode, box);
        } else {
            // A code no symbology takes is still printed, so the label names it.
            drawFitted(painter, box,
                       fitText(item.barcode, plain, box.width(), boxes.infoPx, boxes.infoPx / 2), plain,
                       Qt::AlignHCenter);
        }
    }
    painter.restore();
}

double aspectOf(const QRectF &box)
{
    return box.width() / box.height();
}

} // namespace

void paintLabel(QPainter &painter, const LabelItem &item, const QSizeF &labelMm)
{
    const LabelBoxes boxes = labelBoxes(labelMm);
    std::optional<BarcodeDrawing> barcode;
    if (!item.barcode.isEmpty())
        barcode = encodeBarcode(item.barcode, aspectOf(boxes.barcode));
    paintLabelIn(painter, item, boxes, barcode ? &*barcode : nullptr);
}

void paintLabels(QPagedPaintDevice &device, const LabelLayout &layout, const QList<LabelItem> &items,
                 int startPosition)
{
    // The page is exactly the layout's size with no margins, so label millimetres count from the
    // paper's edge.
    device.setPageLayout(
        QPageLayout(QPageSize(layout.page, QPageSize::Millimeter, QString(), QPageSize::ExactMatch),
                    QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
    QPainter painter(&device);
    // dpi / 25.4 gives device units per millimetre, divided by 10 per label unit: 1200 dpi gives
    // about 4.72.
    const double deviceUnitsPerLabelUnit = device.logicalDpiX() / 25.4 / kLabelUnitsPerMm;
    const QList<LabelPlace> places = placeLabels(layout, static_cast<int>(items.size()), startPosition);
    // Every label of a run has the same parts, and a run repeats its codes (a line's copies):
    // each distinct code is encoded once.
    const LabelBoxes boxes = labelBoxes(layout.label);
    QHash<QString, std::optional<BarcodeDrawing>> encoded;
    int page = 0;
    for (int i = 0; i < items.size(); ++i) {
        // Pages in places never decrease, because placeLabels numbers slots in order.
        while (page < places[i].page) {
            device.newPage();
            ++page;
        }
        painter.save();
        // Scaling first lets the translation be given in label units: the corner in millimetres
        // times 10.
        painter.scale(deviceUnitsPerLabelUnit, deviceUnitsPerLabelUnit);
        painter.translate(places[i].rect.topLeft() * kLabelUnitsPerMm);
        const QString &code = items[i].barcode;
        // Failed and empty codes are cached as nullopt too, so a failing code is not encoded
        // again.
        auto drawing = encoded.constFind(code);
        if (drawing == encoded.cend())
            drawing = encoded.insert(code, code.isEmpty() ? std::nullopt
                                                          : encodeBarcode(code, aspectOf(boxes.barcode)));
        paintLabelIn(painter, items[i], boxes, *drawing ? &**drawing : nullptr);
        // Undoes this label's scale and translation before the next.
        painter.restore();
    }
}
