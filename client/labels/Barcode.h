#pragma once

#include <QList>
#include <QRectF>
#include <QString>
#include <QStringView>

#include <optional>

class QPainter;

/// The check digit of a GS1 number (EAN-8, UPC-A, EAN-13) given its digits without it;
/// nothing for empty text or text with anything but ASCII digits.
std::optional<QChar> gs1CheckDigit(QStringView digits);

/// For a typed barcode of 8, 12 or 13 digits whose last digit is not its check digit, the
/// digit it should be; nothing for any other code.
std::optional<QChar> wrongCheckDigit(QStringView barcode);

enum class Symbology { Ean13, Ean8, Code128 };

/// EAN-13 for 13 digits with a correct check digit, EAN-8 for 8 such digits, Code 128 for
/// anything else.
Symbology symbologyFor(QStringView code);

/// A barcode as shapes: bars and human-readable text in the symbol's own units.
struct BarcodeDrawing
{
    struct Text
    {
        QPointF at; ///< baseline point
        double size = 0;
        int align = 0; ///< 0 centre, 1 left, 2 right, as the library gives it
        QString text;
    };
    QSizeF size;
    QList<QRectF> bars;
    QList<Text> texts;
};

/// Encodes `code` with its symbology (quiet zones included) shaped for a box of `aspect`
/// (width ÷ height); nothing when the code cannot be encoded (empty, or characters Code 128
/// has not), with the reason in `error`.
std::optional<BarcodeDrawing> encodeBarcode(const QString &code, double aspect, QString *error = nullptr);

/// Paints `drawing` into `box` (painter units), as large as fits, centred.
void paintBarcode(QPainter &painter, const BarcodeDrawing &drawing, const QRectF &box);
