#include "labels/LabelPainter.h"

#include "labels/Barcode.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>

namespace {

void drawFitted(QPainter &painter, const QRectF &box, const FittedText &fitted, QFont font, Qt::Alignment align)
{
    font.setPixelSize(fitted.px);
    painter.setFont(font);
    painter.drawText(box, static_cast<int>(align | Qt::AlignVCenter) | Qt::TextSingleLine, fitted.text);
}

} // namespace

void paintLabel(QPainter &painter, const LabelItem &item, const QSizeF &labelMm)
{
    const LabelBoxes boxes = labelBoxes(labelMm);
    painter.save();
    painter.setPen(Qt::black);

    const QFont bold = labelFont(true);
    const QFont plain = labelFont(false);
    drawFitted(painter, boxes.name, fitText(item.name, bold, boxes.name.width(), boxes.nameMaxPx, boxes.nameMinPx),
               bold, Qt::AlignLeft);
    QString info = item.num;
    if (!item.standard.isEmpty())
        info += (info.isEmpty() ? QString() : QStringLiteral("  ")) + item.standard;
    drawFitted(painter, boxes.info,
               fitText(info, plain, boxes.info.width(), boxes.infoPx, boxes.infoPx * 4 / 5), plain, Qt::AlignLeft);
    const QString price = labelPriceText(item.salePrice);
    if (!price.isEmpty())
        drawFitted(painter, boxes.price,
                   fitText(price, bold, boxes.price.width(), boxes.pricePx, boxes.pricePx / 2), bold,
                   Qt::AlignRight);

    if (!item.barcode.isEmpty()) {
        const QRectF box = boxes.barcode;
        if (auto drawing = encodeBarcode(item.barcode, box.width() / box.height())) {
            paintBarcode(painter, *drawing, box);
        } else {
            // A code no symbology takes is still printed, so the label names it.
            drawFitted(painter, box, fitText(item.barcode, plain, box.width(), boxes.infoPx, boxes.infoPx / 2), plain,
                       Qt::AlignHCenter);
        }
    }
    painter.restore();
}

void paintLabels(QPagedPaintDevice &device, const LabelLayout &layout, const QList<LabelItem> &items,
                 int startPosition)
{
    device.setPageLayout(QPageLayout(QPageSize(layout.page, QPageSize::Millimeter, QString(), QPageSize::ExactMatch),
                                     QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
    QPainter painter(&device);
    const double deviceUnitsPerLabelUnit = device.logicalDpiX() / 25.4 / kLabelUnitsPerMm;
    const QList<LabelPlace> places = placeLabels(layout, static_cast<int>(items.size()), startPosition);
    int page = 0;
    for (int i = 0; i < items.size(); ++i) {
        while (page < places[i].page) {
            device.newPage();
            ++page;
        }
        painter.save();
        painter.scale(deviceUnitsPerLabelUnit, deviceUnitsPerLabelUnit);
        painter.translate(places[i].rect.topLeft() * kLabelUnitsPerMm);
        paintLabel(painter, items[i], layout.label);
        painter.restore();
    }
}
