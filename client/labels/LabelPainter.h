#pragma once

#include "labels/LabelLayout.h"

class QPagedPaintDevice;
class QPainter;

/// Paints one label with its top-left corner at the painter's origin, in label units
/// (kLabelUnitsPerMm to the millimetre).
void paintLabel(QPainter &painter, const LabelItem &item, const QSizeF &labelMm);

/// Sets `device` (a QPdfWriter, or a QPrinter in full-page mode) to the layout's page without
/// margins and paints `items` in order, starting on a sheet at `startPosition`.
void paintLabels(QPagedPaintDevice &device, const LabelLayout &layout, const QList<LabelItem> &items,
                 int startPosition = 1);
