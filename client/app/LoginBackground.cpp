/*
 * Paints the login window's background straight from code, layer over layer: sky gradient, sun,
 * two hills, water with ripples, an arched bridge of stones, then the title and subtitle. Most
 * positions are fractions of the target rectangle, with a few fixed pixel sizes, so the scene
 * stretches with the window. The stones' random sizes and shades come from a fixed seed, so each
 * repaint draws the same picture.
 */
#include "app/LoginBackground.h"

#include <QApplication>
#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>

#include <cmath>

namespace {

// Builds a closed, filled shape: from the bottom-left corner along 65 points of a sine crest to
// the bottom-right. The crest stays between baseline and baseline minus amplitude. waves counts
// half periods across the width, so 3.0 gives one and a half waves. With a height of 580, the back
// hill's crest lies between y 266.8 and 382.8.
QPainterPath hill(const QRectF &area, double baseline, double amplitude, double phase, double waves)
{
    QPainterPath path;
    path.moveTo(area.left(), area.bottom());
    const int steps = 64;
    for (int i = 0; i <= steps; ++i) {
        const double x = area.left() + area.width() * i / steps;
        const double y = baseline - amplitude * (0.5 + 0.5 * std::sin(phase + waves * M_PI * i / steps));
        path.lineTo(x, y);
    }
    path.lineTo(area.right(), area.bottom());
    path.closeSubpath();
    return path;
}

} // namespace

void paintLoginBackground(QPainter &painter, const QRect &rect)
{
    const QRectF area(rect);
    // save here and restore at the end hand the caller's painter back unchanged.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);

    QLinearGradient sky(area.topLeft(), area.bottomLeft());
    sky.setColorAt(0.0, QColor(0xdc, 0xe9, 0xf2));
    sky.setColorAt(0.55, QColor(0xf1, 0xf4, 0xef));
    sky.setColorAt(1.0, QColor(0xe8, 0xe1, 0xd2));
    painter.fillRect(area, sky);

    // A pale sun behind the hills.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 250, 235, 170));
    painter.drawEllipse(QPointF(area.width() * 0.78, area.height() * 0.30), 70, 70);

    const double h = area.height();
    painter.setBrush(QColor(0x9d, 0xbc, 0xb8, 120));
    // The back hill is drawn before the front one, which covers part of it.
    painter.drawPath(hill(area, h * 0.66, h * 0.20, 0.4, 3.0));
    painter.setBrush(QColor(0x6f, 0x9c, 0x96, 140));
    painter.drawPath(hill(area, h * 0.74, h * 0.14, 2.1, 4.4));

    // Water under the bridge.
    const double waterTop = h * 0.80;
    QLinearGradient water(QPointF(0, waterTop), area.bottomLeft());
    water.setColorAt(0.0, QColor(0x8f, 0xb6, 0xc4));
    water.setColorAt(1.0, QColor(0x5f, 0x8c, 0x9e));
    painter.fillRect(QRectF(area.left(), waterTop, area.width(), area.bottom() - waterTop), water);
    painter.setPen(QPen(QColor(255, 255, 255, 90), 1.5));
    for (int i = 0; i < 7; ++i) {
        const double y = waterTop + 10 + i * 9;
        const double x = area.width() * (0.08 + 0.13 * i);
        painter.drawLine(QPointF(x, y), QPointF(x + 60 + 8 * i, y));
    }

    // A bridge of pebbles: small stones laid along a shallow arch.
    const double left = area.width() * 0.06;
    const double right = area.width() * 0.94;
    const double rise = h * 0.10;
    QRandomGenerator stones(20261213); // fixed seed: the same picture every time
    painter.setPen(QPen(QColor(0x4e, 0x5b, 0x5f, 120), 1));
    for (int row = 0; row < 3; ++row) {
        // Stones are set every 13 px, and t runs from 0 to 1 left to right. Each row rises by rise
        // at the middle and sits 2 px below the water's top at both ends, with each further row 9
        // px higher.
        for (double x = left; x <= right; x += 13) {
            const double t = (x - left) / (right - left);
            const double y = waterTop - rise * std::sin(M_PI * t) - row * 9 + 2;
            // The bounded calls keep a fixed order, so adding or moving one changes every stone
            // after it. Row 0 shades run from 168 to 207 and row 2 from 148 to 187.
            const int shade = 0xa8 + int(stones.bounded(40)) - row * 10;
            painter.setBrush(QColor(shade, shade - 8, shade - 22));
            const double w = 9 + stones.bounded(5);
            painter.drawEllipse(QPointF(x + stones.bounded(4), y), w / 2, 4 + stones.bounded(2));
        }
    }

    // The name over the login column.
    QFont title = QApplication::font();
    title.setPointSizeF(30);
    title.setBold(true);
    title.setLetterSpacing(QFont::AbsoluteSpacing, 8);
    painter.setFont(title);
    painter.setPen(QColor(0x2f, 0x4a, 0x52));
    const QRectF titleArea(area.left(), h * 0.07, area.width(), 56);
    painter.drawText(titleArea, Qt::AlignCenter, QApplication::applicationName());
    QFont subtitle = QApplication::font();
    subtitle.setPointSizeF(12);
    subtitle.setLetterSpacing(QFont::AbsoluteSpacing, 4);
    painter.setFont(subtitle);
    painter.setPen(QColor(0x4f, 0x6b, 0x72));
    painter.drawText(QRectF(area.left(), titleArea.bottom() + 4, area.width(), 28), Qt::AlignCenter,
                     QStringLiteral("进销存 · 小店记账"));
    painter.restore();
}
