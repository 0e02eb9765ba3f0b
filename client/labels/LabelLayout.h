#pragma once

#include <QFont>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>

/// Where labels sit on a page: one label a page for thermal label printers, or a sheet of
/// equal labels in rows and columns for office printers. All sizes in millimetres.
struct LabelLayout
{
    QString key;   ///< stored in the settings: "40x30", "a4-3x8", …
    QString title; ///< what the layout box shows
    QSizeF page;
    QSizeF label;
    int columns = 1;
    int rows = 1;
    QPointF first; ///< top-left corner of the first label on the page

    int perPage() const { return columns * rows; }
    bool isSheet() const { return perPage() > 1; }
};

/// The layouts offered, thermal ones first.
const QList<LabelLayout> &labelLayouts();
/// The layout of `key`; the first layout for a key no layout has.
const LabelLayout &labelLayout(const QString &key);

/// One label's place: the page (from 0) and the label's rectangle on it in millimetres.
struct LabelPlace
{
    int page = 0;
    QRectF rect;
};

/// The places of `count` labels. On a sheet, `startPosition` (1 = top left, row by row) skips
/// the labels of the first sheet already used; it is ignored for one label a page and clamped to
/// the sheet.
QList<LabelPlace> placeLabels(const LabelLayout &layout, int count, int startPosition = 1);

/// What one label shows.
struct LabelItem
{
    QString name;
    QString num;
    QString standard;  ///< 规格
    QString salePrice; ///< number text as the service sends it ("12.5")
    QString barcode;
};

/// Painting units of a label: a tenth of a millimetre, so font sizes are whole units.
inline constexpr double kLabelUnitsPerMm = 10.0;

/// The parts of one label, in label units from the label's top-left corner.
struct LabelBoxes
{
    QRectF name;
    QRectF info;  ///< number and 规格, left
    QRectF price; ///< the sale price, right of the info line
    QRectF barcode;
    int nameMaxPx = 0; ///< largest and smallest font size of the name, in label units
    int nameMinPx = 0;
    int infoPx = 0;
    int pricePx = 0;
};

LabelBoxes labelBoxes(const QSizeF &labelMm);

/// Text made to fit a width: the largest font size from `maxPx` down to `minPx` at which it
/// fits, else cut at `minPx` and ended with "…".
struct FittedText
{
    QString text;
    int px = 0;
    double width = 0; ///< measured width of `text` at `px`
};

FittedText fitText(const QString &text, QFont font, double maxWidth, int maxPx, int minPx);

/// The fonts of labels: a sans serif that holds Chinese, bold or not.
QFont labelFont(bool bold = false);

/// The price as a label shows it: "¥12.50"; empty for text that is no number.
QString labelPriceText(const QString &salePrice);

/// One line of a print run: a product's label and how many of it.
struct LabelLine
{
    LabelItem item;
    int copies = 1;
};

/// The labels of the lines in order, each repeated as often as its line says.
QList<LabelItem> expandLabels(const QList<LabelLine> &lines);

/// Labels for a received quantity: the quantity rounded up, 0 for none, a negative quantity
/// (a return) or text that is no number.
int labelsForQuantity(const QString &quantity);
