/*
 * Computes GS1 check digits, picks EAN-13, EAN-8 or Code 128 for a code, and encodes it with the
 * zint library into vector shapes. encodeBarcode calls symbologyFor, then encodes up to three
 * times to find the bar height whose symbol matches the target box's shape, and copies zint's bars
 * and texts into a BarcodeDrawing. paintBarcode scales such a drawing uniformly into a box and
 * centres it.
 */
#include "labels/Barcode.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>

#include <zint.h>

#include <algorithm>
#include <cmath>
#include <memory>

// Example: "1234567" gives 7×3+6+5×3+4+3×3+2+1×3 = 60, and (10 − 0) % 10 = 0; the outer % 10 turns
// a result of 10 into 0.
std::optional<QChar> gs1CheckDigit(QStringView digits)
{
    if (digits.isEmpty())
        return std::nullopt;
    int sum = 0;
    // Weights 3 and 1 alternate from the rightmost digit leftwards.
    int weight = 3;
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        const char16_t c = it->unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        sum += (c - u'0') * weight;
        // Flips the weight between 3 and 1.
        weight = 4 - weight;
    }
    return QChar(u'0' + (10 - sum % 10) % 10);
}

std::optional<QChar> wrongCheckDigit(QStringView barcode)
{
    // Twelve digits are checked here, but symbologyFor encodes a 12-digit code as Code 128.
    if (barcode.size() != 8 && barcode.size() != 12 && barcode.size() != 13)
        return std::nullopt;
    const std::optional<QChar> check = gs1CheckDigit(barcode.first(barcode.size() - 1));
    // Returns a digit only when the body is all digits, the last character is a digit and it
    // differs from the computed one.
    if (!check || barcode.back() < u'0' || barcode.back() > u'9' || *check == barcode.back())
        return std::nullopt;
    return check;
}

Symbology symbologyFor(QStringView code)
{
    // A non-digit body gives nullopt, which never equals a QChar, so such text goes to Code 128.
    const bool gs1 = (code.size() == 13 || code.size() == 8) &&
                     gs1CheckDigit(code.first(code.size() - 1)) == code.back();
    if (!gs1)
        return Symbology::Code128;
    return code.size() == 13 ? Symbology::Ean13 : Symbology::Ean8;
}

namespace {

using SymbolPtr = std::unique_ptr<zint_symbol, decltype(&ZBarcode_Delete)>;

SymbolPtr encoded(const QByteArray &data, Symbology symbology, float height, QString *error)
{
    // The deleter frees the zint symbol on every return path.
    SymbolPtr symbol(ZBarcode_Create(), &ZBarcode_Delete);
    // The GS1 codes are sent with their check digit, which the library verifies.
    symbol->symbology = symbology == Symbology::Code128 ? BARCODE_CODE128 : BARCODE_EANX_CHK;
    symbol->input_mode = UNICODE_MODE;
    symbol->output_options |= BARCODE_QUIET_ZONES;
    symbol->show_hrt = 1;
    symbol->height = height;
    const int result =
        ZBarcode_Encode_and_Buffer_Vector(symbol.get(), reinterpret_cast<const unsigned char *>(data.constData()),
                                          static_cast<int>(data.size()), 0);
    // zint results below ZINT_ERROR are warnings and the symbol is kept.
    if (result >= ZINT_ERROR || !symbol->vector) {
        if (error)
            *error = QString::fromUtf8(symbol->errtxt);
        return SymbolPtr(nullptr, &ZBarcode_Delete);
    }
    return symbol;
}

} // namespace

std::optional<BarcodeDrawing> encodeBarcode(const QString &code, double aspect, QString *error)
{
    if (code.isEmpty()) {
        if (error)
            *error = QStringLiteral("条码为空");
        return std::nullopt;
    }
    const Symbology symbology = symbologyFor(code);
    const QByteArray data = code.toUtf8();
    // The symbol's height grows linearly with the bar height asked for (text and quiet zones
    // stay): two trial heights give the bar height whose symbol has the box's shape.
    constexpr float kLow = 50, kHigh = 100;
    SymbolPtr symbol = encoded(data, symbology, kLow, error);
    if (!symbol)
        return std::nullopt;
    const double lowHeight = symbol->vector->height;
    // If the second trial fails, the 50-high symbol is used as it is.
    if (SymbolPtr high = encoded(data, symbology, kHigh, error)) {
        // Example: heights 60 at 50 and 110 at 100 give perUnit 1; width 120 at aspect 1.5 gives
        // target 80, so wanted = 50 + (80 − 60) / 1 = 70.
        const double perUnit = (high->vector->height - lowHeight) / (kHigh - kLow);
        // Aspect is floored at 0.1, so a zero or negative aspect never divides by zero.
        const double target = symbol->vector->width / std::max(aspect, 0.1);
        if (perUnit > 0) {
            const float wanted =
                static_cast<float>(std::clamp(kLow + (target - lowHeight) / perUnit, 10.0, 1000.0));
            if (SymbolPtr shaped = encoded(data, symbology, wanted, error))
                symbol = std::move(shaped);
        }
    }

    BarcodeDrawing drawing;
    drawing.size = QSizeF(symbol->vector->width, symbol->vector->height);
    // zint's linked lists are copied into Qt types, so the drawing outlives the symbol freed on
    // return.
    for (const zint_vector_rect *r = symbol->vector->rectangles; r; r = r->next)
        drawing.bars.append(QRectF(r->x, r->y, r->width, r->height));
    for (const zint_vector_string *s = symbol->vector->strings; s; s = s->next)
        drawing.texts.append({QPointF(s->x, s->y), s->fsize, s->halign,
                              QString::fromUtf8(reinterpret_cast<const char *>(s->text), s->length)});
    return drawing;
}

void paintBarcode(QPainter &painter, const BarcodeDrawing &drawing, const QRectF &box)
{
    // An empty drawing paints nothing, which also keeps the divisions below off zero.
    if (drawing.size.isEmpty())
        return;
    // One scale for both axes, the smaller ratio: a 100×80 drawing in a 200×100 box scales by 1.25
    // to 125×100 and starts 37.5 in from the left.
    const double scale = std::min(box.width() / drawing.size.width(), box.height() / drawing.size.height());
    const QPointF origin(box.x() + (box.width() - drawing.size.width() * scale) / 2,
                         box.y() + (box.height() - drawing.size.height() * scale) / 2);
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    for (const QRectF &bar : drawing.bars)
        painter.drawRect(QRectF(origin + bar.topLeft() * scale, bar.size() * scale));
    painter.setPen(Qt::black);
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setStyleHint(QFont::Monospace);
    font.setHintingPreference(QFont::PreferNoHinting);
    for (const BarcodeDrawing::Text &t : drawing.texts) {
        font.setPixelSize(std::max(1, static_cast<int>(std::lround(t.size * scale))));
        painter.setFont(font);
        const double width = QFontMetricsF(font).horizontalAdvance(t.text);
        QPointF at = origin + t.at * scale;
        // Alignment 1 (left) needs no shift.
        if (t.align == 0)
            at.rx() -= width / 2;
        else if (t.align == 2)
            at.rx() -= width;
        painter.drawText(at, t.text);
    }
    painter.restore();
}
